// The export's edge cases on hand-made segment lists: keyframe pulls within and beyond half a
// millisecond, a precise cut with no keyframe before its end, a file of keyframes only, an edit
// without sound (in the output's own container, rotation kept), and a sound segment that cannot
// be decoded.
#include <gtest/gtest.h>

#include <ostream>

#include "ExportKit.h"
#include "assembly/uSourceFacts.h"
#include "support/RunTool.h"
#include "tools/uFfmpegCmd.h"

namespace {

TFlatSegment Piece(const std::string& file, double in, double duration) {
  TFlatSegment s;
  s.File = file;
  s.SourceIn = in;
  s.Duration = duration;
  return s;
}

class ExportEdgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    source = dir.File("sync.mp4");
    ASSERT_TRUE(MakeSyncSource(source, 6, 160, 90, 50, error)) << error;
    ASSERT_TRUE(ProbeMedia(source, master, error)) << error;
  }
  TempDir dir{"ruko-export edge"};
  std::string source;
  TMediaInfo master;
};

// A start anywhere inside the keyframe's own frame shows that keyframe first: the copy starts
// there exactly. Past the frame the start is pulled and says so.
TEST_F(ExportEdgeTest, StartsInsideAKeyframesFrameAreNotPulled) {
  for (const double in : {2.0004, 2.0006, 2.03}) {
    const TExportRun run = RunExportThread({Piece(source, in, 1)}, {Piece(source, in, 1)},
                                           dir.File("inside.mp4"), master);
    ASSERT_TRUE(run.Report.Success) << run.Report.Error;
    EXPECT_FALSE(run.Logged("притянуто")) << in << "\n" << run.LogText();
    EXPECT_NEAR(run.Report.Parts.at(0).ActualStart, 2.0, 1e-9) << in;
  }
  const TExportRun past = RunExportThread({Piece(source, 2.05, 1)}, {Piece(source, 2.05, 1)},
                                          dir.File("past.mp4"), master);
  ASSERT_TRUE(past.Report.Success) << past.Report.Error;
  EXPECT_TRUE(
      past.Logged("Кусок 1: начало притянуто к опорному кадру, 2.000000 вместо 2.050000 "
                  "(сдвиг -0.050000 с)"))
      << past.LogText();
}

TEST_F(ExportEdgeTest, PreciseCutBeforeAnyKeyframeIsOnePiece) {
  TFlatSegment segment = Piece(source, 2.4, 1.2);  // next keyframe at 4.0, after the end
  segment.PreciseStart = true;
  const TExportRun run =
      RunExportThread({segment}, {Piece(source, 2.4, 1.2)}, dir.File("out.mkv"), master);
  ASSERT_TRUE(run.Report.Success) << run.Report.Error;
  ASSERT_EQ(run.Report.Parts.size(), 1u);
  EXPECT_TRUE(run.Report.Parts[0].Reencoded);
  EXPECT_EQ(run.Report.Parts[0].Packets, 30);
  EXPECT_TRUE(
      run.Logged("Кусок 1: точный рез, перекодирую 2.400000..3.600000 (1.200000 с), "
                 "остальное копирую"))
      << run.LogText();
  ExpectPlayableWithLength(dir.File("out.mkv"), 1.2);
}

TEST_F(ExportEdgeTest, FileOfKeyframesOnlyNeverShiftsAStart) {
  const std::string mjpeg = dir.File("frames.mov");
  TVideoSpec spec = MjpegSpec();
  spec.width = 160;
  spec.height = 90;
  spec.duration = 3;
  std::string error;
  ASSERT_TRUE(MakeVideo(mjpeg, spec, error)) << error;
  TMediaInfo info;
  ASSERT_TRUE(ProbeMedia(mjpeg, info, error)) << error;
  TFlatSegment precise = Piece(mjpeg, 1.52, 0.4);
  precise.PreciseStart = true;
  const TExportRun run =
      RunExportThread({Piece(mjpeg, 0.36, 0.8), precise}, {}, dir.File("out.mkv"), info);
  ASSERT_TRUE(run.Report.Success) << run.Report.Error << run.LogText();
  EXPECT_FALSE(run.Logged("притянуто")) << run.LogText();
  ASSERT_EQ(run.Report.Parts.size(), 2u);
  EXPECT_NEAR(run.Report.Parts[0].ActualStart, 0.36, 1e-9);
  EXPECT_NEAR(run.Report.Parts[1].ActualStart, 1.52, 1e-9);
  EXPECT_FALSE(run.Report.Parts[1].Reencoded);  // every frame is a keyframe: copied exactly
  EXPECT_EQ(run.Report.FinalPackets, 30);
}

TEST_F(ExportEdgeTest, EditWithoutSoundSegmentsGivesThePicture) {
  const std::string output = dir.File("picture only.mp4");
  const TExportRun run =
      RunExportThread({Piece(source, 0, 2), Piece(source, 4, 1)}, {}, output, master);
  ASSERT_TRUE(run.Report.Success) << run.Report.Error;
  EXPECT_TRUE(run.Logged("Звук собрать не удалось, оставляю картинку как есть.")) << run.LogText();
  TFileSpans spans;
  std::string error;
  ASSERT_TRUE(FileSpans(output, spans, error)) << error;
  EXPECT_FALSE(spans.Audio.Present);
  EXPECT_NEAR(spans.Video.End, 3, 0.04);
  EXPECT_EQ(run.Report.FinalPackets, 75);
}

