// The preview is the output: the editor's preview edit, played by the real libmpv without a
// window and sought exactly as the editor seeks (to a frame's start), shows at every edge of
// every piece (the first and last frame of the edit, the frames on both sides of each join and
// of each encoded stretch) the picture the assembled file shows at the same time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "ExportKit.h"
#include "assembly/uPreviewEdit.h"
#include "assembly/uRenderPlan.h"
#include "base/uAppTypes.h"
#include "platform/uPaths.h"
#include "preview/uMpvPlayer.h"
#include "support/CaseNames.h"
#include "support/FrameCode.h"
#include "support/MakerFixtures.h"

namespace {

constexpr int kShotWidth = 96;
constexpr int kShotHeight = 16;
// Two output frames this close (dB) cannot be told apart by their look.
constexpr double kAlike = 40;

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

// The preview edit as the editor's rebuilds make it: the sources listed, the inserts made, the
// inserts listed in turn, and the copies of the sources made.
TPreviewEdit PreviewEditOf(TTestProject& test) {
  auto facts = std::make_shared<TPlanFacts>();
  TPreviewEdit edit = BuildPreviewEdit(test.project, *facts);
  for (int round = 0;
       round < 4 && (!edit.Needs.Empty() || !edit.Requests.empty() || !edit.Copies.empty());
       ++round) {
    TDispatcherScope dispatcher;
    if (!edit.Requests.empty() || (edit.Needs.Empty() && !edit.Copies.empty())) {
      TGenerateThread generator(edit.Requests.empty() ? edit.Copies : edit.Requests,
                                test.project.master);
      generator.Start();
      generator.WaitFor();
      EXPECT_TRUE(generator.Error().empty()) << generator.Error();
    } else {
      TRenderPlanThread lister(facts, edit.Needs);
      lister.Start();
      lister.WaitFor();
    }
    edit = BuildPreviewEdit(test.project, *facts);
  }
  EXPECT_TRUE(edit.Ok);
  EXPECT_TRUE(edit.Requests.empty());
  EXPECT_TRUE(edit.Copies.empty());
  EXPECT_TRUE(edit.Plan.Complete);
  return edit;
}

// The frames to look at: both ends of the edit and the frames around every place where a
// piece or a stretch of the plan begins.
std::vector<int> EdgeFrames(const TPreviewEdit& edit, int frames, double frame) {
  std::set<int> edges = {0, frames - 1};
  auto around = [&](double t) {
    const int k = static_cast<int>(std::lround(t / frame));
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

// A frame is shown from its start: the place mpv reports for it after a seek to its start is
// that start (a piece taken half a frame early reported half a frame more, and a piece from its
// source's start, which can take no lead, played half a frame early against the others).
constexpr double kPlaceTolerance = 0.002;

// What the preview showed: each picture grey and small, and scaled to its number's bands.
struct TShots {
  std::vector<std::vector<uint8_t>> Pictures;
  std::vector<std::vector<uint8_t>> Bands;
};

// Seeks the player to each frame's start in turn and writes what it shows.
TShots PreviewShots(TMpvPlayer& player, const std::vector<int>& frames, double frame,
                    const std::string& folder, std::string& error) {
  for (size_t i = 0; i < frames.size(); ++i) {
    const int restarts = player.PlaybackRestarts();
    EXPECT_EQ(player.SeekTo(frames[i] * frame), 0);
    if (!PollUntil(player, [&] { return player.PlaybackRestarts() > restarts; })) {
      error = InvariantFormat("the seek to frame %d did not arrive", frames[i]);
      return {};
    }
    double place = -1;
    EXPECT_TRUE(InvariantToDouble(player.PropertyString("time-pos"), place));
    EXPECT_NEAR(place, frames[i] * frame, kPlaceTolerance) << "frame " << frames[i];
    const std::string shot = IncludeTrailingDelimiter(folder) + InvariantFormat("shot%04zu.png", i);
    EXPECT_EQ(player.Screenshot(shot), 0);
    if (!PollUntil(player, [&] { return FileExists(shot); })) {
      error = "no screenshot " + shot;
      return {};
    }
  }
  TShots shots;
  const std::string pattern = IncludeTrailingDelimiter(folder) + "shot%04d.png";
  if (GreyPictures(pattern, folder, kShotWidth, kShotHeight, shots.Pictures, error))
    GreyPictures(pattern, folder, kFrameCodeBits, 1, shots.Bands, error);
  return shots;
}

// One edit of the table: its clips placed on a project of the numbered sources a (4 s, a
// keyframe every 25 frames, numbers from 0) and b (the same, numbers from 1000) of the case's
// rate and container, turned (an MP4 at 25 fps, numbers from 2000, shown turned by 90°, as a
// phone's clip) and a still picture.
struct TSources {
  TMediaItem* a = nullptr;
  TMediaItem* b = nullptr;
  TMediaItem* still = nullptr;
  TMediaItem* turned = nullptr;
  double frame = 0.04;  // of a and b
};
struct TEdgeCase {
  const char* name;
  std::function<void(TTestProject&, const TSources&)> place;
  const char* rate = "25";
  const char* container = "mp4";
  const char* codec = "libx264";
  // a is a phone's variable-rate MP4 (x264, frame times 4 ms early or late in turn).
  bool jittered = false;
  // Why the row is not judged yet: a fault of the preview it shows that is still open.
  const char* open_fault = nullptr;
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
         // Turned over, every band stays in sight: the frames differ as the source's do.
         TClip* over = PlaceAt(t, s.b, 3.0, 0.6, 1.4);
         over->transform.rotation = 180;
         over->transform.zoom = 1.25;
         over->transform.offset_x = -0.1;
       }},
      {"pieces from source 0",
       [](TTestProject& t, const TSources& s) {
         PlaceAt(t, s.a, 0, 1.0, 0);
         PlaceAt(t, s.b, 1.0, 0.6, 1.0);
         PlaceAt(t, s.a, 0, 0.6, 1.6);
       }},
      {"a piece to its source's end",
       [](TTestProject& t, const TSources& s) {
         PlaceAt(t, s.a, 3.4, 0.6, 0);
         PlaceAt(t, s.b, 1.0, 0.6, 0.6);
       }},
      {"29.97 fps: keyframe cuts, a pulled snap and a precise cut",
       [](TTestProject& t, const TSources& s) {
         const double f = s.frame;
         PlaceAt(t, s.a, 25 * f, 24 * f, 0);
         PlaceAt(t, s.a, 64 * f, 20 * f, 24 * f);
         PlaceAt(t, s.b, 40 * f, 20 * f, 44 * f)->edge_in = TEdgeMode::Precise;
       },
       "30000/1001"},
      {"Matroska: a pulled snap and a join of two sources",
       [](TTestProject& t, const TSources& s) {
         PlaceAt(t, s.a, 1.2, 1.0, 0);
         PlaceAt(t, s.b, 2.0, 0.6, 1.0);
       },
       "25", "mkv"},
      {"29.97 fps Matroska: frame times kept in milliseconds",
       [](TTestProject& t, const TSources& s) {
         const double f = s.frame;
         PlaceAt(t, s.a, 25 * f, 20 * f, 0);
         PlaceAt(t, s.b, 47 * f, 16 * f, 20 * f);
         PlaceAt(t, s.a, 0, 15 * f, 36 * f);
       },
       "30000/1001", "mkv"},
      {"HEVC: keyframe cuts, a pulled snap and a precise cut",
       [](TTestProject& t, const TSources& s) {
         PlaceAt(t, s.a, 1.0, 0.6, 0);
         PlaceAt(t, s.b, 2.2, 0.6, 0.6);
         PlaceAt(t, s.a, 2.36, 0.6, 1.2)->edge_in = TEdgeMode::Precise;
       },
       "25", "mp4", "libx265"},
      {"MPEG-TS, whose clock starts late: a pulled snap",
       [](TTestProject& t, const TSources& s) { PlaceAt(t, s.a, 1.2, 1.0, 0); }, "25", "ts"},
      // libmpv seeks a piece after the first to its start with no run-in, and MPEG-TS lands on
      // any packet: the preview plays such sources from a Matroska copy.
      {"MPEG-TS: two pieces",
       [](TTestProject& t, const TSources& s) {
         PlaceAt(t, s.a, 1.0, 1.0, 0);
         PlaceAt(t, s.a, 2.0, 0.6, 1.0);
       },
       "25", "ts"},
      {"MPEG-TS: precise cuts and a join of two sources",
       [](TTestProject& t, const TSources& s) {
         PlaceAt(t, s.a, 1.0, 1.0, 0);
         PlaceAt(t, s.a, 2.48, 0.6, 1.0)->edge_in = TEdgeMode::Precise;
         PlaceAt(t, s.b, 1.36, 0.6, 1.6)->edge_in = TEdgeMode::Precise;
       },
       "25", "ts"},
      {"a fade in and out",
       [](TTestProject& t, const TSources& s) {
         PlaceAt(t, s.a, 1.0, 0.6, 0);
         TClip* faded = PlaceAt(t, s.b, 2.0, 1.0, 0.6);
         faded->fade_in = 0.32;
         faded->fade_out = 0.2;
       }},
      {"a variable-rate source: keyframe cuts and a pulled snap",
       [](TTestProject& t, const TSources& s) {
         PlaceAt(t, s.a, 1.0, 0.8, 0);
         PlaceAt(t, s.b, 2.0, 0.6, 0.8);
         PlaceAt(t, s.a, 2.2, 0.6, 1.4);
       },
       "25", "mp4", "libx264", true,
       "an exact seek shows the first frame starting at most 5 ms before its target, so a "
       "variable-rate frame that starts earlier than its grid place is skipped for the next"},
      {"a turned source between upright ones",
       [](TTestProject& t, const TSources& s) {
         PlaceAt(t, s.a, 1.0, 0.6, 0);
         PlaceAt(t, s.turned, 2.0, 0.6, 0.6);
         PlaceAt(t, s.a, 2.0, 0.6, 1.2);
       }},
      {"a turned source first, with a zoomed piece of it",
       [](TTestProject& t, const TSources& s) {
         PlaceAt(t, s.turned, 1.0, 0.6, 0);
         PlaceAt(t, s.a, 2.0, 0.6, 0.6);
         PlaceAt(t, s.turned, 2.0, 0.6, 1.2)->transform.zoom = 1.5;
       }},
  };
  return cases;
}

