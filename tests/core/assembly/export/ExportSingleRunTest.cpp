// The picture taken in one ffmpeg run straight from the source: when the plan allows it, the
// concat list it runs, and the fall-back to pieces for a source that stores its sound far
// ahead of its picture (a run that ends a copy by decode time would stop at the sound).
#include <gtest/gtest.h>

#include <ostream>

#include "ExportKit.h"
#include "assembly/uConcatPlan.h"
#include "assembly/uJoinInsert.h"
#include "platform/uPaths.h"
#include "support/MakerFixtures.h"

namespace {

// A 2 s, 25 fps MP4 source without B-frames, a keyframe every second; its sound stored
// sound_lead seconds ahead of the picture it plays with.
TSourceFacts Mp4Facts(double sound_lead) {
  TSourceFacts facts;
  facts.Ok = true;
  facts.Format = "mov,mp4,m4a,3gp,3g2,mj2";
  facts.FrameDuration = 0.04;
  facts.ReachesEnd = true;
  facts.SoundListed = true;
  // Picture and sound stored in turns of 0.2 s: picture [t, t+0.2), then sound of
  // [t + lead, t + lead + 0.2).
  int64_t pos = 0;
  for (int chunk = 0; chunk < 10; ++chunk) {
    for (int k = 0; k < 5; ++k) {
      TSourcePacket packet;
      const int n = chunk * 5 + k;
      packet.Pts = packet.Dts = n * 0.04;
      packet.HasDts = true;
      packet.Duration = 0.04;
      packet.Key = n % 25 == 0;
      packet.Pos = pos;
      packet.Size = 100;
      pos += 100;
      facts.Packets.push_back(packet);
    }
    for (int k = 0; k < 10; ++k) {
      facts.SoundPackets.push_back({pos, chunk * 0.2 + sound_lead + k * 0.02});
      pos += 10;
    }
  }
  return facts;
}

TFlatSegment Clip(double in, double duration) {
  TFlatSegment segment;
  segment.File = "/media/source.mp4";
  segment.SourceIn = in;
  segment.Duration = duration;
  return segment;
}

struct TRunCase {
  const char* Name;
  TSourceFacts Facts;
  bool Profile;
  bool Allowed;
  const char* Why;
};

TEST(SingleRunPlanTest, AllowedOnlyWhereEveryStretchIsTakenExactly) {
  TSourceFacts mkv = Mp4Facts(0);
  mkv.Format = "matroska,webm";
  TSourceFacts extra = Mp4Facts(0);
  extra.OtherStreams = 1;
  TSourceFacts no_dts = Mp4Facts(0);
  for (TSourcePacket& packet : no_dts.Packets) packet.HasDts = false;
  const std::vector<TRunCase> cases = {
      {"interleaved", Mp4Facts(0), false, true, ""},
      {"sound_ahead", Mp4Facts(1.5), false, false, "звук в источнике записан далеко впереди"},
      {"matroska", mkv, false, false, "источник не MP4/MOV"},
      {"subtitles", extra, false, false, "потоки кроме картинки и звука"},
      {"no_dts", no_dts, false, false, "нет времени декодирования"},
      {"profile", Mp4Facts(0), true, false, "перекодируется целиком"},
  };
  for (const TRunCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TFlatSegmentArray video = {Clip(1, 0.8), Clip(0, 1)};
    const TAssemblyOutputPlan plan =
        PlanAssemblyOutput(video, 25, 1, {{"/media/source.mp4", c.Facts}});
    ASSERT_TRUE(plan.NothingEncoded());
    const TSingleRunPlan run = PlanSingleRun(plan, {{"/media/source.mp4", c.Facts}}, c.Profile);
    EXPECT_EQ(run.Allowed, c.Allowed) << run.Why;
    EXPECT_NE(run.Why.find(c.Why), std::string::npos) << run.Why;
    if (!c.Allowed) continue;
    // The out point falls between the decode times of the last packet kept (frame 44 at
    // 1.76 s) and the next one; each entry fills its slot of the edit.
    EXPECT_EQ(run.ListText,
              "file 'file:/media/source.mp4'\ninpoint 1.000000\noutpoint 1.780000\n"
              "duration 0.800000\n"
              "file 'file:/media/source.mp4'\ninpoint 0.000000\noutpoint 0.980000\n"
              "duration 1.000000\n");
  }
}

TEST(SingleRunPlanTest, EncodedStretchesAndSeveralFilesGoPieceByPiece) {
  const TSourceFacts facts = Mp4Facts(0);
  TFlatSegment other = Clip(0, 1);
  other.File = "/media/other.mp4";
  const TSourceFactsMap sources = {{"/media/source.mp4", facts}, {"/media/other.mp4", facts}};
  const TSingleRunPlan two =
      PlanSingleRun(PlanAssemblyOutput({Clip(0, 1), other}, 25, 1, sources), sources, false);
  EXPECT_FALSE(two.Allowed);
  EXPECT_NE(two.Why.find("из разных файлов"), std::string::npos) << two.Why;
  // A precise start between keyframes is encoded.
  TFlatSegment precise_clip = Clip(0.5, 1);
  precise_clip.PreciseStart = true;
  const TSingleRunPlan precise =
      PlanSingleRun(PlanAssemblyOutput({precise_clip}, 25, 1, sources), sources, false);
  EXPECT_FALSE(precise.Allowed);
  EXPECT_NE(precise.Why.find("кодируются заново"), std::string::npos) << precise.Why;
}

// Black gaps and precise cuts enter the one list when their joinable form can be made: each
// insert named by its cache name, each encoded stretch by its piece in the run's folder, and a
// first entry of the source that gives no packet when the list would start with one of them
// (the joined stream takes its header, the source's parameter sets, from the first file).
TEST(SingleRunPlanTest, InsertsAndEncodedStretchesEnterTheListInJoinableForm) {
  const TSourceFacts facts = Mp4Facts(0);
  const TSourceFactsMap sources = {{"/media/source.mp4", facts}};
  TFlatSegment gap;
  gap.Kind = fsGap;
  gap.File = "/p/x.ruko-cache/gen/black_1000.mkv";
  gap.Duration = 0.4;
  TFlatSegment precise = Clip(0.52, 0.48);
  precise.PreciseStart = true;
  const TAssemblyOutputPlan plan = PlanAssemblyOutput({gap, Clip(1, 0.8), precise}, 25, 1, sources);
  TJoinableForm join;
  join.Possible = true;
  join.Target.timescale = 12800;
  join.PieceFolder = "/tmp/run/";
  const TSingleRunPlan run = PlanSingleRun(plan, sources, false, join);
  ASSERT_TRUE(run.Allowed) << run.Why;
  ASSERT_EQ(run.Inserts.size(), 1u);
  EXPECT_EQ(run.Inserts[0].Insert, gap.File);
  EXPECT_EQ(run.Inserts[0].Frames, 10);
  EXPECT_EQ(run.Inserts[0].Path, JoinInsertPath(gap.File, 10, join.Target));
  ASSERT_EQ(run.Encoded.size(), 1u);
  EXPECT_EQ(run.Encoded[0].Path, "/tmp/run/join_002_a.mp4");
  EXPECT_EQ(run.ListText,
            "file 'file:/media/source.mp4'\noutpoint -1.000000\nduration 0.000000\n"
            "file 'file:" +
                run.Inserts[0].Path +
                "'\nduration 0.400000\n"
                "file 'file:/media/source.mp4'\ninpoint 1.000000\noutpoint 1.780000\n"
                "duration 0.800000\n"
                "file 'file:/tmp/run/join_002_a.mp4'\nduration 0.480000\n");
  // Without a joinable form, or with a piece too short to carry the decode delay in front of
  // another one, the plan goes piece by piece.
  join.Possible = false;
  join.Why = "вставки не склеиваются копированием: у источника необычная шкала времени";
  EXPECT_EQ(PlanSingleRun(plan, sources, false, join).Why, join.Why);
  join.Possible = true;
  join.Target.reorder_depth = 2;
  TFlatSegment short_gap = gap;
  short_gap.Duration = 0.08;
  const TSingleRunPlan short_run =
      PlanSingleRun(PlanAssemblyOutput({Clip(0, 1), short_gap, Clip(1, 1)}, 25, 1, sources),
                    sources, false, join);
  EXPECT_FALSE(short_run.Allowed);
  EXPECT_NE(short_run.Why.find("короче задержки декодирования"), std::string::npos)
      << short_run.Why;
}

// The same edit of a file ffmpeg made (its streams interleaved packet by packet), one that
// mp4mux stores in turns of 0.25 s and one that stores 3 s of sound ahead of the picture:
// only the first is taken in one run (an out point inside a turn of stored sound would end
// the copy early); every output passes the built-in check and decodes with the edit's length.
struct TInterleaveCase {
  const char* Name;
  bool Gst;
  double Interleave;
  bool OneRun;
};
void PrintTo(const TInterleaveCase& c, std::ostream* os) { *os << c.Name; }

class SingleRunInterleaveTest : public ::testing::TestWithParam<TInterleaveCase> {};

TEST_P(SingleRunInterleaveTest, OneRunOnlyWhereTheSoundDoesNotLeadThePicture) {
  const TInterleaveCase& c = GetParam();
  std::string missing;
  if (c.Gst && !MakerToolsPresent(missing)) GTEST_SKIP() << "missing: " << missing;
  TempDir dir("ruko-single-run");
  TDispatcherScope dispatcher;
  const std::string source = dir.File("source.mp4");
  std::string error;
  if (c.Gst) {
    TMakerSpec spec;
    spec.duration = 3;
    spec.interleave = c.Interleave;
    ASSERT_TRUE(MakeMakerFile(source, TMaker::GstMp4, spec, error)) << error;
  } else {
    TVideoSpec spec = H264Spec();
    spec.width = 160;
    spec.height = 90;
    spec.duration = 3;
    spec.gop = 25;
    ASSERT_TRUE(MakeVideo(source, spec, error)) << error;
  }
  TTestProject project(dir.File("p.ruko"));
  TMediaItem* item = project.Add(source);
  project.Place(item, 2, 1, 0);
  project.Place(item, 0, 1, 1);
  const TExportRun run = ExportProject(project, dir.File("out.mp4"));
  ASSERT_TRUE(run.Report.Success) << run.Report.Error << "\n" << run.LogText();
  EXPECT_TRUE(run.Report.Check.Passed) << run.LogText();
  EXPECT_EQ(run.Logged("за один проход"), c.OneRun) << run.LogText();
  EXPECT_EQ(run.Logged("звук в источнике записан далеко впереди картинки"), !c.OneRun)
      << run.LogText();
  ExpectPlayableWithLength(dir.File("out.mp4"), 2);
}

INSTANTIATE_TEST_SUITE_P(Interleave, SingleRunInterleaveTest,
                         ::testing::Values(TInterleaveCase{"ffmpeg", false, 0, true},
                                           TInterleaveCase{"mp4mux_default", true, 0, false},
                                           TInterleaveCase{"mp4mux_3s", true, 3, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace

namespace {

// Cancel at every stage of the single run: nothing is left, neither output nor temporary files.
class SingleRunCancelTest : public ::testing::TestWithParam<const char*> {};

TEST_P(SingleRunCancelTest, CancelStopsCleanly) {
  TempDir dir("ruko-single-run cancel");
  TDispatcherScope dispatcher;
  TVideoSpec spec = H264Spec();
  spec.width = 160;
  spec.height = 90;
  spec.duration = 3;
  spec.gop = 25;
  const std::string source = dir.File("source.mp4");
  std::string error;
  ASSERT_TRUE(MakeVideo(source, spec, error)) << error;
  TTestProject project(dir.File("p.ruko"));
  TMediaItem* item = project.Add(source);
  project.Place(item, 1, 1, 0);
  project.Place(item, 0, 1, 1);
  const std::string output = dir.File("out.mp4");
  // The muxing stage is ffmpeg's when the in-process writer is off.
  const bool muxed = std::string(GetParam()) == "Собираю картинку и звук";
  const TExportRun run = ExportProject(project, output, {}, GetParam(),
                                       [muxed](TExportThread& t) { t.SetDirectWrite(!muxed); });
  EXPECT_TRUE(run.Logged("за один проход")) << run.LogText();
  EXPECT_TRUE(run.Report.Cancelled) << run.LogText();
  EXPECT_EQ(run.Report.Error, "Отменено.");
  EXPECT_FALSE(FileExists(output));
  EXPECT_FALSE(run.TempFolder.empty());
  EXPECT_FALSE(DirectoryExists(run.TempFolder)) << run.TempFolder;
}

INSTANTIATE_TEST_SUITE_P(Stages, SingleRunCancelTest,
                         ::testing::Values("Собираю звук", "Собираю картинку и звук",
                                           "Записываю файл", "Проверяю результат"),
                         [](const auto& info) { return std::to_string(info.index); });

}  // namespace