struct TPictureOnlyCase {
  const char* Name;
  const char* Extension;
  bool Rotated;
  // The source is a Matroska file (so the picture is joined from pieces) and the edit opens
  // with an encoded head; otherwise an MP4 whose two pieces are copied from keyframe to
  // keyframe and taken in one run.
  bool Joined;
  const char* Format;  // ffprobe's format name the output must have
};
void PrintTo(const TPictureOnlyCase& c, std::ostream* os) { *os << c.Name; }

class PictureOnlyTest : public ExportEdgeTest,
                        public ::testing::WithParamInterface<TPictureOnlyCase> {};

// The picture of an edit without sound is the output: in the container its name says, and
// with the source's rotation, whether it was joined from pieces or taken in one run.
TEST_P(PictureOnlyTest, OutputIsThePictureInItsContainerWithItsRotation) {
  const TPictureOnlyCase& c = GetParam();
  std::string error;
  std::string file = source;
  if (c.Joined) {
    file = dir.File("source.mkv");
    ASSERT_TRUE(RunFixtureFfmpeg({"-i", source, "-map", "0", "-c", "copy", file}, error)) << error;
    // A rotated Matroska file as mkvmerge's tools write one.
    if (c.Rotated) {
      const TToolRun set = RunTool(LocateTool("mkvpropedit"), {"-q", file, "--edit", "track:v1",
                                                               "--set", "projection-pose-roll=90"});
      ASSERT_EQ(set.ExitCode, 0) << set.ErrorText << set.Output;
    }
  } else if (c.Rotated) {
    file = dir.File("rotated.mp4");
    ASSERT_TRUE(RunFixtureFfmpeg(
        {"-i", source, "-map", "0", "-c", "copy", "-metadata:s:v:0", "rotate=90", file}, error))
        << error;
  }
  TFlatSegment first = Piece(file, 0, 2);
  if (c.Joined) {
    first = Piece(file, 0.4, 1.6);
    first.PreciseStart = true;
  }
  const std::string output = dir.File(std::string("picture only") + c.Extension);
  // The project of a rotated file is turned as the file is (it is its first file).
  TMediaInfo project_master = master;
  ASSERT_TRUE(ProbeMedia(file, project_master, error)) << error;
  const TExportRun run = RunExportThread({first, Piece(file, 4, 2)}, {}, output, project_master);
  ASSERT_TRUE(run.Report.Success) << run.Report.Error << run.LogText();
  EXPECT_TRUE(run.Report.Check.Passed) << run.LogText();
  EXPECT_EQ(run.Logged("за один проход"), !c.Joined) << run.LogText();
  std::vector<std::string> lines;
  ASSERT_TRUE(RunFixtureFfprobe(SourceListingArgs(output, 0), lines, error)) << error;
  std::string json;
  for (const std::string& line : lines) json += line + "\n";
  TSourceFacts facts;
  ASSERT_TRUE(ParseSourceListing(json, 0, facts)) << facts.Error;
  EXPECT_EQ(facts.Format, c.Format) << run.LogText();
  EXPECT_EQ(facts.Rotation, c.Rotated ? 90 : 0);
  EXPECT_EQ(run.Report.FinalPackets, c.Joined ? 90 : 100);
  ExpectPlayableWithLength(output, c.Joined ? 3.6 : 4, false);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, PictureOnlyTest,
    ::testing::Values(
        TPictureOnlyCase{"rotated_joined_mp4", ".mp4", true, true, "mov,mp4,m4a,3gp,3g2,mj2"},
        TPictureOnlyCase{"rotated_one_run_mp4", ".mp4", true, false, "mov,mp4,m4a,3gp,3g2,mj2"},
        TPictureOnlyCase{"joined_mkv", ".mkv", false, true, "matroska,webm"},
        TPictureOnlyCase{"one_run_mkv", ".mkv", false, false, "matroska,webm"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ExportEdgeTest, UndecodableSoundBecomesSilenceOfItsLength) {
  const std::string output = dir.File("out.mp4");
  const TExportRun run = RunExportThread(
      {Piece(source, 0, 3)}, {Piece(dir.File("no such file.mp4"), 0, 1.3), Piece(source, 1.3, 1.7)},
      output, master);
  ASSERT_TRUE(run.Report.Success) << run.Report.Error;
  std::vector<int16_t> samples;
  std::string error;
  ASSERT_TRUE(MonoSamples(output, dir.Path(), 48000, samples, error)) << error;
  // Silence for the first 1.3 s, then the source from 1.3 on: its beep at 2.0 s lands at 2.0.
  for (size_t i = 0; i < static_cast<size_t>(1.29 * 48000); ++i)
    ASSERT_LT(std::abs(static_cast<int>(samples.at(i))), 50) << "sound at sample " << i;
  const std::vector<double> beeps = BeepTimes(samples, 48000);
  ASSERT_EQ(beeps.size(), 1u);
  EXPECT_NEAR(beeps[0], 2.0, 0.005);
  ExpectPlayableWithLength(output, 3);
}

}  // namespace