void PrintTo(const TEdgeCase& c, std::ostream* out) { *out << c.name; }

class PreviewMatchesOutput : public ::testing::TestWithParam<TEdgeCase> {
 protected:
  void SetUp() override {
    std::string message;
    if (!LoadMpvLibrary(message)) GTEST_SKIP() << "libmpv is not installed: " << message;
    const TEdgeCase& c = GetParam();
    std::string error;
    TVideoSpec spec = NumberedSpec(c.rate, 0);
    spec.video_codec = c.codec;
    if (c.jittered) {
      ASSERT_TRUE(MakeJittered(Source("a"), spec, error)) << error;
    } else {
      ASSERT_TRUE(MakeVideo(Source("a"), spec, error)) << error;
    }
    spec.picture_source = NumberedSpec(c.rate, 1000).picture_source;
    ASSERT_TRUE(MakeVideo(Source("b"), spec, error)) << error;
    ASSERT_TRUE(MakePicture(dir.File("still.png"), 160, 90, error)) << error;
    // ffmpeg writes a rotation only when it copies the stream.
    ASSERT_TRUE(MakeVideo(dir.File("upright.mp4"), NumberedSpec("25", 2000), error)) << error;
    ASSERT_TRUE(RunFixtureFfmpeg({"-i", dir.File("upright.mp4"), "-c", "copy", "-metadata:s:v:0",
                                  "rotate=90", dir.File("turned.mp4")},
                                 error))
        << error;
  }

