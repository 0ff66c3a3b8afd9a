/*
 * Drives the editor's main form with simulated keys, clicks and menu actions and checks where the
 * cursor lands. Both checks build a TCursorRun, which gives the timeline the focus, then alternate
 * one input with one ExpectAt, so a failure names the step that caused it. Each step starts from
 * the frame the previous one left, so their order matters.
 */
#include "gui/CursorKeysKit.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTest>

#include "app/uMainForm.h"
#include "gui/EditorKit.h"
#include "model/uFrameGrid.h"
#include "model/uProject.h"
#include "timeline/uTimelineCtrl.h"

namespace {

class TCursorRun {
 public:
  // The grid is copied here, so the project needs its frame rate before a run is built. The hooks
  // are held by reference and must outlive the run.
  TCursorRun(TEditorKit& kit, const TCursorHooks& hooks)
      : form_(kit.Form()),
        timeline_(*form_.timeline),
        grid_(CursorGridOf(*form_.Project())),
        hooks_(hooks) {
    QApplication::setActiveWindow(&form_);
    form_.activateWindow();
    timeline_.setFocus();
  }

  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(&timeline_, key, modifiers);
  }

  // A click on the ruler where frame starts: the user's own seek.
  void ClickRuler(int64_t frame) {
    timeline_.ZoomToFit();
    // At 25 frames per second this needs 75 pixels per second, leaving room for rounding to a
    // whole pixel. A failed assertion leaves only this helper; the caller carries on.
    ASSERT_GE(timeline_.PixelsPerSecond / grid_.Fps(), 3) << "a frame narrower than a click";
    const int x = timeline_.TimeToX(grid_.TimeOf(frame));
    ASSERT_GT(x, 0);
    ASSERT_LT(x, timeline_.width());
    QTest::mouseClick(&timeline_, Qt::LeftButton, Qt::NoModifier,
                      QPoint(x, timeline_.RulerHeight / 2));
  }

  // The cursor, the label and the player's picture all stand on frame.
  void ExpectAt(int64_t frame, const char* what) {
    // Settling comes first because the checks would otherwise race the player. This hook must be
    // set, while shown may be empty.
    hooks_.settle();
    const double time = grid_.TimeOf(frame);
    EXPECT_EQ(timeline_.CursorFrame(), frame) << what;
    // Exact equality: the time must be the grid's own value, not a sum of steps that drifts.
    EXPECT_EQ(timeline_.CursorTime, time) << what;
    EXPECT_EQ(form_.lblTime->text(), TMainForm::FormatClock(time) + QStringLiteral(" / ") +
                                         TMainForm::FormatClock(form_.Project()->Duration()))
        << what;
    if (hooks_.shown) hooks_.shown(frame, what);
  }

  TMainForm& form_;
  TTimelineControl& timeline_;
  const TFrameGrid grid_;
  const TCursorHooks& hooks_;
};

}  // namespace

void PlaceTwoPieces(TEditorKit& kit, TMediaItem* item) {
  const TFrameGrid grid = CursorGridOf(*kit.Form().Project());
  // The second piece takes source frames 30 to 99 onto timeline frames 50 to 119, so timeline
  // frame 60 shows source frame 40.
  kit.Place(item, 0, grid.TimeOf(50), 0);
  kit.Place(item, grid.TimeOf(30), grid.TimeOf(70), grid.TimeOf(50));
}

void CheckCursorKeys(TEditorKit& kit, int64_t start, const TCursorHooks& hooks) {
  TCursorRun run(kit, hooks);
  run.ClickRuler(start);
  run.ExpectAt(start, "the click on the ruler");
  for (int i = 1; i <= 30; ++i) {
    run.Key(Qt::Key_Right);
    SCOPED_TRACE(i);
    run.ExpectAt(start + i, "→");
  }
  run.Key(Qt::Key_Left);
  run.ExpectAt(start + 29, "←");
  run.Key(Qt::Key_Left);
  run.ExpectAt(start + 28, "← again");
  // From start 60 the cursor is now on 88; at 25 frames a second it goes to 113 and back, which
  // must fit before the end.
  const int64_t second = run.grid_.FramesPerSecondStep();
  run.Key(Qt::Key_Right, Qt::ShiftModifier);
  run.ExpectAt(start + 28 + second, "Shift+→");
  run.Key(Qt::Key_Left, Qt::ShiftModifier);
  run.ExpectAt(start + 28, "Shift+←");
  run.Key(Qt::Key_Home);
  run.ExpectAt(0, "Home");
  const TProject& project = *run.form_.Project();
  const int64_t last = run.grid_.LastFrameBefore(project.Duration());
  ASSERT_GT(last, 0);
  run.Key(Qt::Key_End);
  run.ExpectAt(last, "End");
  run.form_.actGoToStart->trigger();
  run.ExpectAt(0, "the menu's start");
  run.form_.actGoToEnd->trigger();
  run.ExpectAt(last, "the menu's end");
}

void CheckCutAtFrame(TEditorKit& kit, int64_t frame, const TCursorHooks& hooks) {
  TCursorRun run(kit, hooks);
  TProject& project = *run.form_.Project();
  const double time = run.grid_.TimeOf(frame);
  run.timeline_.SetCursorFrame(frame);
  run.ExpectAt(frame, "before the cut");
  TTrack* track = project.TrackOfKind(TTrackKind::Video, 0);
  TClip* clip = track->ClipAt(time);
  ASSERT_NE(clip, nullptr);
  ASSERT_GT(time, clip->tl_start);
  // Copied before the split, which changes this clip in place.
  const double src_in = clip->src_in, tl_start = clip->tl_start;
  run.timeline_.HoverTrack = -1;
  run.form_.actSplit->trigger();
  const TClip* left = clip;  // the cut shortens the clip in place
  const TClip* right = track->ClipAt(time);
  ASSERT_NE(right, nullptr);
  ASSERT_NE(right, left) << "nothing was cut";
  EXPECT_EQ(right->tl_start, time);
  // Cutting the second piece at frame 60 is 10 frames in, so the right half starts at source frame
  // 40.
  EXPECT_NEAR(right->src_in, src_in + (time - tl_start), 1e-9);
  EXPECT_NEAR(left->EndTime(), time, 1e-9);
  EXPECT_EQ(left->src_in, src_in);
  // The edit changed: the preview is rebuilt, and the cursor stays on the frame.
  run.ExpectAt(frame, "after the cut");
  run.form_.UndoCommand();
  run.ExpectAt(frame, "after undo");
  run.form_.RedoCommand();
  run.ExpectAt(frame, "after redo");
}
