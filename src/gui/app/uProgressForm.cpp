/*
 * Shows a running job's stage, progress and log in a modal window, and turns an attempt to close
 * it early into a request to cancel. The button, the title bar's close and Esc all lead to
 * btnActionClick while the job runs. The window knows nothing of the job itself: the caller feeds
 * it, receives the cancel through OnCancel and must call Finish at the end, since until then the
 * user can't close it. Finish sets finished_, which changes the button's meaning and opens the
 * close rule.
 */
#include "app/uProgressForm.h"

#include <QCloseEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <cmath>

#include "ui/uAnchors.h"
#include "ui/uLogView.h"
#include "ui/uPanel.h"
#include "ui/uTheme.h"
#include "ui/uThemedButton.h"
#include "ui/uThemedProgress.h"

namespace {
constexpr int kBarMax = 10000;
}

TProgressForm::TProgressForm(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("ProgressForm"));
  setWindowTitle(QStringLiteral("Обработка"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setModal(true);
  resize(760, 420);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  pnlTop = new TPanel(this, "pnlTop");
  pnlTop->setFixedHeight(110);
  layout->addWidget(pnlTop);
  // The size the children's coordinates are laid out for, handed to Anchor with them. The button
  // ends at 648 + 100 = 748, leaving the same 12 pixels at the right as the label has at the left.
  QSize top(760, 110);
  lblStage = new QLabel(QStringLiteral("Готовлю"), pnlTop);
  lblStage->setObjectName(QStringLiteral("lblStage"));
  lblStage->setProperty("rukoOwnColor", true);
  lblStage->setGeometry(12, 12, 736, 20);
  Anchor(lblStage, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge, top);
  pbBar = new TThemedProgress(pnlTop);
  pbBar->setObjectName(QStringLiteral("pbBar"));
  pbBar->setGeometry(12, 40, 736, 22);
  Anchor(pbBar, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge, top);
  btnAction = new TThemedButton(pnlTop, QStringLiteral("Отмена"));
  btnAction->setObjectName(QStringLiteral("btnAction"));
  btnAction->setGeometry(648, 72, 100, 28);
  Anchor(btnAction, Qt::TopEdge | Qt::RightEdge, top);
  connect(btnAction, &QPushButton::clicked, this, [this] { btnActionClick(); });
  memoLog = new TLogView(this, 12);
  memoLog->setObjectName(QStringLiteral("memoLog"));
  layout->addWidget(memoLog, 1);
  FormCreate();
}

void TProgressForm::FormCreate() {
  ApplyTheme(this);
  pbBar->SetRange(0, kBarMax);
  pbBar->SetPosition(0);
  btnAction->setText(QStringLiteral("Отмена"));
}

void TProgressForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (QWidget* owner = parentWidget()) {
    QRect area = owner->window()->frameGeometry();
    // rect().center() is the offset from the window's corner to its middle: for 760 by 420 it is
    // (379, 209), so an owner centred at (800, 500) puts the corner at (421, 291).
    move(area.center() - rect().center());
  }
}

void TProgressForm::SetStage(const QString& text) { lblStage->setText(text); }

void TProgressForm::SetProgress(double fraction) {
  // 0.5 gives 5000 on the bar, 1.7 is cut to 10000, and a negative or NaN fraction gives 0.
  double limited = std::isnan(fraction) ? 0.0 : std::fmin(1.0, std::fmax(0.0, fraction));
  // nearbyint rounds halves to even under the default rounding mode.
  pbBar->SetPosition(static_cast<int>(std::nearbyint(limited * kBarMax)));
}

void TProgressForm::AddLine(const QString& text) { memoLog->AddLine(text); }

void TProgressForm::Finish(bool success, const QString& text) {
  finished_ = true;
  btnAction->setText(QStringLiteral("Закрыть"));
  // The button may have been disabled by a cancel request; "Закрыть" must be clickable.
  btnAction->setEnabled(true);
  lblStage->setText(text);
  QPalette p = lblStage->palette();
  p.setColor(QPalette::WindowText, success ? clThemeText : QColor(0xFF, 0x00, 0x00));
  lblStage->setPalette(p);
}

void TProgressForm::btnActionClick() {
  if (finished_) {
    done(QDialog::Accepted);
    return;
  }
  // The disabled button can't be clicked twice, but Esc and the title bar still come here; this
  // keeps OnCancel to one call.
  if (cancel_requested_) return;
  cancel_requested_ = true;
  btnAction->setEnabled(false);
  lblStage->setText(QStringLiteral("Останавливаю..."));
  if (OnCancel) OnCancel();
}

bool TProgressForm::FormCloseQuery() {
  if (finished_) return true;
  btnActionClick();
  // Refuses the close even though the cancel was sent: the job is still stopping, and its end is
  // reported through Finish.
  return false;
}

void TProgressForm::closeEvent(QCloseEvent* event) {
  if (FormCloseQuery())
    QDialog::closeEvent(event);
  else
    event->ignore();
}

// Esc must not slip past the close rule.
void TProgressForm::reject() {
  if (FormCloseQuery()) QDialog::reject();
}