  std::string Source(const std::string& name) {
    return dir.File(name + "." + GetParam().container);
  }

  // The numbered picture of spec with each frame 4 ms early or late in turn, as phones write.
  static bool MakeJittered(const std::string& path, const TVideoSpec& like, std::string& error) {
    TMakerSpec spec;
    spec.width = like.width;
    spec.height = like.height;
    spec.duration = like.duration;
    spec.gop = like.gop;
    spec.sound = false;
    const double jitter[] = {0, 0.004, -0.004};
    for (int i = 0; i < 100; ++i) spec.frame_times.push_back(i * 0.04 + jitter[i % 3]);
    spec.picture_source = like.picture_source;
    return MakeMakerFile(path, TMaker::X264Mp4, spec, error);
  }

  static TVideoSpec NumberedSpec(const std::string& rate, int first_number) {
    TVideoSpec spec = H264Spec();
    spec.width = 192;
    spec.height = 32;
    spec.duration = 4;
    spec.rate = rate;
    spec.gop = 25;
    spec.audio_streams = 0;
    spec.picture_source =
        FrameCodeSource(spec.width, spec.height, rate, spec.duration, first_number);
    return spec;
  }

  TempDir dir{"ruko-preview-output"};
};

TEST_P(PreviewMatchesOutput, AtEveryEdgeOfEveryPiece) {
  const TEdgeCase& c = GetParam();
  if (c.open_fault) GTEST_SKIP() << c.open_fault;
  TTestProject test(dir.File("edit.ruko"));
  TSources sources{test.Add(Source("a")), test.Add(Source("b")), test.Add(dir.File("still.png")),
                   test.Add(dir.File("turned.mp4"))};
  const TMediaInfo& master = test.project.master;
  sources.frame = static_cast<double>(master.fps_den) / master.fps_num;
  c.place(test, sources);

  const std::string out = dir.File("out.mp4");
  const TExportRun run = ExportProject(test, out);
  ASSERT_TRUE(run.Report.Success) << run.Report.Error << "\n" << run.LogText();
  std::string error;
  TGreyFrames output;
  ASSERT_TRUE(GreyFrames(out, dir.Path(), kShotWidth, kShotHeight, output, error)) << error;
  TShownNumbers numbers;
  ASSERT_TRUE(ReadFrameNumbers(out, dir.Path(), numbers, error)) << error;
  const int frames = static_cast<int>(output.Frames.size());

  const TPreviewEdit edit = PreviewEditOf(test);
  TNoWindow panel;
  TMpvPlayer player(&panel);
  ASSERT_TRUE(player.StartPlayer(error)) << error;
  // As the editor loads it: the filter first, then the edit, paused at the start.
  if (!edit.PictureFilter.empty()) player.SetHwdec("auto-copy");
  player.SetVideoFilter(edit.PictureFilter);
  player.SetSeekRunIn(edit.SeekRunIn);
  ASSERT_EQ(
      player.LoadEdit(PictureDescription(edit.Picture, edit.Clocks), "start=0.000000,pause=yes"),
      0);
  ASSERT_TRUE(PollUntil(player, [&] { return player.PlaybackRestarts() > 0; }));

  // Forward, as → and playback reach them, then backward, as ← does (each seek back decodes
  // from an earlier keyframe).
  const std::vector<int> forward = EdgeFrames(edit, frames, sources.frame);
  std::vector<int> edges = forward;
  edges.insert(edges.end(), forward.rbegin(), forward.rend());
  const std::string shots_folder = dir.File("shots");
  ASSERT_TRUE(ForceDirectories(shots_folder));
  const TShots shots = PreviewShots(player, edges, sources.frame, shots_folder, error);
  ASSERT_EQ(shots.Pictures.size(), edges.size()) << error;
  ASSERT_EQ(shots.Bands.size(), edges.size()) << error;
  for (size_t i = 0; i < edges.size(); ++i) {
    // The output's frame of that place: the one it shows in the place's middle (a frame time
    // kept in milliseconds starts up to half a millisecond off the place's start).
    const double t = (edges[i] + 0.5) * sources.frame;
    const int expected = FrameShownAt(output, t);
    ASSERT_GE(expected, 0);
    // A numbered source frame tells itself; a blend, black, a still or a turned picture only by
    // how it looks: the output frame most like it among its neighbours (a source frame shown
    // twice in the edit looks the same at both places), frames that look alike counting as one
    // (a turned picture shows a few of the bands).
    const int number = numbers.At(t);
    if (number >= 0) {
      EXPECT_EQ(FrameNumberOfBands(shots.Bands[i]), number)
          << c.name << ": the source frame the preview shows at frame " << edges[i];
    }
    const std::vector<uint8_t>& shot = shots.Pictures[i];
    const int from = std::max(0, expected - 3);
    const std::vector<std::vector<uint8_t>> near(
        output.Frames.begin() + from, output.Frames.begin() + std::min(frames, expected + 4));
    const int shown = from + NearestFrame(shot, near);
    const double at_expected = Psnr(shot, output.Frames[expected]);
    EXPECT_TRUE(shown == expected || Psnr(output.Frames[shown], output.Frames[expected]) > kAlike)
        << c.name << ": at frame " << edges[i] << " the preview shows output frame " << shown
        << ", the output frame " << expected;
    EXPECT_GT(at_expected, 30) << c.name << ": frame " << edges[i] << " is drawn otherwise";
  }
}

INSTANTIATE_TEST_SUITE_P(Edits, PreviewMatchesOutput, ::testing::ValuesIn(EdgeCases()),
                         CaseName<TEdgeCase>);

}  // namespace
