// The render plan the timeline shows and the preview plays must be what the assembly then
// does: for a table of edits, every planned stretch equals the export's report part at the
// same place — the same segment, copied or encoded, the same start in the same file, the
// same length.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>

#include "ExportKit.h"
#include "assembly/uPreviewEdit.h"
#include "assembly/uRenderPlan.h"
#include "media/uKeyframeIndex.h"
#include "model/uEditOps.h"
#include "platform/uPaths.h"
#include "support/MakerFixtures.h"

namespace {

constexpr double kFrame = 0.04;

// Builds the plan, gathering the facts it asks for as the editor's worker does.
TRenderPlan PlanWithFacts(const TAssemblyPlan& assembly, const TMediaInfo& master) {
  TDispatcherScope dispatcher;
  auto facts = std::make_shared<TPlanFacts>();
  for (int round = 0; round < 4; ++round) {
    TPlanNeeds needs;
    TRenderPlan plan = BuildRenderPlan(assembly.Video, master, *facts, &needs);
    if (needs.Empty()) return plan;
    TRenderPlanThread worker(facts, needs);
    worker.Start();
    worker.WaitFor();
  }
  ADD_FAILURE() << "the facts never settled";
  return {};
}

struct TPlanCase {
  const char* Name;
  std::function<void(TTestProject&, const std::string& folder)> Build;
  TStretchReason Expected;  // a reason some stretch must carry
};
void PrintTo(const TPlanCase& c, std::ostream* os) { *os << c.Name; }

class RenderPlanTest : public ::testing::TestWithParam<TPlanCase> {};

TEST_P(RenderPlanTest, StretchesEqualTheReportParts) {
  TempDir dir("ruko-plan");
  TTestProject project(dir.File("p.ruko"));
  GetParam().Build(project, dir.Path());
  const TAssemblyPlan assembly = project.Plan();
  ASSERT_TRUE(assembly.Ok);
  const TRenderPlan plan = PlanWithFacts(assembly, project.project.master);
  EXPECT_TRUE(plan.Complete);
  const TExportRun run =
      RunExportThread(assembly.Video, assembly.Audio, dir.File("out.mp4"), project.project.master);
  ASSERT_TRUE(run.Report.Success) << run.Report.Error << "\n" << run.LogText();
  const TSegmentReports& parts = run.Report.Parts;
  ASSERT_EQ(plan.Stretches.size(), parts.size()) << run.LogText();
  bool reason_seen = false;
  for (size_t i = 0; i < parts.size(); ++i) {
    const TRenderStretch& stretch = plan.Stretches[i];
    SCOPED_TRACE("part " + std::to_string(i + 1));
    EXPECT_EQ(stretch.Segment, parts[i].Segment);
    EXPECT_EQ(stretch.Encoded(), parts[i].Reencoded);
    EXPECT_EQ(stretch.PlanReason, parts[i].Reason);
    EXPECT_EQ(stretch.File, parts[i].File);
    EXPECT_NEAR(stretch.SourceStart, parts[i].ActualStart, 0.001);
    EXPECT_NEAR(stretch.End - stretch.Start, parts[i].Slot, kFrame / 2 + 0.001);
    if (stretch.Reason == GetParam().Expected) reason_seen = true;
  }
  EXPECT_TRUE(reason_seen) << "no stretch says " << StretchReasonText(GetParam().Expected);
  double encoded = 0;
  for (const TSegmentReport& part : parts)
    if (part.Reencoded) encoded += part.Slot;
  EXPECT_NEAR(plan.EncodedSeconds, encoded, kFrame);
}

// 3 s of 160x90 at 25 fps, a keyframe every 0.4 s, B-frames, with sound.
std::string Source(const std::string& folder) {
  const std::string path = folder + "a.mp4";
  if (FileExists(path)) return path;
  TVideoSpec spec = H264Spec();
  spec.width = 160;
  spec.height = 90;
  spec.duration = 3;
  spec.gop = 10;
  std::string error;
  EXPECT_TRUE(MakeVideo(path, spec, error)) << error;
  return path;
}

TClip* PlaceA(TTestProject& p, const std::string& folder, double in, double d, double at) {
  TMediaItem* item = p.project.pool.empty() ? p.Add(Source(folder)) : p.project.pool[0].get();
  return p.Place(item, in, d, at);
}

const TPlanCase kCases[] = {
    {"CopyOnly", [](TTestProject& p, const std::string& f) { PlaceA(p, f, 0, 2.0, 0); },
     TStretchReason::Copy},
    {"PreciseCut",
     [](TTestProject& p, const std::string& f) {
       PlaceA(p, f, 0.2, 1.4, 0)->edge_in = TEdgeMode::Precise;
     },
     TStretchReason::PreciseEdge},
    {"Gap",
     [](TTestProject& p, const std::string& f) {
       PlaceA(p, f, 0, 0.8, 0);
       PlaceA(p, f, 0.8, 0.8, 1.6);
     },
     TStretchReason::Gap},
    {"Still",
     [](TTestProject& p, const std::string& f) {
       PlaceA(p, f, 0, 0.8, 0);
       std::string error;
       ASSERT_TRUE(MakePicture(f + "still.png", 160, 90, error)) << error;
       TMediaItem* picture = p.Add(f + "still.png");
       p.project.AddClip(p.Video(), picture, 0, 0.8, 0.8);
     },
     TStretchReason::Still},
    {"Crossfade",
     [](TTestProject& p, const std::string& f) {
       PlaceA(p, f, 0, 1.2, 0);
       PlaceA(p, f, 1.6, 1.2, 0.8);
     },
     TStretchReason::Overlap},
    {"MismatchingFile",
     [](TTestProject& p, const std::string& f) {
       PlaceA(p, f, 0, 0.8, 0);
       TVideoSpec spec = H264Spec();
       spec.width = 128;
       spec.height = 96;
       spec.rate = "30";
       spec.duration = 1;
       std::string error;
       ASSERT_TRUE(MakeVideo(f + "b.mp4", spec, error)) << error;
       p.Place(p.Add(f + "b.mp4"), 0, 0.6, 0.8);
     },
     TStretchReason::Mismatch},
    {"PulledStart", [](TTestProject& p, const std::string& f) { PlaceA(p, f, 0.5, 1.0, 0); },
     TStretchReason::PulledStart},
};

INSTANTIATE_TEST_SUITE_P(Edits, RenderPlanTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Sources whose time stamps do not start at 0: a cut the timeline snapped to a keyframe of
// the index is a keyframe of the plan too, so it is copied, nothing encoded; and the preview
// describes the piece on the file's own clock.
struct TClockSource {
  const char* Name;
  std::function<bool(const std::string& path, std::string& error)> Make;
};
void PrintTo(const TClockSource& c, std::ostream* os) { *os << c.Name; }

// 3 s of 160x90 at 25 fps, a keyframe every 0.48 s, with sound.
TVideoSpec ClockSourceSpec() {
  TVideoSpec spec = H264Spec();
  spec.width = 160;
  spec.height = 90;
  spec.duration = 3;
  spec.gop = 12;
  return spec;
}

const TClockSource kClockSources[] = {
    {"ffmpeg_ts_at_4_4",
     [](const std::string& path, std::string& error) {
       TVideoSpec spec = ClockSourceSpec();
       spec.extra_args = {"-muxdelay", "0", "-muxpreload", "0", "-output_ts_offset", "4.4"};
       return MakeVideo(path + ".ts", spec, error);
     }},
    {"ffmpeg_ts_at_1_4",
     [](const std::string& path, std::string& error) {
       return MakeVideo(path + ".ts", ClockSourceSpec(), error);
     }},
    {"gstreamer_ts_at_3600",
     [](const std::string& path, std::string& error) {
       TMakerSpec spec;
       spec.width = 160;
       spec.height = 96;
       spec.duration = 3;
       spec.gop = 12;
       return MakeMakerFile(path + ".ts", TMaker::GstTs, spec, error);
     }},
    {"mpeg_ps",
     [](const std::string& path, std::string& error) {
       TVideoSpec spec = ClockSourceSpec();
       spec.video_codec = "mpeg2video";
       spec.audio_codec = "mp2";
       spec.extra_args = {"-f", "vob"};
       return MakeVideo(path + ".mpg", spec, error);
     }},
};

class ClockPlanTest : public ::testing::TestWithParam<TClockSource> {};

TEST_P(ClockPlanTest, ACutSnappedToAKeyframeIsCopied) {
  std::string missing;
  ASSERT_TRUE(MakerToolsPresent(missing)) << "missing: " << missing;
  TempDir dir("ruko-clock-plan");
  const std::string stem = dir.File("source");
  std::string error;
  ASSERT_TRUE(GetParam().Make(stem, error)) << error;
  const std::string source = FileExists(stem + ".ts") ? stem + ".ts" : stem + ".mpg";
  TKeyframeIndex index;
  ASSERT_TRUE(BuildKeyframeIndex(source, index, error)) << error;
  ASSERT_GE(index.Times.size(), 3u);
  const double cut = index.Times[2];
  ASSERT_LT(cut, 1.5) << "the index counts from the file's start";

  TTestProject project(dir.File("p.ruko"));
  TClip* clip = project.Place(project.Add(source), cut, 1.0, 0);
  clip->edge_in = EdgeModeForCut(index, cut);
  EXPECT_EQ(clip->edge_in, TEdgeMode::Snap);
  const TAssemblyPlan assembly = project.Plan();
  ASSERT_TRUE(assembly.Ok);
  TDispatcherScope dispatcher;
  auto facts = std::make_shared<TPlanFacts>();
  TRenderPlanThread worker(facts, TPlanNeeds{{source}});
  worker.Start();
  worker.WaitFor();
  const TRenderPlan plan = BuildRenderPlan(assembly.Video, project.project.master, *facts);
  ASSERT_TRUE(plan.Complete);
  ASSERT_FALSE(plan.Stretches.empty());
  for (const TRenderStretch& stretch : plan.Stretches) {
    EXPECT_FALSE(stretch.Encoded()) << StretchReasonText(stretch.Reason);
    EXPECT_EQ(stretch.Reason, TStretchReason::Copy) << StretchReasonText(stretch.Reason);
  }
  EXPECT_NEAR(plan.Stretches.front().SourceStart, cut, 0.0005);
  EXPECT_DOUBLE_EQ(plan.EncodedSeconds, 0);

  // The preview reads the same piece on the file's own clock, and seeks run in far enough
  // for a container that seeks to any packet.
  const TPreviewEdit edit = BuildPreviewEdit(project.project, *facts);
  ASSERT_TRUE(edit.Ok);
  const TSourceClock clock = edit.Clocks.at(source);
  EXPECT_GT(clock.Start, 0.4);  // ffmpeg's program stream starts at 0.5 s
  EXPECT_GT(edit.SeekRunIn, 0.48);
  const std::string description = PictureDescription(edit.Picture, edit.Clocks);
  ASSERT_EQ(edit.Picture.size(), 1u);
  const double in = edit.Picture[0].SourceIn;
  EXPECT_NEAR(in, cut, 0.0005) << "the preview's segments keep the project's source times";
  EXPECT_NE(description.find(",start=" + SecondsToText(in - kPictureLead + clock.Start) + ","),
            std::string::npos)
      << description;
  ASSERT_FALSE(edit.AudioDescriptions.empty());
  EXPECT_NE(edit.AudioDescriptions[0].find(",start=" + SecondsToText(in + clock.Start) + ","),
            std::string::npos)
      << edit.AudioDescriptions[0];
}

INSTANTIATE_TEST_SUITE_P(Sources, ClockPlanTest, ::testing::ValuesIn(kClockSources),
                         [](const auto& info) { return std::string(info.param.Name); });

// 3 s of 25 fps without B-frames, a keyframe every 10 frames, listed from its start.
TSourceFacts ListedSource() {
  TSourceFacts facts;
  facts.Ok = true;
  facts.Codec = "h264";
  facts.FrameDuration = 0.04;
  facts.ReachesEnd = true;
  for (int i = 0; i < 75; ++i) {
    TSourcePacket packet;
    packet.Pts = packet.Dts = i * 0.04;
    packet.HasDts = true;
    packet.Duration = 0.04;
    packet.Key = i % 10 == 0;
    packet.Pos = 1000 + i * 100;
    packet.Size = 100;
    facts.Packets.push_back(packet);
  }
  return facts;
}

// A pulled copy plays, in the preview, from where the copy starts, and its linked sound
// moves with it; sound of another file stays.
TEST(RenderPlanPreviewTest, PulledPiecesPlayFromTheirKeyframeWithTheirSound) {
  TFlatSegment picture;
  picture.File = "a.mp4";
  picture.SourceIn = 0.5;
  picture.Duration = 1.0;
  TPlanFacts facts;
  facts.Set("a.mp4", ListedSource());
  TMediaInfo master;
  master.fps_num = 25;
  master.fps_den = 1;
  const TRenderPlan plan = BuildRenderPlan({picture}, master, facts);
  ASSERT_TRUE(plan.Complete);
  ASSERT_FALSE(plan.Stretches.empty());
  EXPECT_EQ(plan.Stretches[0].Reason, TStretchReason::PulledStart);
  EXPECT_NEAR(PreviewPicture({picture}, plan)[0].SourceIn, 0.4, 1e-9);
  TFlatSegment own = picture, other = picture;
  other.File = "b.wav";
  EXPECT_NEAR(PreviewSound({own}, plan)[0].SourceIn, 0.4, 1e-9);
  EXPECT_NEAR(PreviewSound({other}, plan)[0].SourceIn, 0.5, 1e-9);
}

// Until the listing is in, the plan says so and names what it lacks.
TEST(RenderPlanPreviewTest, MissingListingsAreNamed) {
  TFlatSegment picture;
  picture.File = "a.mp4";
  picture.Duration = 1.0;
  TPlanFacts facts;
  TPlanNeeds needs;
  TMediaInfo master;
  const TRenderPlan plan = BuildRenderPlan({picture}, master, facts, &needs);
  EXPECT_FALSE(plan.Complete);
  EXPECT_EQ(needs.Files, std::vector<std::string>{"a.mp4"});
}

}  // namespace
