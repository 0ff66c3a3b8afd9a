// The bottom bar's code-built additions, its anchoring, and the activity indicator.
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "app/uMainForm.h"
#include "ui/uLogView.h"
#include "ui/uPanel.h"
#include "ui/uTheme.h"
#include "ui/uThemedButton.h"
#include "ui/uThemedProgress.h"

// Lifts the value to at least low, then covers the share k of the distance left to high, so it
// slows down as it nears high. From 0 with low 0.25, high 0.5 and k 0.07 it gives 0.25 + 0.07 *
// 0.25 = 0.2675. A value already above high is not pulled back, and the cap of 0.999 keeps the
// result below complete.
double EaseProgress(double value, double low, double high, double k) {
  if (value < low) value = low;
  if (high > value) value += k * (high - value);
  return std::min(value, 0.999);
}

void TMainForm::BuildBottomBarAdditions() {
  btnLog = new TThemedButton(pnlBottom);
  btnLog->setObjectName(QStringLiteral("btnLog"));
  btnLog->setGeometry(388, 6, 28, 28);
  btnLog->SetIcon(tiLog);
  btnLog->SetDown(true);
  btnLog->setToolTip(QStringLiteral("Журнал: спрятать или показать полосу с сообщениями"));
  // isHidden reads the log's own hidden flag, which is what setVisible changes, so each click
  // flips it.
  connect(btnLog, &QPushButton::clicked, this, [this] { ShowLog(memoLog->isHidden()); });

  // A provisional width; PlaceBottomBar recomputes the positions from the panel's real one.
  int width = 1600;
  lblActivity = new QLabel(pnlBottom);
  lblActivity->setObjectName(QStringLiteral("lblActivity"));
  lblActivity->setProperty("rukoOwnColor", true);
  lblActivity->setGeometry(width - 342, 6, 330, 16);
  QPalette p = lblActivity->palette();
  p.setColor(QPalette::WindowText, clThemeDim);
  lblActivity->setPalette(p);
  lblActivity->hide();
  pbActivity = new TThemedProgress(pnlBottom);
  pbActivity->setObjectName(QStringLiteral("pbActivity"));
  pbActivity->setGeometry(width - 342, 26, 330, 6);
  pbActivity->SetRange(0, 1000);
  pbActivity->hide();

  tmrActivity = new QTimer(this);
  tmrActivity->setObjectName(QStringLiteral("tmrActivity"));
  tmrActivity->setInterval(100);
  connect(tmrActivity, &QTimer::timeout, this, [this] { ActivityTick(); });
  tmrActivity->start();
}

// lblStatus stretches with the bar; the activity label and bar keep to its right edge. While
// they are hidden the status line takes their place too, so a narrow window still reads it.
void TMainForm::PlaceBottomBar() {
  int width = pnlBottom->width();
  // 354 is the 330 pixels of the activity label with 12 on either side. In a bar 1600 wide the
  // status line gets 818 pixels beside the activity, and 1160 when it is hidden.
  int right = !lblActivity->isHidden() ? 354 : 12;
  lblStatus->setGeometry(428, 10, std::max(0, width - 428 - right), 20);
  lblActivity->move(width - 342, 6);
  pbActivity->move(width - 342, 26);
}

void TMainForm::ActivityTick() {
  RepaintMenuBar();
  // The first source with a text wins, so the order of ActivitySources is their priority. If none
  // has a text, the report's text stays empty and ApplyActivity hides the indicator.
  TActivityReport report;
  for (const auto& source : ActivitySources) {
    if (!source) continue;
    report = source();
    if (!report.text.isEmpty()) break;
  }
  ApplyActivity(report);
}

void TMainForm::ApplyActivity(const TActivityReport& report) {
  if (report.text.isEmpty()) {
    // Read before hiding: the bar is laid out again only when the visibility changes, not on each
    // 100 ms tick.
    bool shown = !lblActivity->isHidden();
    lblActivity->hide();
    pbActivity->hide();
    if (shown) PlaceBottomBar();
    activity_eased_ = 0;
    activity_kind_ = 0;
    SetTimelineBusySpan(0, 0);
    return;
  }
  // Another kind of work starts its own bar instead of continuing from the previous position.
  if (report.kind != activity_kind_) activity_eased_ = 0;
  activity_kind_ = report.kind;
  // The bar creeps inside the current step: with 3 of 10 done it moves from 0.3 towards 0.4 until
  // the next step is reported. Without a usable total the whole range from 0 to 1 serves as one
  // step.
  activity_low_ = report.total < 1 ? 0.0 : double(report.done) / report.total;
  activity_high_ = report.total < 1 ? 1.0 : double(report.done + 1) / report.total;
  activity_eased_ = EaseProgress(activity_eased_, activity_low_, activity_high_, 0.07);
  if (report.kind == 1) SetTimelineBusySpan(report.busy_start, report.busy_end);
  lblActivity->setText(report.text);
  pbActivity->SetPosition(static_cast<int>(std::lround(activity_eased_ * pbActivity->Max())));
  bool shown = !lblActivity->isHidden();
  lblActivity->show();
  pbActivity->show();
  if (!shown) PlaceBottomBar();
}

// Sets the log, the button's pressed state and its hint together, so they cannot disagree.
void TMainForm::ShowLog(bool visible) {
  memoLog->setVisible(visible);
  btnLog->SetDown(visible);
  btnLog->setToolTip(visible ? QStringLiteral("Журнал виден. Нажмите, чтобы спрятать.")
                             : QStringLiteral("Журнал спрятан. Нажмите, чтобы показать."));
}
