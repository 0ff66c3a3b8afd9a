// The main window's editing side: undo and redo with their statuses, the clip and track
// commands, the snap and ripple switches with their hints and pop-up, the timeline's
// notifications, the clip crop, and editing a project opened from a file.
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>

#include "gui/app/MainFormFixture.h"
#include "model/uProject.h"
#include "support/MediaInfos.h"
#include "timeline/uTimelineCtrl.h"
#include "ui/uLogView.h"
#include "ui/uThemedButton.h"

namespace {

// Triggers the main window's editing actions and sends mouse events to the timeline, then checks
// the project, the undo history and the text the window shows. StartWithClips puts a known edit
// straight into the project, leaving the undo stack empty, so a test can count the steps its own
// commands record. Commands that act on one track take it from HoverTrack or SelectedTrack, which
// the tests set by hand in place of a pointer. Tests that edit the project clear Modified before
// they end.
class MainEdit : public MainFormTest {
 protected:
  TMainForm& StartWithClips() {
    TMainForm& f = Start();
    TProject& p = *f.Project();
    TMediaItem* item = p.AddMedia(home->File("take.mp4"), VideoInfo(60, 160, 90));
    // The arguments are source start, length and timeline start: the clips cover 0 .. 10 and 12 ..
    // 17, with a gap of two seconds between them. The linked sound lands on tracks[2], which is
    // A1.
    p.AddClipLinked(p.tracks[0].get(), item, 0, 10, 0);
    p.AddClipLinked(p.tracks[0].get(), item, 10, 5, 12);
    p.Modified = false;
    // The clips were added behind the window's back, so the timeline has to be told to take them
    // in.
    f.timeline->Refresh();
    return f;
  }
  QString Status() const { return form->lblStatus->text(); }
  std::vector<std::string> TrackNames() const {
    std::vector<std::string> names;
    for (const auto& track : form->Project()->tracks) names.push_back(track->name);
    return names;
  }
};

// Sends a press, a move when dx is not 0, and a release. sendEvent delivers each before it
// returns, so the outcome can be checked at once. As in real Qt events, the move names no button
// of its own but reports the left one as held, and the release reports none held.
void Click(QWidget* widget, int x, int y, int dx = 0) {
  QPointF from(x, y), to(x + dx, y);
  QMouseEvent press(QEvent::MouseButtonPress, from, widget->mapToGlobal(from), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  if (dx != 0) {
    QMouseEvent move(QEvent::MouseMove, to, widget->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
  }
  QMouseEvent release(QEvent::MouseButtonRelease, to, widget->mapToGlobal(to), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &release);
}

}  // namespace

TEST_F(MainEdit, UndoAndRedoWithNothingToDoSaySo) {
  TMainForm& f = Start();
  f.actUndo->trigger();
  EXPECT_EQ(Status(), "Отменять нечего.");
  f.actRedo->trigger();
  EXPECT_EQ(Status(), "Повторять нечего.");
  EXPECT_FALSE(f.Project()->Modified);
}

TEST_F(MainEdit, CutUndoRedoRefreshTheWindow) {
  TMainForm& f = StartWithClips();
  std::string before = f.Project()->ToJson();
  f.timeline->SetCursorTime(4);
  // Stands for the pointer over V1. The cut at 4 splits the clip 0 .. 10, giving 0 .. 4, 4 .. 10
  // and 12 .. 17.
  f.timeline->HoverTrack = 0;
  f.actSplit->trigger();
  EXPECT_EQ(f.Project()->tracks[0]->Count(), 3);
  EXPECT_EQ(f.Project()->tracks[2]->Count(), 3);  // the linked sound is cut too
  EXPECT_EQ(f.windowTitle(), "ruko — без имени *");
  std::string after = f.Project()->ToJson();
  f.actUndo->trigger();
  EXPECT_EQ(Status(), "Отменено.");
  // Comparing the whole saved form also catches a change that the clip counts would miss.
  EXPECT_EQ(f.Project()->ToJson(), before);
  f.actRedo->trigger();
  EXPECT_EQ(Status(), "Повторено.");
  EXPECT_EQ(f.Project()->ToJson(), after);
  f.timeline->SetCursorTime(6);
  f.actSplitPrecise->trigger();
  EXPECT_EQ(Status(), "Точный рез: стык будет перекодирован при сборке.");
  // The cut at 6 falls in the clip 4 .. 10, which has index 1 after the redo. Its left half keeps
  // that index, and its end is the new join.
  EXPECT_EQ(f.Project()->tracks[0]->clips[1]->edge_out, TEdgeMode::Precise);
  f.Project()->Modified = false;
}

TEST_F(MainEdit, AnUndoThatCannotRestoreSaysSoAndKeepsTheEdit) {
  TMainForm& f = StartWithClips();
  f.timeline->SetCursorTime(4);
  f.timeline->HoverTrack = 0;
  f.actSplit->trigger();
  std::string after = f.Project()->ToJson();
  f.Project()->undo_stack.back() = "{";  // a snapshot that no longer reads back
  f.actUndo->trigger();
  // 21 is the length of the fixed text; the reason that follows is not compared. The log line
  // below adds "ОШИБКА: ", eight characters more, hence 29.
  EXPECT_EQ(Status().left(21), "Не удалось отменить: ");
  EXPECT_EQ(f.memoLog->LineAt(f.memoLog->LineCount() - 1).left(29),
            "ОШИБКА: Не удалось отменить: ");
  // A failed undo must change nothing: the edit stays, the entry remains on the undo stack, and no
  // redo step appears.
  EXPECT_EQ(f.Project()->ToJson(), after);
  EXPECT_TRUE(f.Project()->CanUndo());
  EXPECT_FALSE(f.Project()->CanRedo());
  f.Project()->Modified = false;
}

TEST_F(MainEdit, DeleteSelectAllAndCloseGap) {
  TMainForm& f = StartWithClips();
  f.actSelectAll->trigger();
  // Two video clips and their two linked sounds.
  EXPECT_EQ(Status(), "Выделено 4 клипа");
  f.Project()->ClearSelection();
  f.Project()->tracks[0]->clips[0]->selected = true;
  f.actDeleteSelected->trigger();
  EXPECT_EQ(f.Project()->tracks[0]->Count(), 1);
  EXPECT_EQ(f.Project()->tracks[2]->Count(), 1);  // its sound went with it
  // With the first clip gone, V1 is empty from 0 to 12, so a cursor at 5 stands in the gap to
  // close.
  f.timeline->SetCursorTime(5);
  f.timeline->HoverTrack = -1;  // the pointer is on the menu
  f.timeline->SelectedTrack = 0;
  f.actCloseGap->trigger();  // mode current: V1 moves, and its linked sound with it
  EXPECT_DOUBLE_EQ(f.Project()->tracks[0]->clips[0]->tl_start, 0);
  EXPECT_DOUBLE_EQ(f.Project()->tracks[2]->clips[0]->tl_start, 0);
  EXPECT_EQ(Status(), "Дыра на дорожке V1 схлопнута.");
  f.Project()->Modified = false;
}

TEST_F(MainEdit, CloseGapFromTheMenuUsesTheCurrentTrackAndSaysWhyNot) {
  TMainForm& f = StartWithClips();
  TProject& p = *f.Project();
  // The first clip now covers 2 .. 12 and touches the second, while its sound on A1 stays at 0.
  p.tracks[0]->clips[0]->tl_start = 2;  // a gap 0 .. 2 on V1 only
  f.timeline->HoverTrack = -1;
  f.timeline->SetCursorTime(1);
  f.timeline->SelectedTrack = 1;  // V2 has no clip at all
  f.actCloseGap->trigger();
  EXPECT_EQ(Status(), "На дорожке V2 под курсором нет дыры.");
  // A refused command must not leave an undo step that would change nothing.
  EXPECT_TRUE(p.undo_stack.empty());
  // With no track under the pointer and none selected, the command has nothing to work on and asks
  // for a track.
  f.timeline->SelectedTrack = -1;
  f.actCloseGap->trigger();
  EXPECT_EQ(Status(),
            "Не выбрана дорожка: щёлкните по её заголовку, затем схлопните дыру под курсором.");
  f.timeline->SelectedTrack = 0;
  f.actCloseGap->trigger();
  EXPECT_EQ(Status(), "Дыра на дорожке V1 схлопнута.");
  EXPECT_DOUBLE_EQ(p.tracks[0]->clips[0]->tl_start, 0);
  p.Modified = false;
}

TEST_F(MainEdit, AddAndRemoveTracks) {
  TMainForm& f = Start();
  f.actAddTrack->trigger();
  // The new video track goes in after V2 and ahead of the sound tracks, which moves A2 from index
  // 3 to 4.
  EXPECT_EQ(TrackNames(), (std::vector<std::string>{"V1", "V2", "V3", "A1", "A2"}));
  EXPECT_EQ(f.windowTitle(), "ruko — без имени *");
  f.timeline->SelectedTrack = 4;
  f.actRemoveTrack->trigger();
  EXPECT_EQ(TrackNames(), (std::vector<std::string>{"V1", "V2", "V3", "A1"}));
  // Index 4 no longer exists once A2 is removed, so the selection moves to the last track left.
  EXPECT_EQ(f.timeline->SelectedTrack, 3);
  f.actUndo->trigger();
  EXPECT_EQ(TrackNames().size(), 5u);
  while (f.Project()->tracks.size() > 1) f.actRemoveTrack->trigger();
  // Taken after the loop, whose removals record steps of their own, so that the refused removal
  // can be shown to add none.
  size_t undo = f.Project()->undo_stack.size();
  f.actRemoveTrack->trigger();
  EXPECT_EQ(Status(), "Последнюю дорожку удалить нельзя.");
  EXPECT_EQ(f.Project()->tracks.size(), 1u);
  EXPECT_EQ(f.Project()->undo_stack.size(), undo);
  f.Project()->Modified = false;
}

TEST_F(MainEdit, RippleSwitchHintsAndPopup) {
  TMainForm& f = Start();
  EXPECT_FALSE(f.btnRipple->Down());
  EXPECT_EQ(f.btnRipple->toolTip(),
            "Автосхлопывание выключено, режим: текущая дорожка.\nCtrl+K — включить или "
            "выключить. Режим действует и при выключенном автосхлопывании: по нему работает "
            "Ctrl+Shift+R.");
  EXPECT_EQ(f.btnRippleMenu->toolTip(), "Выбрать режим схлопывания");
  f.actAutoRipple->trigger();
  EXPECT_TRUE(f.Project()->ripple_enabled);
  // The button, the menu action and the project must agree whichever of them was used; the click
  // below switches the same state back from the other side.
  EXPECT_TRUE(f.btnRipple->Down());
  EXPECT_TRUE(f.actAutoRipple->isChecked());
  EXPECT_EQ(Status(), "Автосхлопывание включено: клипы правее едут вместе с перетаскиваемым.");
  f.btnRipple->click();
  EXPECT_FALSE(f.Project()->ripple_enabled);
  EXPECT_EQ(Status(), "Автосхлопывание выключено: клипы правее остаются на месте.");
  // Choosing "Все дорожки" while ripple is off turns it on.
  f.btnRippleMenu->click();
  ASSERT_TRUE(f.mnuRipple->isVisible());
  EXPECT_TRUE(f.actRippleCurrent->isChecked());
  f.actRippleAll->trigger();
  // Triggering the action from code does not close the pop-up as a mouse click would.
  f.mnuRipple->hide();
  EXPECT_TRUE(f.Project()->ripple_enabled);
  EXPECT_EQ(f.Project()->ripple_mode, TRippleMode::All);
  EXPECT_TRUE(f.btnRipple->toolTip().startsWith("Автосхлопывание включено, режим: все дорожки."));
  // Not undo steps of their own.
  EXPECT_TRUE(f.Project()->undo_stack.empty());
}

TEST_F(MainEdit, UndoRestoresTheRippleStateOfItsSnapshot) {
  TMainForm& f = StartWithClips();
  f.actAutoRipple->trigger();  // on
  f.actAddTrack->trigger();    // snapshot taken with ripple on
  f.actAutoRipple->trigger();  // off
  // Undo goes back to the snapshot taken when the track was added, with ripple on. The state it
  // leaves, with ripple off, is what the redo below brings back.
  f.actUndo->trigger();
  EXPECT_TRUE(f.Project()->ripple_enabled);
  EXPECT_TRUE(f.btnRipple->Down());
  f.actRedo->trigger();
  EXPECT_FALSE(f.Project()->ripple_enabled);
  EXPECT_FALSE(f.btnRipple->Down());
  f.Project()->Modified = false;
}

TEST_F(MainEdit, SnapButtonSwitchesTheTimeline) {
  TMainForm& f = Start();
  EXPECT_TRUE(f.timeline->SnapEnabled);
  EXPECT_TRUE(f.btnSnap->Down());
  EXPECT_EQ(f.btnSnap->toolTip(),
            "Прилипание: включено.\nShift во время перетаскивания меняет решение на "
            "противоположное.");
  f.btnSnap->click();
  EXPECT_FALSE(f.timeline->SnapEnabled);
  EXPECT_FALSE(f.btnSnap->Down());
  EXPECT_TRUE(f.btnSnap->toolTip().startsWith("Прилипание: выключено."));
}

TEST_F(MainEdit, TimelineNotificationsReachTheStatusAndCaption) {
  TMainForm& f = StartWithClips();
  TTimelineControl& tl = *f.timeline;
  // The size has to be set before ZoomToFit, since the scale and therefore the pixel positions
  // below depend on the width.
  tl.resize(1200, 300);
  tl.ZoomToFit();
  // 18 pixels below the track's top edge, to hit the body of the clip.
  int y = tl.TrackTop(0) + 18;
  Click(&tl, tl.TimeToX(5), y);
  EXPECT_EQ(Status(), "Выделено 1 клип");
  // The 25 fps master puts the click on its frame grid.
  EXPECT_EQ(f.lblTime->text(), "00:00:05.000 / 00:00:17.000");
  // x = 40 lies in the track headers, left of the clips, so this selects a track and no clip.
  Click(&tl, 40, tl.TrackTop(2) + 10);
  EXPECT_EQ(Status(), "Выбрана дорожка A1");
  // Selecting a clip or a track is not an edit: the title still has no asterisk.
  EXPECT_EQ(f.windowTitle(), "ruko — без имени");
  Click(&tl, tl.TimeToX(5), y, 40);  // a drag: an edit
  EXPECT_EQ(f.windowTitle(), "ruko — без имени *");
  EXPECT_GT(f.Project()->tracks[0]->clips[0]->tl_start, 0);
  // The whole drag counts as one step, and the plain clicks before it recorded none.
  EXPECT_EQ(f.Project()->undo_stack.size(), 1u);
  f.Project()->Modified = false;
}

TEST_F(MainEdit, ClipCropNeedsTheMasterAndRecordsOneStep) {
  TMainForm& f = StartWithClips();
  TProject& p = *f.Project();
  TClip* clip = p.tracks[0]->clips[0].get();
  TMediaInfo master = p.master;
  // An empty master stands for a project without parameters. The crop must stop at the message,
  // before any dialog.
  p.master = TMediaInfo{};
  f.ClipCrop(clip);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Параметры проекта ещё не заданы: добавьте сначала видеофайл.");
  p.master = master;
  p.Modified = false;
  std::string asked_path, asked_preview;
  // Replaces the dialog: it notes what it was asked for, turns the clip by 90 degrees and returns
  // true, as if accepted.
  f.RunCropDialog = [&](QWidget*, const std::string& path, const TMediaInfo&, int w, int h,
                        TClipTransform& transform, const std::string& preview) {
    asked_path = path;
    asked_preview = preview;
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 90);
    transform.rotation = 90;
    return true;
  };
  f.ClipCrop(clip);
  EXPECT_EQ(asked_path, p.pool[0]->path);
  EXPECT_EQ(asked_preview, p.CacheDir() + "pancrop.png");
  EXPECT_EQ(p.tracks[0]->clips[0]->transform.rotation, 90);
  EXPECT_EQ(p.undo_stack.size(), 1u);
  // Returning false stands for a cancelled dialog, after which the undo stack must still hold the
  // one step from before.
  f.RunCropDialog = [](QWidget*, const std::string&, const TMediaInfo&, int, int, TClipTransform&,
                       const std::string&) { return false; };
  f.ClipCrop(p.tracks[0]->clips[0].get());
  EXPECT_EQ(p.undo_stack.size(), 1u);
  p.Modified = false;
}

TEST_F(MainEdit, ProjectOpenedFromAFileIsEditedOnTheTimeline) {
  TProject source;
  source.InitNew();
  TMediaItem* item = source.AddMedia(home->File("a.mp4"), SilentVideoInfo(30, 160, 90));
  // Eight seconds placed at 2 on V2 end at 10, which is the total shown once the file is opened.
  source.AddClip(source.tracks[1].get(), item, 0, 8, 2);
  std::string error, path = home->File("edit.ruko");
  ASSERT_TRUE(source.SaveToFile(path, error)) << error;
  TMainForm& f = Start({QString::fromStdString(path)});
  TTimelineControl& tl = *f.timeline;
  ASSERT_EQ(f.Project()->tracks[1]->Count(), 1);
  EXPECT_EQ(f.lblTime->text(), "00:00:00.000 / 00:00:10.000");
  tl.resize(1200, 300);
  tl.ZoomToFit();
  // Read after ZoomToFit, which changes the scale.
  double pps = tl.PixelsPerSecond;
  int x = tl.TimeToX(6), y = tl.TrackTop(1) + 18;
  // The press at 6 s falls inside the clip 2 .. 10. The cast drops a fraction of a pixel, so the
  // clip may miss 4 s by a little, and the check allows one pixel's worth of time, 1 / pps.
  Click(&tl, x, y, static_cast<int>(2 * pps));  // two seconds to the right
  EXPECT_NEAR(f.Project()->tracks[1]->clips[0]->tl_start, 4, 1 / pps);
  EXPECT_EQ(f.windowTitle(), "ruko — edit.ruko *");
  f.actUndo->trigger();
  // Undo restores the stored start itself, so no pixel tolerance is needed here.
  EXPECT_DOUBLE_EQ(f.Project()->tracks[1]->clips[0]->tl_start, 2);
  f.Project()->Modified = false;
}
