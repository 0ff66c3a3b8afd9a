// Where the timeline control lives in the window. CreateTimeline is the one place that puts
// the control into pnlTimelineHost; until it is there a plain placeholder (pnlTimeline)
// holds its place and the cursor, zoom and snap state are kept here.
#include <QActionGroup>
#include <QMenu>
#include <QVBoxLayout>

#include "app/uMainForm.h"
#include "model/uProject.h"
#include "ui/uPanel.h"
#include "ui/uTheme.h"
#include "ui/uThemedButton.h"

void TMainForm::CreateTimeline() {
  auto* placeholder = new TPanel(pnlTimelineHost, "pnlTimeline");
  placeholder->SetOwnColor(QColor(0x1C, 0x1C, 0x1C));
  pnlTimelineHost->layout()->addWidget(placeholder);
  pnlTimeline = placeholder;
}

void TMainForm::ApplyTimelineSettings(int track_height, double wave_gain) {
  track_height_ = track_height;
  wave_gain_ = wave_gain;
}

double TMainForm::TimelineWaveGain() const { return wave_gain_; }

double TMainForm::TimelineCursor() const { return cursor_time_; }

void TMainForm::SetTimelineCursor(double seconds) {
  cursor_time_ = seconds < 0 ? 0 : seconds;
  UpdateTimeLabel();
}

void TMainForm::FitTimeline() {}

void TMainForm::SetTimelineBusySpan(double, double) {}

void TMainForm::GoToStartCommand() {
  double first = -1;
  for (const auto& track : project_->tracks)
    if (!track->clips.empty() && (first < 0 || track->clips.front()->tl_start < first))
      first = track->clips.front()->tl_start;
  SetTimelineCursor(first < 0 ? 0 : first);
}

void TMainForm::GoToEndCommand() { SetTimelineCursor(project_->Duration()); }

void TMainForm::ZoomToFitCommand() { FitTimeline(); }

void TMainForm::ZoomCommand(double) {}

void TMainForm::UpdateSnapUI() {
  btnSnap->SetDown(snap_on_);
  btnSnap->setToolTip(QStringLiteral("Прилипание: ") +
                      (snap_on_ ? QStringLiteral("включено") : QStringLiteral("выключено")) +
                      QStringLiteral(".\nShift во время перетаскивания меняет решение на "
                                     "противоположное."));
}

void TMainForm::UpdateRippleUI() {
  bool all = project_->ripple_mode == TRippleMode::All;
  btnRipple->SetDown(project_->ripple_enabled);
  btnRipple->setToolTip(
      (project_->ripple_enabled ? QStringLiteral("Автосхлопывание включено, режим: ")
                                : QStringLiteral("Автосхлопывание выключено, режим: ")) +
      (all ? QStringLiteral("все дорожки") : QStringLiteral("текущая дорожка")) +
      QStringLiteral(".\nCtrl+K — включить или выключить. Режим действует и при выключенном "
                     "автосхлопывании: по нему работает Ctrl+Shift+R."));
  btnRippleMenu->setToolTip(QStringLiteral("Выбрать режим схлопывания"));
  if (actAutoRipple) actAutoRipple->setChecked(project_->ripple_enabled);
}

void TMainForm::btnSnapClick() {
  snap_on_ = !snap_on_;
  UpdateSnapUI();
}

void TMainForm::btnRippleClick() {
  project_->ripple_enabled = !project_->ripple_enabled;
  UpdateRippleUI();
  SetStatus(project_->ripple_enabled
                ? QStringLiteral("Автосхлопывание включено: клипы правее едут вместе с "
                                 "перетаскиваемым.")
                : QStringLiteral("Автосхлопывание выключено: клипы правее остаются на месте."));
}

void TMainForm::btnRippleMenuClick() {
  QMenu menu(this);
  auto* group = new QActionGroup(&menu);
  QAction* current = menu.addAction(QStringLiteral("Только текущая дорожка"));
  QAction* all = menu.addAction(QStringLiteral("Все дорожки"));
  for (QAction* item : {current, all}) {
    item->setCheckable(true);
    group->addAction(item);
  }
  (project_->ripple_mode == TRippleMode::All ? all : current)->setChecked(true);
  QAction* chosen = menu.exec(btnRippleMenu->mapToGlobal(QPoint(0, btnRippleMenu->height())));
  if (!chosen) return;
  project_->ripple_mode = chosen == all ? TRippleMode::All : TRippleMode::Current;
  project_->ripple_enabled = true;
  UpdateRippleUI();
}
