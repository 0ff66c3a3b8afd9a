// What a user expects of the window's keys, layout and words: the cursor by frames and seconds
// on the project's grid, the zoom keys of the main keyboard, the tips of the М and С buttons,
// the question before a track with clips goes, the layout at 800×600 with the pool's width
// remembered, Qt's own texts in Russian, and a status line that tells the truth.
#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "gui/app/MainFormFixture.h"
#include "model/uProject.h"
#include "timeline/uTimelineCtrl.h"
#include "ui/uPanel.h"
#include "ui/uSplitterBar.h"

namespace {

class Keys : public MainFormTest {
 protected:
  TMainForm& StartActive() {
    TMainForm& f = Start();
    QApplication::setActiveWindow(&f);
    f.activateWindow();
    f.timeline->setFocus();
    return f;
  }
  void SetRate(int num, int den) {
    TProject& p = *form->Project();
    p.master.valid = true;
    p.master.fps_num = num;
    p.master.fps_den = den;
  }
  QString Status() const { return form->lblStatus->text(); }
};

}  // namespace

TEST_F(Keys, ArrowsMoveTheCursorByFramesAndSeconds) {
  TMainForm& f = StartActive();
  struct TRate {
    int num, den;
  } rates[] = {{25, 1}, {30000, 1001}};
  for (const TRate& rate : rates) {
    SCOPED_TRACE(rate.num);
    SetRate(rate.num, rate.den);
    f.timeline->SetCursorTime(2.0001);  // the player left it between frames
    QTest::keyClick(f.timeline, Qt::Key_Right);
    double frame = static_cast<double>(rate.den) / rate.num;
    EXPECT_NEAR(f.timeline->CursorTime, std::round(2.0001 / frame) * frame + frame, 1e-9);
    QTest::keyClick(f.timeline, Qt::Key_Left);
    QTest::keyClick(f.timeline, Qt::Key_Left);
    EXPECT_NEAR(f.timeline->CursorTime, std::round(2.0001 / frame) * frame - frame, 1e-9);
    double before = f.timeline->CursorTime;
    QTest::keyClick(f.timeline, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_NEAR(f.timeline->CursorTime, std::round((before + 1) / frame) * frame, 1e-9);
    f.timeline->SetCursorTime(0);
    QTest::keyClick(f.timeline, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(f.timeline->CursorTime, 0);  // never before the start
  }
  // The time label counts frames on a click.
  SetRate(25, 1);
  f.timeline->SetCursorTime(1);
  QTest::mouseClick(f.lblTime, Qt::LeftButton);
  EXPECT_EQ(f.lblTime->text(), "кадр 25 / кадр 0");
  QTest::mouseClick(f.lblTime, Qt::LeftButton);
  EXPECT_EQ(f.lblTime->text(), "00:00:01.000 / 00:00:00.000");
  // J/K/L without anything to play say so instead of doing nothing silently.
  QTest::keyClick(f.timeline, Qt::Key_L);
  EXPECT_EQ(Status(), "Воспроизводить пока нечего: на монтаже нет клипов.");
}

TEST_F(Keys, ZoomKeysOfTheMainKeyboardAndTheKeypad) {
  TMainForm& f = StartActive();
  struct TZoomKey {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    double factor;
  } keys[] = {
      {"Ctrl+=", Qt::Key_Equal, Qt::ControlModifier, 1.5},
      {"Ctrl++", Qt::Key_Plus, Qt::ControlModifier, 1.5},
      {"Ctrl+keypad +", Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier, 1.5},
      {"Ctrl+-", Qt::Key_Minus, Qt::ControlModifier, 2.0f / 3.0f},
      {"Ctrl+keypad -", Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier, 2.0f / 3.0f},
  };
  for (const TZoomKey& k : keys) {
    SCOPED_TRACE(k.name);
    double before = f.timeline->PixelsPerSecond;
    QTest::keyClick(f.timeline, k.key, k.modifiers);
    EXPECT_NEAR(f.timeline->PixelsPerSecond, before * k.factor, 1e-9);
  }
}

TEST_F(Keys, TheTrackButtonsAndLinkedEdgesExplainThemselves) {
  TMainForm& f = Start();
  TTimelineControl& tl = *f.timeline;
  int bottom = tl.TrackTop(0) + tl.TrackHeight - 26 + 10;
  EXPECT_EQ(tl.ToolTipAt(tl.HeaderWidth - 42, bottom),
            "М — выключить звук или картинку этой дорожки.");
  EXPECT_EQ(tl.ToolTipAt(tl.HeaderWidth - 18, bottom),
            "С — соло: слышны только дорожки с включённым С.");
  TProject& p = *f.Project();
  TMediaInfo info;
  info.valid = true;
  info.kind = TMediaKind::Video;
  info.has_video = info.has_audio = true;
  info.duration = 60;
  TMediaItem* item = p.AddMedia(home->File("a.mp4"), info);
  p.AddClipLinked(p.tracks[0].get(), item, 0, 10, 0);
  tl.PixelsPerSecond = 20;
  tl.ScrollTime = 0;
  QString tip = tl.ToolTipAt(tl.TimeToX(0) + 2, tl.TrackTop(0) + 18);
  EXPECT_TRUE(tip.contains("Alt — подрезать только эту дорожку")) << tip.toStdString();
  p.Modified = false;
}

TEST_F(Keys, RemovingATrackThatHoldsClipsAsksFirst) {
  TMainForm& f = Start();
  TProject& p = *f.Project();
  TMediaInfo info;
  info.valid = true;
  info.kind = TMediaKind::Video;
  info.has_video = true;
  info.duration = 60;
  TMediaItem* item = p.AddMedia(home->File("a.mp4"), info);
  p.AddClip(p.tracks[3].get(), item, 0, 5, 0);  // on A2, the last track
  size_t undo = p.undo_stack.size();
  answers.push_back(1);  // "Отмена"
  f.actRemoveTrack->trigger();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "На дорожке A2 есть клипы: 1. Удалить дорожку вместе с ними?");
  EXPECT_EQ(boxes[0].buttons, (QStringList{"Удалить", "Отмена"}));
  EXPECT_EQ(p.tracks.size(), 4u);
  EXPECT_EQ(p.undo_stack.size(), undo);
  answers.push_back(0);
  f.actRemoveTrack->trigger();
  EXPECT_EQ(p.tracks.size(), 3u);
  f.actRemoveTrack->trigger();  // A1 is empty: no question
  EXPECT_EQ(boxes.size(), 2u);
  EXPECT_EQ(p.tracks.size(), 2u);
  p.Modified = false;
}

TEST_F(Keys, At800x600TheTimelineKeepsItsHeightAndThePoolWidthIsRemembered) {
  TMainForm& f = Start();
  TProject& p = *f.Project();
  TMediaInfo info;
  info.valid = true;
  info.kind = TMediaKind::Video;
  info.has_video = info.has_audio = true;
  info.duration = 60;
  TMediaItem* item = p.AddMedia(home->File("лекция.mp4"), info);
  p.AddClipLinked(p.tracks[0].get(), item, 0, 20, 0);
  p.AddClipLinked(p.tracks[0].get(), item, 30, 15, 22);
  f.RefreshPool();
  f.resize(800, 600);
  QApplication::processEvents();
  EXPECT_GE(f.pnlTimelineHost->height(), 28 + 2 * 64);
  EXPECT_GE(f.timeline->height(), 28 + 2 * 64);
  EXPECT_GE(f.pnlVideo->height(), 60);
  EXPECT_EQ(f.width(), 800);
  EXPECT_EQ(f.height(), 600);
  EXPECT_EQ(f.pnlMain->width(), 480);  // the pool gave way, only as far as needed
  EXPECT_EQ(f.pnlLeft->width(), 800 - 6 - 480);
  if (const char* dir = getenv("RUKO_SCREENSHOT_DIR"))
    f.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/window-800x600.png"));
  // The user's sizes come back when there is room again, and are what the settings keep.
  f.splitPool->SetWanted(300);
  f.resize(1600, 900);
  QApplication::processEvents();
  EXPECT_EQ(f.pnlVideo->height(), 400);
  EXPECT_EQ(f.pnlLeft->width(), 300);
  f.resize(800, 600);
  QApplication::processEvents();
  Stop();
  TSettings saved = SavedSettings();
  EXPECT_EQ(saved.video_panel_height, 400);
  EXPECT_EQ(saved.pool_width, 300);
  TMainForm& again = Start();
  QApplication::processEvents();
  EXPECT_EQ(again.pnlLeft->width(), 300);
}

TEST_F(Keys, LeftAndRightMoveTheCursorEvenFromThePool) {
  TMainForm& f = StartActive();
  f.Project()->master.valid = true;
  f.Project()->master.fps_num = 25;
  f.Project()->master.fps_den = 1;
  f.lstPool->setFocus();
  QTest::keyClick(f.lstPool, Qt::Key_Right);
  EXPECT_NEAR(f.timeline->CursorTime, 0.04, 1e-9);
}

TEST_F(Keys, OpeningAnotherProjectStartsAtTheTopRow) {
  TMainForm& f = Start();
  for (int i = 0; i < 8; ++i) f.actAddTrack->trigger();
  f.timeline->VScroll = 200;
  f.Project()->Modified = false;
  f.actNewProject->trigger();
  EXPECT_EQ(f.timeline->VScroll, 0);
}

TEST_F(Keys, QtsOwnTextsAreRussian) {
  Start();
  QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), "Отмена");
  QLineEdit field;
  std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
  QStringList texts;
  for (QAction* action : menu->actions()) texts << action->text();
  EXPECT_TRUE(texts.join("|").contains("Копировать")) << texts.join("|").toStdString();
}

TEST_F(Keys, TheStatusLineSaysWhatToDoFirstAndNoStaleText) {
  TMainForm& f = Start();
  // Offscreen the preview cannot start: that is said, and what to do first after it.
  EXPECT_TRUE(Status().endsWith("Начните с файлов: «Файл → Добавить файлы в проект...» (Ctrl+I)."))
      << Status().toStdString();
  f.actUndo->trigger();
  QApplication::processEvents();
  EXPECT_EQ(Status(), "Отменять нечего.");
  // The next command that has nothing to say clears it.
  f.actZoomToFit->trigger();
  QApplication::processEvents();
  EXPECT_EQ(Status(), "Готов. Начните с файлов: «Файл → Добавить файлы в проект...» (Ctrl+I).");
}
