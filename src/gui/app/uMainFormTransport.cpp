// Transport and the status line's honesty: the play button beside the time label, the keys
// that move the cursor by frames and seconds, J/K/L, the time label in frames, the zoom keys of
// the main keyboard, and the rule that a command's status does not outlive the next command.
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>

#include "app/uMainForm.h"
#include "model/uFrameGrid.h"
#include "model/uProject.h"
#include "preview/uPreviewPlayer.h"
#include "timeline/uTimelineCtrl.h"
#include "ui/uThemedButton.h"

namespace {

// Keys typed into a text field are theirs, not the transport's; a list keeps its letters (it
// finds items by them) but has no use for ← and →.
bool FocusTakesKey(int key) {
  QWidget* focus = QApplication::focusWidget();
  if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) ||
      qobject_cast<QPlainTextEdit*>(focus) || qobject_cast<QAbstractSpinBox*>(focus))
    return true;
  return qobject_cast<QAbstractItemView*>(focus) && key != Qt::Key_Left && key != Qt::Key_Right;
}

// Calls a function when the watched label is clicked.
class TClickFilter : public QObject {
 public:
  TClickFilter(QObject* parent, std::function<void()> on_click)
      : QObject(parent), on_click_(std::move(on_click)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      on_click_();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> on_click_;
};

}  // namespace

void TMainForm::BuildTransport() {
  btnPlay->SetIcon(tiPlay);
  btnPlay->setFocusPolicy(Qt::NoFocus);
  btnPlay->setToolTip(QStringLiteral(
      "Воспроизвести или остановить (пробел).\nJ — назад, K — стоп, L — вперёд (ещё раз L — "
      "быстрее).\n← → — на кадр, Shift+← → — на секунду."));
  connect(btnPlay, &QPushButton::clicked, this, [this] { TogglePlay(); });
  lblTime->setToolTip(QStringLiteral("Щелчок: время или номер кадра."));
  lblTime->installEventFilter(new TClickFilter(lblTime, [this] {
    time_in_frames_ = !time_in_frames_;
    UpdateTimeLabel();
  }));
  // The zoom keys of the main keyboard as well as the keypad's (Ctrl++ is Ctrl+= unshifted).
  actZoomIn->setShortcuts(
      {QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Plus)),
       QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
  actZoomOut->setShortcuts(
      {QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Minus)),
       QKeySequence(Qt::CTRL | Qt::Key_Minus)});
  // A status that a command set stays only until the next command.
  for (QMenu* menu : {mnuFile, mnuEdit, mnuView, mnuProject, mnuHelp})
    connect(menu, &QMenu::triggered, this, [this] { ExpireStatusAfterCommand(); });
}

namespace {

const QString kFirstStep =
    QStringLiteral("Начните с файлов: «Файл → Добавить файлы в проект...» (Ctrl+I).");

}  // namespace

QString TMainForm::IdleStatus() const {
  if (project_->pool.empty()) return QStringLiteral("Готов. ") + kFirstStep;
  return QStringLiteral("Готов.");
}

// After the start-up checks: what they found stays, and an empty project says what to do first.
void TMainForm::ShowFirstStep() {
  if (!project_->pool.empty()) return;
  QString now = lblStatus->text();
  if (now.isEmpty() || now == IdleStatus() || now.endsWith(kFirstStep)) {
    SetStatus(IdleStatus());
    return;
  }
  SetStatus(now + QStringLiteral(" ") + kFirstStep);
}

// Files are added in the background, so the hint may still be showing when the first ones land;
// whatever the start-up checks said before it stays.
void TMainForm::DropFirstStep() {
  if (project_->pool.empty()) return;
  const QString now = lblStatus->text();
  if (!now.endsWith(kFirstStep)) return;
  const QString before = now.left(now.size() - kFirstStep.size()).trimmed();
  SetStatus(before.isEmpty() ? IdleStatus() : before);
}

// Runs before the command itself (the menu's signal comes first): if the command leaves the
// status as it found it, the old text gives way to the idle one.
void TMainForm::ExpireStatusAfterCommand() {
  int serial = status_serial_;
  QTimer::singleShot(0, this, [this, serial] {
    if (status_serial_ == serial) SetStatus(IdleStatus());
  });
}

bool TMainForm::TransportKeyDown(int key, Qt::KeyboardModifiers modifiers) {
  if (FocusTakesKey(key)) return false;
  Qt::KeyboardModifiers plain = modifiers & ~Qt::KeypadModifier;
  bool shift = plain == Qt::ShiftModifier;
  if (plain != Qt::NoModifier && !shift) return false;
  switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
      int direction = key == Qt::Key_Left ? -1 : 1;
      if (shift)
        StepCursorSeconds(direction);
      else
        StepCursorFrames(direction);
      return true;
    }
    case Qt::Key_J:
    case Qt::Key_K:
    case Qt::Key_L:
      if (shift) return false;
      Transport(key == Qt::Key_J ? -1 : key == Qt::Key_K ? 0 : 1);
      return true;
    default:
      return false;
  }
}

// The keys count frames from the cursor's own frame; the player's reports never enter.
void TMainForm::StepCursorFrames(int frames) {
  timeline->SetCursorFrame(timeline->CursorFrame() + frames);
  timeline->EnsureCursorVisible(false);
}

// One second is the frame rate rounded: 25 frames at 25 fps, 30 at 29.97.
void TMainForm::StepCursorSeconds(int seconds) {
  const int64_t step = CursorGridOf(*project_).FramesPerSecondStep();
  timeline->SetCursorFrame(timeline->CursorFrame() + seconds * step);
  timeline->EnsureCursorVisible(false);
}

// J plays backwards, K stops, L plays forwards; L again while playing forwards doubles the
// speed up to four times.
void TMainForm::Transport(int direction) {
  if (!player_ || !player_->Started() || loaded_description_.empty()) {
    SetStatus(QStringLiteral("Воспроизводить пока нечего: на монтаже нет клипов."));
    return;
  }
  if (direction == 0) {
    player_->SetPaused(true);
    player_->SetSpeed(1);
    player_->SetBackward(false);
    return;
  }
  bool same = !player_->Paused() && player_->Backward() == (direction < 0);
  double speed = same ? std::min(4.0, player_->Speed() * 2) : 1.0;
  player_->SetBackward(direction < 0);
  player_->SetSpeed(speed);
  player_->SetPaused(false);
  SetStatus(QStringLiteral("Воспроизведение ") +
            (direction < 0 ? QStringLiteral("назад") : QStringLiteral("вперёд")) +
            (speed > 1 ? QStringLiteral(", ×") + QString::number(speed) : QString()));
}

void TMainForm::UpdatePlayButton(bool paused) {
  btnPlay->SetIcon(paused ? tiPlay : tiPause);
  btnPlay->update();
}

QString TMainForm::FramesText(double seconds) const {
  TFrameGrid grid = CursorGridOf(*project_);
  return QStringLiteral("кадр ") + QString::number(grid.NearestFrame(std::max(0.0, seconds)));
}
