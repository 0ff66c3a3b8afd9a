// The cursor keys with the real libmpv on an X display: the picture the player shows after
// each key is the source frame the cursor's timeline frame holds (read from the player's
// screenshot of a source that draws each frame's number), on a piece from the source's start
// and on one from its middle; End shows the edit's last frame, and S cuts at the frame on screen.
// Saves a screenshot of the editor after End (to $RUKO_SCREENSHOT_DIR when set).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <cstdlib>
#include <ostream>

#include "app/uMainForm.h"
#include "app/uPreviewState.h"
#include "gui/CursorKeysKit.h"
#include "gui/EditorKit.h"
#include "gui/GuiTestApp.h"
#include "model/uFrameGrid.h"
#include "model/uProject.h"
#include "platform/uPaths.h"
#include "preview/uMpvPlayer.h"
#include "support/FrameCode.h"
#include "support/MediaFixtures.h"
#include "timeline/uTimelineCtrl.h"
#include "tools/uFfmpegCmd.h"

namespace {

struct TKeysSource {
  const char* Name;  // also the file name
  const char* Rate;
  double Fps;
  TArgs ExtraArgs;
  // Why the walk of the keys cannot pass yet; empty when it must.
  const char* KeysFault = "";
};
void PrintTo(const TKeysSource& c, std::ostream* os) { *os << c.Name; }

const TKeysSource kSources[] = {
    {"pal.mp4", "25", 25, {}},
    {"ntsc.mp4", "30000/1001", 30000 / 1001.0, {}},
    // Time stamps from 4.4 s: the keys count on the project's scale, from the file's start.
    {"shifted.ts", "25", 25, {"-muxdelay", "0", "-muxpreload", "0", "-output_ts_offset", "4.4"}},
};

// Six seconds, a keyframe every ten frames, each frame showing its number.
std::string MakeNumberedSource(const std::string& path, const TKeysSource& source) {
  TVideoSpec spec = H264Spec();
  spec.rate = source.Rate;
  spec.extra_args = source.ExtraArgs;
  spec.width = 192;
  spec.height = 108;
  spec.duration = 6;
  spec.gop = 10;
  spec.picture_source = FrameCodeSource(spec.width, spec.height, spec.rate, spec.duration);
  std::string error;
  EXPECT_TRUE(MakeVideo(path, spec, error)) << error;
  return path;
}

class RealCursorKeys : public ::testing::TestWithParam<TKeysSource> {
 protected:
  void SetUp() override {
    GuiTestApp();
    std::string message;
    if (!LoadMpvLibrary(message)) GTEST_SKIP() << "libmpv is not installed: " << message;
    if (LocateTool("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed";
    kit = std::make_unique<TEditorKit>();
    kit->Start();
    ASSERT_TRUE(Form().Player()->Started()) << kit->LogText();
    TMediaItem* a = kit->Add(MakeNumberedSource(kit->dir.File(GetParam().Name), GetParam()));
    ASSERT_NE(a, nullptr);
    ASSERT_NEAR(Grid().Fps(), GetParam().Fps, 1e-9) << "the source sets the project's rate";
    PlaceTwoPieces(*kit, a);
    kit->Edited();
    Settle();
  }
  void TearDown() override { kit.reset(); }

  TMainForm& Form() { return kit->Form(); }
  TFrameGrid Grid() { return CursorGridOf(*Form().Project()); }
  const TPreviewState& State() { return Form().PreviewState(); }

  // Loaded, rebuilt (from the sources' copies where the preview makes them), and the last seek
  // taken.
  void Settle() {
    ASSERT_TRUE(PumpUntil(
        [this] {
          return Form().PreviewLoaded() && !State().generating && !State().copier &&
                 !State().facts_worker && !State().builder && !Form().tmrPreview->isActive() &&
                 State().plan.Complete && !State().seeking;
        },
        20000))
        << kit->LogText();
  }

  // The source frame the edit holds at a timeline frame (every piece starts on a keyframe).
  int SourceFrameAt(int64_t frame) {
    const TFrameGrid grid = CursorGridOf(*Form().Project());
    const double t = grid.TimeOf(frame);
    const TClip* clip = Form().Project()->TrackOfKind(TTrackKind::Video, 0)->ClipAt(t);
    if (!clip) return -1;
    return static_cast<int>(std::llround((clip->src_in + t - clip->tl_start) * grid.Fps()));
  }

  // The number of the source frame the player shows now; -1 for an unreadable picture.
  int ShownSourceFrame() {
    PumpFor(120);  // the exact seek's frame reaches the screen
    const std::string shot = kit->dir.File("shown.png");
    DeleteFileIfExists(shot);
    EXPECT_EQ(Form().Player()->Screenshot(shot), 0);
    EXPECT_TRUE(PumpUntil([&] { return FileExists(shot); }));
    TShownNumbers shown;
    std::string error;
    EXPECT_TRUE(ReadFrameNumbers(shot, kit->dir.Path(), shown, error)) << error;
    return shown.Numbers.empty() ? -1 : shown.Numbers[0];
  }

  TCursorHooks Hooks() {
    TCursorHooks hooks;
    hooks.settle = [this] { Settle(); };
    hooks.shown = [this](int64_t frame, const char* what) {
      EXPECT_EQ(ShownSourceFrame(), SourceFrameAt(frame)) << what << ", timeline frame " << frame;
    };
    return hooks;
  }

  std::unique_ptr<TEditorKit> kit;
};

std::string ShotPath(TEditorKit& kit, const std::string& name) {
  const char* folder = std::getenv("RUKO_SCREENSHOT_DIR");
  return (folder ? IncludeTrailingDelimiter(folder) : kit.dir.Path()) + name;
}

}  // namespace

TEST_P(RealCursorKeys, EachKeyShowsTheCursorsFrameOnEitherPiece) {
  if (*GetParam().KeysFault) GTEST_SKIP() << GetParam().KeysFault;
  for (int64_t start : {5, 60}) {  // inside the piece from 0, inside the one from frame 30
    SCOPED_TRACE(start);
    CheckCursorKeys(*kit, start, Hooks());
  }
}

TEST_P(RealCursorKeys, TheCutStartsTheRightHalfWithTheFrameOnScreen) {
  for (int64_t frame : {13, 63}) {
    SCOPED_TRACE(frame);
    CheckCutAtFrame(*kit, frame, Hooks());
  }
}

TEST_P(RealCursorKeys, EndShowsTheLastFrameOfTheEdit) {
  Form().timeline->SetCursorFrame(20);
  Settle();
  Form().actGoToEnd->trigger();
  Settle();
  const int64_t last = 119;  // of 120 frames
  EXPECT_EQ(Form().timeline->CursorFrame(), last);
  EXPECT_EQ(SourceFrameAt(last), 30 + 69);  // the second piece's last frame
  EXPECT_EQ(ShownSourceFrame(), SourceFrameAt(last));
  PumpFor(200);
  const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  EXPECT_TRUE(screen.save(QString::fromStdString(ShotPath(*kit, "editor-end.png"))));
}

// Playback moves the cursor to the frame on screen, across the join of the two pieces; once
// paused, the picture is the cursor's frame and → steps on from it.
TEST_P(RealCursorKeys, PausedPlaybackLeavesTheCursorOnTheFrameShown) {
  TTimelineControl& timeline = *Form().timeline;
  timeline.SetCursorFrame(40);
  Settle();
  Form().TogglePlay();
  ASSERT_TRUE(PumpUntil([&] { return timeline.CursorFrame() >= 58; }, 20000))
      << timeline.CursorFrame();
  Form().TogglePlay();
  ASSERT_TRUE(PumpUntil([&] { return Form().Player()->Paused(); }));
  Settle();
  const int64_t paused_at = timeline.CursorFrame();
  const TFrameGrid grid = CursorGridOf(*Form().Project());
  EXPECT_EQ(timeline.CursorTime, grid.TimeOf(paused_at));
  EXPECT_EQ(ShownSourceFrame(), SourceFrameAt(paused_at)) << "paused on frame " << paused_at;
  QTest::keyClick(&timeline, Qt::Key_Right);
  Settle();
  EXPECT_EQ(timeline.CursorFrame(), paused_at + 1);
  EXPECT_EQ(ShownSourceFrame(), SourceFrameAt(paused_at + 1));
}

INSTANTIATE_TEST_SUITE_P(Sources, RealCursorKeys, ::testing::ValuesIn(kSources),
                         [](const auto& info) {
                           std::string name = info.param.Name;
                           name.erase(name.find('.'));
                           return name;
                         });
