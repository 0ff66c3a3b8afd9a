// The preview of sources whose time stamps do not start at 0 (MPEG-TS from ffmpeg at 1.4 s or
// shifted to 4.4 s, from GStreamer at 3600 s, an MPEG-PS), in the whole main window with the
// real libmpv: the cursor stays where the editor put it on opening, a seek to a timeline time
// shows the source frame the project's scale puts there, and after playing, the frame on
// screen is the one under the cursor.
#include <gtest/gtest.h>

#include <QTimer>
#include <algorithm>
#include <cmath>
#include <functional>

#include "app/uMainForm.h"
#include "app/uPreviewState.h"
#include "gui/EditorKit.h"
#include "gui/GuiTestApp.h"
#include "media/uKeyframeIndex.h"
#include "model/uProject.h"
#include "platform/uPaths.h"
#include "preview/uMpvPlayer.h"
#include "support/ExportChecks.h"
#include "support/MakerFixtures.h"
#include "support/MediaFixtures.h"
#include "timeline/uTimelineCtrl.h"
#include "tools/uFfmpegCmd.h"

namespace {

constexpr double kFrame = 0.04;  // every source is 25 fps

struct TClockSource {
  const char* Name;  // also the file name
  std::function<bool(const std::string& path, std::string& error)> Make;
};
void PrintTo(const TClockSource& c, std::ostream* os) { *os << c.Name; }

// 3 s of 160x90, a keyframe every 10 frames, B-frames, with sound.
TVideoSpec ClockSpec() {
  TVideoSpec spec = H264Spec();
  spec.width = 160;
  spec.height = 90;
  spec.duration = 3;
  spec.gop = 10;
  return spec;
}

const TClockSource kSources[] = {
    {"shifted.ts",
     [](const std::string& path, std::string& error) {
       TVideoSpec spec = ClockSpec();
       spec.extra_args = {"-muxdelay", "0", "-muxpreload", "0", "-output_ts_offset", "4.4"};
       return MakeVideo(path, spec, error);
     }},
    {"ffmpeg.ts", [](const std::string& path,
                     std::string& error) { return MakeVideo(path, ClockSpec(), error); }},
    {"gstreamer.ts",
     [](const std::string& path, std::string& error) {
       TMakerSpec spec;
       spec.duration = 3;
       spec.gop = 10;
       return MakeMakerFile(path, TMaker::GstTs, spec, error);
     }},
    {"program.mpg",
     [](const std::string& path, std::string& error) {
       TVideoSpec spec = ClockSpec();
       spec.video_codec = "mpeg2video";
       spec.audio_codec = "mp2";
       spec.extra_args = {"-f", "vob"};
       return MakeVideo(path, spec, error);
     }},
};

class PreviewClockTest : public ::testing::TestWithParam<TClockSource> {
 protected:
  void SetUp() override {
    GuiTestApp();
    std::string message;
    if (!LoadMpvLibrary(message)) GTEST_SKIP() << "libmpv is not installed: " << message;
    if (LocateTool("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed";
    if (!MakerToolsPresent(message)) GTEST_SKIP() << "not installed: " << message;
    kit = std::make_unique<TEditorKit>();
    kit->Start();
    ASSERT_TRUE(kit->Form().Player()->Started()) << kit->LogText();
    source = kit->dir.File(GetParam().Name);
    std::string error;
    ASSERT_TRUE(GetParam().Make(source, error)) << error;
    ASSERT_TRUE(GreyFrames(source, kit->dir.Path(), 32, 18, source_frames, error)) << error;
  }
  void TearDown() override { kit.reset(); }

  TMainForm& Form() { return kit->Form(); }
  const TPreviewState& State() { return Form().PreviewState(); }

  void Settle() {
    ASSERT_TRUE(PumpUntil([this] {
      return Form().PreviewLoaded() && !State().generating && !State().facts_worker &&
             !State().builder && !Form().tmrPreview->isActive() && State().plan.Complete;
    })) << kit->LogText();
  }

  // The preview's picture once the player has arrived at timeline time t.
  std::vector<uint8_t> PictureOnScreen(double t) {
    EXPECT_TRUE(PumpUntil([&] { return std::fabs(Form().Player()->Position() - t) < kFrame; }))
        << Form().Player()->Position();
    PumpFor(300);
    const std::string shot = kit->dir.File("shot" + std::to_string(++shots) + ".png");
    EXPECT_EQ(Form().Player()->Screenshot(shot), 0);
    EXPECT_TRUE(PumpUntil([&] { return FileExists(shot); }));
    TGreyFrames picture;
    std::string error;
    EXPECT_TRUE(GreyFrames(shot, kit->dir.Path(), 32, 18, picture, error)) << error;
    return picture.Frames.empty() ? std::vector<uint8_t>() : picture.Frames[0];
  }

  // The source frame the picture shows, from first to last: one that no other frame resembles
  // more (GStreamer's fixture flashes the same white frame every second).
  int ShownAmong(const std::vector<uint8_t>& picture, int first, int last) {
    if (picture.empty()) return -1;
    const double best =
        Psnr(picture, source_frames.Frames[NearestFrame(picture, source_frames.Frames)]);
    for (int n = std::max(0, first); n <= last && n < static_cast<int>(source_frames.Frames.size());
         ++n)
      if (Psnr(picture, source_frames.Frames[n]) >= best - 1e-9) return n;
    return NearestFrame(picture, source_frames.Frames);
  }

  std::unique_ptr<TEditorKit> kit;
  std::string source;
  TGreyFrames source_frames;  // decoded in presentation order from the first frame
  int shots = 0;
};

TEST_P(PreviewClockTest, SeeksAndPlaybackShowTheFramesOfTheProjectsScale) {
  TKeyframeIndex index;
  std::string error;
  ASSERT_TRUE(BuildKeyframeIndex(source, index, error)) << error;
  ASSERT_GE(index.Times.size(), 3u);
  // A piece from the third keyframe (frame 20): a keyframe cut, on the project's scale.
  const double first = index.Times[0], keyframe = index.Times[2];
  ASSERT_LT(keyframe, 1.5) << "the index counts from the file's start";
  const int keyframe_number = static_cast<int>(std::lround((keyframe - first) / kFrame));
  ASSERT_EQ(keyframe_number, 20);
  kit->Place(kit->Add(source), keyframe, 1.2, 0);
  kit->Edited();
  Settle();
  EXPECT_NEAR(Form().timeline->CursorTime, 0, 1e-9) << "opening moved the cursor";
  EXPECT_GT(Form().Player()->SeekRunIn(), 0) << "a seek in this container lands on any packet";

  for (int frame : {0, 5, 13, 25, 7}) {
    const double t = frame * kFrame;
    Form().timeline->SetCursorTime(t);
    Form().SeekPreview(t);
    const int expected = keyframe_number + frame;
    EXPECT_EQ(ShownAmong(PictureOnScreen(t), expected, expected), expected) << "at " << t;
    // Within the frame: the player's report after a seek may still carry the half-frame
    // lead of a piece's start, which is no matter of the source's clock.
    EXPECT_NEAR(Form().timeline->CursorTime, t, kFrame / 2 + 1e-6) << "the seek moved the cursor";
  }

  Form().timeline->SetCursorTime(0);
  Form().SeekPreview(0);
  PumpFor(200);
  Form().TogglePlay();
  ASSERT_TRUE(PumpUntil([&] { return Form().timeline->CursorTime > 0.4; }));
  Form().TogglePlay();
  ASSERT_TRUE(PumpUntil([&] { return Form().Player()->Paused(); }));
  const double cursor = Form().timeline->CursorTime;
  const std::vector<uint8_t> picture = PictureOnScreen(cursor);
  EXPECT_LT(cursor, 1.2) << "the cursor ran ahead of the edit";
  const int under_cursor = keyframe_number + static_cast<int>(std::floor(cursor / kFrame + 1e-6));
  const int shown = ShownAmong(picture, under_cursor - 1, under_cursor + 1);
  EXPECT_LE(std::abs(shown - under_cursor), 1) << "cursor " << cursor;
}

INSTANTIATE_TEST_SUITE_P(Sources, PreviewClockTest, ::testing::ValuesIn(kSources),
                         [](const auto& info) {
                           std::string name = info.param.Name;
                           for (char& c : name)
                             if (c == '.') c = '_';
                           return name;
                         });

}  // namespace
