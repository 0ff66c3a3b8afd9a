// A copied piece whose start is pulled to a keyframe takes its linked sound along: the common
// "cut at the cursor, delete the left part" edit starts a piece in the middle of a GOP, and the
// picture then shows the source from the keyframe on. Read back from a source that flashes
// white and beeps at every whole second: every beep must land on its flash.
#include <gtest/gtest.h>

#include <cmath>

#include "ExportKit.h"
#include "assembly/uExportPull.h"

namespace {

constexpr double kFrame = 0.04;

TFlatSegment Sound(const std::string& file, double in, double duration) {
  TFlatSegment s;
  s.File = file;
  s.SourceIn = in;
  s.Duration = duration;
  return s;
}

TFlatSegment Silence(double duration) {
  TFlatSegment s = Sound("silence_15000.m4a", 0, duration);
  s.Kind = fsGap;
  return s;
}

TSegmentLayer Layer(const std::string& file, double in, double from, double to) {
  TSegmentLayer layer;
  layer.File = file;
  layer.SourceIn = in;
  layer.Level = from;
  layer.From = from;
  layer.To = to;
  return layer;
}

// The picture piece of a.mp4 at timeline [1, 4) asked for source 2.6 (alignment 1.6) and
// was copied from 2.0.
TPicturePulls OnePull() {
  TPicturePull pull;
  pull.Segment = 1;
  pull.File = "a.mp4";
  pull.Start = 1;
  pull.End = 4;
  pull.Offset = 1.6;
  pull.Shift = -0.6;
  return {pull};
}

struct TFollowCase {
  const char* Name;
  TFlatSegmentArray Sound;
  TFlatSegmentArray Expected;
  bool Followed;
};

TEST(ExportPullTest, SoundOfThePulledPieceAloneMoves) {
  const std::vector<TFollowCase> cases = {
      {"linked sound",
       {Silence(1), Sound("a.mp4", 2.6, 3)},
       {Silence(1), Sound("a.mp4", 2.0, 3)},
       true},
      {"another file",
       {Silence(1), Sound("b.mp4", 2.6, 3)},
       {Silence(1), Sound("b.mp4", 2.6, 3)},
       false},
      {"another alignment",
       {Silence(1), Sound("a.mp4", 5.0, 3)},
       {Silence(1), Sound("a.mp4", 5.0, 3)},
       false},
      {"sound running past the piece is split at its edges",
       {Sound("a.mp4", 1.6, 5)},
       {Sound("a.mp4", 1.6, 1), Sound("a.mp4", 2.0, 3), Sound("a.mp4", 5.6, 1)},
       true},
      {"an edge a fraction of a millisecond off makes no sliver",
       {Silence(0.9997), Sound("a.mp4", 2.5997, 3.0003)},
       {Silence(0.9997), Sound("a.mp4", 1.9997, 3.0003)},
       true},
  };
  for (const TFollowCase& c : cases) {
    TPicturePulls pulls = OnePull();
    const TFlatSegmentArray result = FollowPictureShifts(c.Sound, pulls);
    ASSERT_EQ(result.size(), c.Expected.size()) << c.Name;
    for (size_t k = 0; k < result.size(); ++k) {
      EXPECT_EQ(result[k].File, c.Expected[k].File) << c.Name << " #" << k;
      EXPECT_EQ(result[k].Kind, c.Expected[k].Kind) << c.Name << " #" << k;
      EXPECT_NEAR(result[k].SourceIn, c.Expected[k].SourceIn, 1e-9) << c.Name << " #" << k;
      EXPECT_NEAR(result[k].Duration, c.Expected[k].Duration, 1e-9) << c.Name << " #" << k;
    }
    EXPECT_EQ(pulls[0].Followed, c.Followed) << c.Name;
  }
}

TEST(ExportPullTest, InAMixOnlyTheLinkedLayerMovesAndSplitGainsKeepTheirLine) {
  // The linked sound fades out over [2, 6) while music from another file plays under it.
  TFlatSegment mix = Sound("a.mp4", 3.6, 4);
  mix.Layers = {Layer("a.mp4", 3.6, 1, 0), Layer("music.m4a", 10, 0.5, 0.5)};
  mix.NeedsRender = true;
  TPicturePulls pulls = OnePull();
  const TFlatSegmentArray result = FollowPictureShifts({Silence(2), mix}, pulls);
  ASSERT_EQ(result.size(), 3u);
  const TFlatSegment& under = result[1];  // [2, 4): under the piece
  const TFlatSegment& after = result[2];  // [4, 6): after it
  EXPECT_NEAR(under.Duration, 2, 1e-9);
  EXPECT_NEAR(after.Duration, 2, 1e-9);
  ASSERT_EQ(under.Layers.size(), 2u);
  ASSERT_EQ(after.Layers.size(), 2u);
  EXPECT_NEAR(under.Layers[0].SourceIn, 3.0, 1e-9);
  EXPECT_NEAR(under.Layers[1].SourceIn, 10, 1e-9);
  EXPECT_NEAR(after.Layers[0].SourceIn, 5.6, 1e-9);
  EXPECT_NEAR(after.Layers[1].SourceIn, 12, 1e-9);
  EXPECT_NEAR(under.Layers[0].From, 1, 1e-9);
  EXPECT_NEAR(under.Layers[0].To, 0.5, 1e-9);
  EXPECT_NEAR(after.Layers[0].From, 0.5, 1e-9);
  EXPECT_NEAR(after.Layers[0].Level, 0.5, 1e-9);
  EXPECT_NEAR(after.Layers[0].To, 0, 1e-9);
  EXPECT_NEAR(after.Layers[1].From, 0.5, 1e-9);
  EXPECT_TRUE(pulls[0].Followed);
}

struct TPulledCut {
  double In;  // the clip's src_in (between keyframes)
  double Length;
  double Pulled;  // the keyframe the picture starts at (GOP 50 at 25 fps: every 2 s)
};

// One pull backwards (2.6 to 2.0) and one forwards (5.3 to 6.0).
const std::vector<TPulledCut> kCuts = {{2.6, 3, 2.0}, {5.3, 2, 6.0}};

// Where the source's marks land in the edit when each piece shows [Pulled, Pulled + Length).
std::vector<double> PulledMarks() {
  std::vector<double> marks;
  double at = 0;
  for (const TPulledCut& cut : kCuts) {
    for (double n = std::ceil(cut.Pulled - 1e-9); n < cut.Pulled + cut.Length - 1e-9; n += 1)
      marks.push_back(at + (n - cut.Pulled));
    at += cut.Length;
  }
  return marks;
}

TEST(ExportPullTest, SoundFollowsAPulledPictureStart) {
  TempDir dir("ruko-export pull");
  std::string error;
  const std::string source = dir.File("sync.mp4");
  ASSERT_TRUE(MakeSyncSource(source, 9, 160, 90, 50, error)) << error;
  TTestProject project(dir.File("edit.ruko"));
  TMediaItem* item = project.Add(source);
  double total = 0;
  for (const TPulledCut& cut : kCuts) {
    project.Place(item, cut.In, cut.Length, total);
    total += cut.Length;
  }
  const std::string output = dir.File("result.mp4");
  const TExportRun run = ExportProject(project, output);
  ASSERT_TRUE(run.Report.Success) << run.Report.Error << "\n" << run.LogText();

  // The picture is still pulled and says so; the sound went with it.
  EXPECT_TRUE(
      run.Logged("Кусок 1: начало притянуто к опорному кадру, 2.000000 вместо 2.600000 "
                 "(сдвиг -0.600000 с)"))
      << run.LogText();
  EXPECT_TRUE(
      run.Logged("Кусок 2: начало притянуто к опорному кадру, 6.000000 вместо 5.300000 "
                 "(сдвиг 0.700000 с)"))
      << run.LogText();
  EXPECT_TRUE(run.Logged("Кусок 1: звук сдвинут вместе с картинкой на -0.600000 с"))
      << run.LogText();
  EXPECT_TRUE(run.Logged("Кусок 2: звук сдвинут вместе с картинкой на 0.700000 с"))
      << run.LogText();
  ASSERT_GE(run.Report.Parts.size(), kCuts.size());
  EXPECT_NEAR(run.Report.Parts[0].RequestedStart, 2.6, 1e-9);
  EXPECT_NEAR(run.Report.Parts[0].ActualStart, 2.0, 1e-9);
  EXPECT_EQ(run.Report.FinalPackets, run.Report.PacketSum);

  ExpectPlayableWithLength(output, total);
  TGreyFrames frames;
  ASSERT_TRUE(GreyFrames(output, dir.Path(), 16, 9, frames, error)) << error;
  std::vector<int16_t> samples;
  ASSERT_TRUE(MonoSamples(output, dir.Path(), 48000, samples, error)) << error;
  const std::vector<double> flashes = FlashTimes(frames);
  const std::vector<double> beeps = BeepTimes(samples, 48000);
  const std::vector<double> marks = PulledMarks();
  ASSERT_EQ(flashes.size(), marks.size()) << "flashes";
  for (size_t i = 0; i < marks.size(); ++i)
    EXPECT_NEAR(flashes[i], marks[i], kFrame) << "flash #" << i;
  ASSERT_EQ(beeps.size(), flashes.size()) << "beeps";
  for (size_t i = 0; i < flashes.size(); ++i)
    EXPECT_NEAR(beeps[i], flashes[i], kFrame) << "beep #" << i << " against its flash";
}

}  // namespace
