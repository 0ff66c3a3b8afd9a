// The preview kept in step with the edit, in the whole main window on a real X display with
// the real libmpv: the debounce, the start position, inserts made for the preview, the sound
// tracks, the letterbox for pictures of another shape, a clip's crop, no reload of an unchanged
// edit, and a preview that shows the frame the assembled file shows.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <algorithm>

#include "app/uMainForm.h"
#include "app/uPreviewState.h"
#include "app/uProgressForm.h"
#include "assembly/uEncodeProfile.h"
#include "gui/EditorKit.h"
#include "gui/GuiTestApp.h"
#include "model/uProject.h"
#include "platform/uPaths.h"
#include "preview/uMpvPlayer.h"
#include "support/ExportChecks.h"
#include "support/MediaFixtures.h"
#include "timeline/uTimelineCtrl.h"
#include "tools/uFfmpegCmd.h"

namespace {

class PreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GuiTestApp();
    std::string message;
    if (!LoadMpvLibrary(message)) GTEST_SKIP() << "libmpv is not installed: " << message;
    if (LocateTool("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed";
    kit = std::make_unique<TEditorKit>();
    kit->Start();
    ASSERT_TRUE(kit->Form().Player()->Started()) << kit->LogText();
  }
  void TearDown() override { kit.reset(); }

  TMainForm& Form() { return kit->Form(); }
  const TPreviewState& State() { return Form().PreviewState(); }

  // Waits until the preview has settled: loaded, nothing generating, the plan's listings in.
  void Settle() {
    ASSERT_TRUE(PumpUntil([this] {
      return Form().PreviewLoaded() && !State().generating && !State().facts_worker &&
             !State().builder && !Form().tmrPreview->isActive() && State().plan.Complete;
    })) << kit->LogText();
  }

  std::unique_ptr<TEditorKit> kit;
};

TEST_F(PreviewTest, AnOpenedEditIsShownAtOnceAndPlaysWithSpace) {
  TMediaItem* a = kit->Add(MakeEditSource(kit->dir.File("a.mp4"), 2));
  kit->Place(a, 0, 2.0, 0);
  kit->Edited();
  Settle();
  EXPECT_EQ(Form().lblStatus->text(), "Перекодируется 0.0 с из 2.0 с");
  TPreviewPlayer* player = Form().Player();
  ASSERT_TRUE(player->Paused());
  Form().TogglePlay();
  EXPECT_TRUE(PumpUntil([&] { return Form().timeline->CursorTime > 0.3; }))
      << "the cursor did not follow the playing preview";
  EXPECT_EQ(Form().lblStatus->text(), "Воспроизведение");
  Form().TogglePlay();
  EXPECT_TRUE(PumpUntil([&] { return player->Paused(); }));
  EXPECT_EQ(Form().lblStatus->text(), "Пауза");
}

TEST_F(PreviewTest, TenQuickEditsCauseOneRebuildAfterTheLast) {
  TMediaItem* a = kit->Add(MakeEditSource(kit->dir.File("a.mp4"), 2));
  // Picture only: a longer picture over the same sound would wait for a silence insert.
  TProject& project = *Form().Project();
  TClip* clip = project.AddClip(project.TrackOfKind(TTrackKind::Video, 0), a, 0, 1.0, 0);
  kit->Edited();
  Settle();
  const int rebuilds = State().rebuilds, loads = State().loads;
  QElapsedTimer clock;
  clock.start();
  qint64 last_edit = 0;
  for (int i = 0; i < 10; ++i) {
    clip->duration = 1.0 + 0.04 * (i + 1);
    kit->Edited();
    last_edit = clock.elapsed();  // the debounce counts from the edit, not from the pause after it
    PumpFor(10);
  }
  qint64 rebuilt_at = -1;
  ASSERT_TRUE(PumpUntil([&] {
    if (State().rebuilds > rebuilds && rebuilt_at < 0) rebuilt_at = clock.elapsed();
    return rebuilt_at >= 0;
  }));
  PumpFor(400);
  EXPECT_EQ(State().rebuilds, rebuilds + 1);
  EXPECT_EQ(State().loads, loads + 1);
  EXPECT_GE(rebuilt_at - last_edit, 115);
  EXPECT_LE(rebuilt_at - last_edit, 300);
}

TEST_F(PreviewTest, TheSameEditTwiceDoesNotReload) {
  TMediaItem* a = kit->Add(MakeEditSource(kit->dir.File("a.mp4"), 2));
  kit->Place(a, 0, 1.5, 0);
  kit->Edited();
  Settle();
  const int loads = State().loads, rebuilds = State().rebuilds;
  kit->Edited();
  ASSERT_TRUE(PumpUntil([&] { return State().rebuilds > rebuilds && !State().builder; }));
  PumpFor(100);
  EXPECT_EQ(State().loads, loads);
  // Undo, redo, open and new forget it, so the next rebuild loads even an equal edit.
  Form().Project()->PushUndo();
  Form().UndoCommand();
  ASSERT_TRUE(PumpUntil([&] { return State().loads > loads; }));
}

// At the end itself the player has no frame to show: the load starts on the last frame.
TEST_F(PreviewTest, ACursorPastTheEndStartsTheLoadOnTheLastFrame) {
  TMediaItem* a = kit->Add(MakeEditSource(kit->dir.File("a.mp4"), 2));
  kit->Place(a, 0, 1.2, 0);
  Form().timeline->CursorTime = 5.0;
  kit->Edited();
  Settle();
  EXPECT_NEAR(State().seek_target, 1.16, 1e-9);
  EXPECT_TRUE(PumpUntil([&] {
    return Form().Player()->PositionReceived() &&
           std::fabs(Form().Player()->Position() - 1.16) < 0.03;
  })) << Form().Player()->Position();
  EXPECT_EQ(Form().timeline->CursorTime, 5.0) << "the player's report moved the cursor";
}

TEST_F(PreviewTest, AGapWaitsForItsBlackInsert) {
  TMediaItem* a = kit->Add(MakeEditSource(kit->dir.File("a.mp4"), 2));
  kit->Place(a, 0, 0.6, 0);
  kit->Place(a, 0.6, 0.6, 1.4);
  kit->Edited();
  ASSERT_TRUE(PumpUntil([&] { return State().generating; }));
  EXPECT_FALSE(Form().PreviewLoaded());
  const std::vector<QString>& statuses = State().statuses;
  EXPECT_NE(std::find(statuses.begin(), statuses.end(),
                      QStringLiteral("Готовлю вставки для предпросмотра...")),
            statuses.end());
  Settle();
  EXPECT_EQ(State().segments.size(), 3u);
  EXPECT_EQ(State().segments[1].Kind, fsGap);
  EXPECT_TRUE(FileExists(State().segments[1].File));
}

TEST_F(PreviewTest, MutedTracksAreSilentAndASoloTrackPlaysAlone) {
  TMediaItem* a = kit->Add(MakeEditSource(kit->dir.File("a.mp4"), 2));
  kit->Place(a, 0, 1.0, 0);
  TProject& project = *Form().Project();
  TTrack* a1 = project.TrackOfKind(TTrackKind::Audio, 0);
  TTrack* a2 = project.TrackOfKind(TTrackKind::Audio, 1);
  std::string error;
  ASSERT_TRUE(MakeAudio(kit->dir.File("tone.wav"), {1, 48000, 2, "pcm_s16le"}, error)) << error;
  project.AddClip(a2, kit->Add(kit->dir.File("tone.wav")), 0, 1.0, 0);
  struct {
    bool mute1, solo2;
    std::vector<std::string> tracks;
  } cases[] = {{false, false, {a1->id, a2->id}}, {true, false, {a2->id}}, {false, true, {a2->id}}};
  for (const auto& c : cases) {
    a1->muted = c.mute1;
    a2->solo = c.solo2;
    kit->Edited();
    Settle();
    EXPECT_EQ(State().audio_tracks, c.tracks) << c.mute1 << c.solo2;
    EXPECT_EQ(State().audio_descriptions.size(), c.tracks.size());
  }
}

TEST_F(PreviewTest, APictureOfAnotherShapeIsLetterboxed) {
  TMediaItem* a = kit->Add(MakeEditSource(kit->dir.File("a.mp4"), 2));
  kit->Place(a, 0, 1.0, 0);
  kit->Edited();
  Settle();
  EXPECT_EQ(Form().Player()->Hwdec(), "auto-safe");
  EXPECT_EQ(Form().Player()->VideoFilter(), "");
  TMediaItem* b = kit->Add(MakeEditSource(kit->dir.File("b.mp4"), 1, 10, 128, 96));
  kit->Place(b, 0, 0.6, 1.0);
  kit->Edited();
  Settle();
  EXPECT_EQ(Form().Player()->Hwdec(), "auto-copy");
  EXPECT_NE(Form().Player()->VideoFilter().find(DefaultLetterboxFilter(160, 90)), std::string::npos)
      << Form().Player()->VideoFilter();
}

// "Применить" in the crop dialog: the next rebuild hands the player the clip's chain (how the
// player draws it is compared with the assembled file in the export tests).
TEST_F(PreviewTest, AClipsCropReachesThePreviewAtTheNextRebuild) {
  TMediaItem* a = kit->Add(MakeEditSource(kit->dir.File("a.mp4"), 2));
  TClip* clip = kit->Place(a, 0, 1.0, 0);
  kit->Edited();
  Settle();
  EXPECT_EQ(Form().Player()->VideoFilter(), "");
  const int loads = State().loads;
  Form().RunCropDialog = [](QWidget*, const std::string&, const TMediaInfo&, int, int,
                            TClipTransform& transform, const std::string&) {
    transform.rotation = 90;
    transform.zoom = 1.5;
    return true;
  };
  Form().timeline->OnTransformClick(Form().timeline, clip);
  Settle();
  EXPECT_GT(State().loads, loads);
  ASSERT_EQ(State().segments.size(), 1u);
  const std::string chain = State().segments[0].Filter;
  ASSERT_NE(chain.find("transpose"), std::string::npos) << chain;
  EXPECT_NE(Form().Player()->VideoFilter().find(chain), std::string::npos)
      << Form().Player()->VideoFilter();
  EXPECT_EQ(Form().Player()->Hwdec(), "auto-copy");
  // Undone, the clip shows upright again without a filter.
  Form().UndoCommand();
  Settle();
  EXPECT_EQ(Form().Player()->VideoFilter(), "");
  EXPECT_EQ(Form().Player()->Hwdec(), "auto-safe");
}

// A snap start half a GOP after a keyframe: the assembly copies from the keyframe, and the
// preview shows that same frame at the clip's start.
TEST_F(PreviewTest, ThePreviewShowsTheFrameTheAssembledFileShows) {
  const std::string source = MakeEditSource(kit->dir.File("a.mp4"), 4, 50);
  kit->Place(kit->Add(source), 2.5, 1.0, 0);
  kit->Edited();
  Settle();
  ASSERT_EQ(State().segments.size(), 1u);
  EXPECT_NEAR(State().segments[0].SourceIn, 2.0, 0.001) << "the preview plays the raw start";
  Form().SeekPreview(0);
  PumpFor(500);
  const std::string shot = kit->dir.File("preview.png");
  ASSERT_EQ(Form().Player()->Screenshot(shot), 0);
  ASSERT_TRUE(PumpUntil([&] { return FileExists(shot); }));

  const std::string out = kit->dir.File("out.mp4");
  kit->save_files = {out};
  auto* closer = new QTimer(&Form());
  QObject::connect(closer, &QTimer::timeout, [this] {
    auto* progress = Form().findChild<TProgressForm*>(QStringLiteral("ExportProgress"));
    if (progress && progress->isVisible() && progress->Finished()) progress->btnActionClick();
  });
  closer->start(10);
  Form().ExportCommand(TEncodeProfile{});
  ASSERT_TRUE(FileExists(out)) << kit->LogText();

  std::string error;
  TGreyFrames source_frames, output_frames, preview_frames;
  ASSERT_TRUE(GreyFrames(source, kit->dir.Path(), 32, 18, source_frames, error)) << error;
  ASSERT_TRUE(GreyFrames(out, kit->dir.Path(), 32, 18, output_frames, error)) << error;
  ASSERT_TRUE(GreyFrames(shot, kit->dir.Path(), 32, 18, preview_frames, error)) << error;
  ASSERT_FALSE(output_frames.Frames.empty());
  ASSERT_FALSE(preview_frames.Frames.empty());
  const int assembled = NearestFrame(output_frames.Frames[0], source_frames.Frames);
  const int previewed = NearestFrame(preview_frames.Frames[0], source_frames.Frames);
  EXPECT_EQ(assembled, 50);  // the keyframe at 2.0 s
  EXPECT_EQ(previewed, assembled);
}

}  // namespace
