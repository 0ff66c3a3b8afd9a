// The preview is the output: the editor's preview edit, played by the real libmpv without a
// window and sought exactly as the editor seeks (to a frame's start), shows at every edge of
// every piece (the first and last frame of the edit, the frames on both sides of each join and
// of each encoded stretch) the picture the assembled file shows at the same time.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "ExportKit.h"
#include "assembly/uPreviewEdit.h"
#include "assembly/uRenderPlan.h"
#include "platform/uPaths.h"
#include "preview/uMpvPlayer.h"
#include "support/CaseNames.h"

namespace {

constexpr double kFrame = 0.04;
constexpr int kShotWidth = 80;
constexpr int kShotHeight = 45;

class TNoWindow : public TPlayerPanel {
 public:
  TPanelHandle NativeWindowId(uint64_t& id) override {
    id = 0;
    return TPanelHandle::NoWindow;
  }
  void SetEventTimer(bool) override {}
};

bool PollUntil(TMpvPlayer& player, const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    player.PollEvents();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// The preview edit as the editor's rebuild makes it: sources listed, inserts made.
TPreviewEdit PreviewEditOf(TTestProject& test) {
  auto facts = std::make_shared<TPlanFacts>();
  TPreviewEdit edit = BuildPreviewEdit(test.project, *facts);
  if (!edit.Needs.Empty()) {
    TRenderPlanThread lister(facts, edit.Needs);
    lister.Start();
    lister.WaitFor();
  }
  edit = BuildPreviewEdit(test.project, *facts);
  if (!edit.Requests.empty()) {
    TDispatcherScope dispatcher;
    TGenerateThread generator(edit.Requests, test.project.master);
    generator.Start();
    generator.WaitFor();
    EXPECT_TRUE(generator.Error().empty()) << generator.Error();
    edit = BuildPreviewEdit(test.project, *facts);
  }
  EXPECT_TRUE(edit.Ok);
  EXPECT_TRUE(edit.Requests.empty());
  EXPECT_TRUE(edit.Plan.Complete);
  return edit;
}

// The frames to look at: both ends of the edit and the frames around every place where a
// piece or a stretch of the plan begins.
std::vector<int> EdgeFrames(const TPreviewEdit& edit, int frames) {
  std::set<int> edges = {0, frames - 1};
  auto around = [&](double t) {
    const int k = static_cast<int>(std::lround(t / kFrame));
    for (int d = -1; d <= 1; ++d)
      if (k + d >= 0 && k + d < frames) edges.insert(k + d);
  };
  double start = 0;
  for (const TFlatSegment& segment : edit.Picture) {
    around(start);
    start += segment.Duration;
  }
  for (const TRenderStretch& stretch : edit.Plan.Stretches) around(stretch.Start);
  return {edges.begin(), edges.end()};
}

// Seeks the player to each frame's start in turn and writes what it shows; the pictures, grey.
std::vector<std::vector<uint8_t>> PreviewShots(TMpvPlayer& player, const std::vector<int>& frames,
                                               const std::string& folder, std::string& error) {
  for (size_t i = 0; i < frames.size(); ++i) {
    const int restarts = player.PlaybackRestarts();
    EXPECT_EQ(player.SeekTo(frames[i] * kFrame), 0);
    if (!PollUntil(player, [&] { return player.PlaybackRestarts() > restarts; })) {
      error = InvariantFormat("the seek to frame %d did not arrive", frames[i]);
      return {};
    }
    const std::string shot = IncludeTrailingDelimiter(folder) + InvariantFormat("shot%04zu.png", i);
    EXPECT_EQ(player.Screenshot(shot), 0);
    if (!PollUntil(player, [&] { return FileExists(shot); })) {
      error = "no screenshot " + shot;
      return {};
    }
  }
  const std::string raw = IncludeTrailingDelimiter(folder) + "shots.raw";
  if (!RunFixtureFfmpeg({"-start_number", "0", "-i", IncludeTrailingDelimiter(folder) + "shot%04d.png",
                         "-vf",
                         InvariantFormat("scale=%d:%d:flags=area,format=gray", kShotWidth,
                                         kShotHeight),
                         "-f", "rawvideo", raw},
                        error))
    return {};
  std::vector<uint8_t> bytes;
  if (!ReadBinary(raw, bytes)) {
    error = "no shots file";
    return {};
  }
  std::vector<std::vector<uint8_t>> shots;
  const size_t size = static_cast<size_t>(kShotWidth) * kShotHeight;
  for (size_t at = 0; at + size <= bytes.size(); at += size)
    shots.emplace_back(bytes.begin() + at, bytes.begin() + at + size);
  return shots;
}

// One edit of the table: its clips placed on a project of the sources a (4 s, keyframe every
// second) and b (the same length and keyframes, its picture inverted) and a still picture.
struct TSources {
  TMediaItem* a = nullptr;
  TMediaItem* b = nullptr;
  TMediaItem* still = nullptr;
};
struct TEdgeCase {
  const char* name;
  std::function<void(TTestProject&, const TSources&)> place;
};

TClip* PlaceAt(TTestProject& test, TMediaItem* item, double src_in, double duration,
               double tl_start) {
  return test.Place(item, src_in, duration, tl_start);
}

const std::vector<TEdgeCase>& EdgeCases() {
  static const std::vector<TEdgeCase> cases = {
      {"keyframe cuts",
       [](TTestProject& t, const TSources& s) {
         PlaceAt(t, s.a, 1.0, 1.0, 0);
         PlaceAt(t, s.a, 3.0, 0.6, 1.0);
         PlaceAt(t, s.a, 2.0, 0.8, 1.6);
       }},
      {"pulled snaps",
       [](TTestProject& t, const TSources& s) {
         PlaceAt(t, s.a, 1.2, 1.0, 0);
         PlaceAt(t, s.a, 2.84, 0.6, 1.0);
       }},
      {"precise cuts",
       [](TTestProject& t, const TSources& s) {
         TClip* first = PlaceAt(t, s.a, 1.32, 1.0, 0);
         first->edge_in = first->edge_out = TEdgeMode::Precise;
         PlaceAt(t, s.a, 2.64, 0.8, 1.0)->edge_in = TEdgeMode::Precise;
       }},
      {"a join of two sources",
       [](TTestProject& t, const TSources& s) {
         PlaceAt(t, s.a, 1.0, 1.0, 0);
         PlaceAt(t, s.b, 2.0, 1.0, 1.0);
       }},
      {"a gap",
       [](TTestProject& t, const TSources& s) {
         PlaceAt(t, s.a, 1.0, 0.6, 0);
         PlaceAt(t, s.a, 2.0, 0.6, 1.2);
       }},
      {"a still",
       [](TTestProject& t, const TSources& s) {
         PlaceAt(t, s.a, 1.0, 0.6, 0);
         PlaceAt(t, s.still, 0, 0.4, 0.6);
         PlaceAt(t, s.a, 2.0, 0.6, 1.0);
       }},
      {"a crossfade",
       [](TTestProject& t, const TSources& s) {
         PlaceAt(t, s.a, 1.0, 1.0, 0);
         PlaceAt(t, s.b, 2.0, 1.0, 0.6);
       }},
      {"a clip with crop, rotation and zoom",
       [](TTestProject& t, const TSources& s) {
         PlaceAt(t, s.a, 1.0, 0.6, 0);
         TClip* turned = PlaceAt(t, s.a, 2.0, 0.8, 0.6);
         turned->transform.fit = TFitMode::Fill;
         turned->transform.rotation = 90;
         turned->transform.zoom = 1.5;
         turned->transform.offset_x = 0.2;
         PlaceAt(t, s.b, 3.0, 0.6, 1.4);
       }},
      {"pieces from source 0",
       [](TTestProject& t, const TSources& s) {
         PlaceAt(t, s.a, 0, 1.0, 0);
         PlaceAt(t, s.b, 1.0, 0.6, 1.0);
         PlaceAt(t, s.a, 0, 0.6, 1.6);
       }},
  };
  return cases;
}

class PreviewMatchesOutput : public ::testing::TestWithParam<size_t> {
 protected:
  void SetUp() override {
    std::string message;
    if (!LoadMpvLibrary(message)) GTEST_SKIP() << "libmpv is not installed: " << message;
    TVideoSpec spec = SmallSourceSpec(false, false, 0);
    spec.duration = 4;
    std::string error;
    ASSERT_TRUE(MakeVideo(dir.File("a.mp4"), spec, error)) << error;
    spec.extra_args = {"-vf", "negate"};
    ASSERT_TRUE(MakeVideo(dir.File("b.mp4"), spec, error)) << error;
    ASSERT_TRUE(MakePicture(dir.File("still.png"), 160, 90, error)) << error;
  }

  TempDir dir{"ruko-preview-output"};
};

TEST_P(PreviewMatchesOutput, AtEveryEdgeOfEveryPiece) {
  const TEdgeCase& c = EdgeCases()[GetParam()];
  TTestProject test(dir.File("edit.ruko"));
  TSources sources{test.Add(dir.File("a.mp4")), test.Add(dir.File("b.mp4")),
                   test.Add(dir.File("still.png"))};
  c.place(test, sources);

  const std::string out = dir.File("out.mp4");
  const TExportRun run = ExportProject(test, out);
  ASSERT_TRUE(run.Report.Success) << run.Report.Error << "\n" << run.LogText();
  std::string error;
  TGreyFrames output;
  ASSERT_TRUE(GreyFrames(out, dir.Path(), kShotWidth, kShotHeight, output, error)) << error;
  const int frames = static_cast<int>(output.Frames.size());

  const TPreviewEdit edit = PreviewEditOf(test);
  TNoWindow panel;
  TMpvPlayer player(&panel);
  ASSERT_TRUE(player.StartPlayer(error)) << error;
  // As the editor loads it: the filter first, then the edit, paused at the start.
  if (!edit.PictureFilter.empty()) player.SetHwdec("auto-copy");
  player.SetVideoFilter(edit.PictureFilter);
  ASSERT_EQ(player.LoadEdit(PictureDescription(edit.Picture), "start=0.000000,pause=yes"), 0);
  ASSERT_TRUE(PollUntil(player, [&] { return player.PlaybackRestarts() > 0; }));

  const std::vector<int> edges = EdgeFrames(edit, frames);
  const std::string shots_folder = dir.File("shots");
  ASSERT_TRUE(ForceDirectories(shots_folder));
  const auto shots = PreviewShots(player, edges, shots_folder, error);
  ASSERT_EQ(shots.size(), edges.size()) << error;
  for (size_t i = 0; i < edges.size(); ++i) {
    const int expected = FrameShownAt(output, edges[i] * kFrame);
    ASSERT_GE(expected, 0);
    const int shown = NearestFrame(shots[i], output.Frames);
    // Frames that look alike (black, a still) are told apart by the picture alone.
    const double at_expected = Psnr(shots[i], output.Frames[expected]);
    EXPECT_TRUE(shown == expected || at_expected >= Psnr(shots[i], output.Frames[shown]) - 0.01)
        << c.name << ": at frame " << edges[i] << " the preview shows output frame " << shown
        << ", the output frame " << expected;
    EXPECT_GT(at_expected, 30) << c.name << ": frame " << edges[i] << " is drawn otherwise";
  }
}

INSTANTIATE_TEST_SUITE_P(Edits, PreviewMatchesOutput, ::testing::Range<size_t>(0, 9),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return CaseName(EdgeCases()[info.param].name);
                         });

}  // namespace
