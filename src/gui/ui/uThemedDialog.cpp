/*
 * Shows a modal message with a row of buttons and returns the index of the chosen one, or -1 when
 * the window is closed without a choice. The constructor sets the text and Layout places
 * everything by hand in a fixed-size window. A click ends the dialog with its index plus one,
 * which Run turns back into the index.
 */
#include "ui/uThemedDialog.h"

#include <QCloseEvent>
#include <QLabel>

#include "ui/uTheme.h"
#include "ui/uThemedButton.h"

namespace {

constexpr int kLabelLeft = 20;
constexpr int kLabelTop = 18;
constexpr int kLabelWidth = 520;
constexpr int kButtonHeight = 30;
constexpr int kButtonGap = 10;

}  // namespace

TThemedDialog::TThemedDialog(QWidget* owner, const QString& title, const QString& message,
                             const QStringList& buttons, int cancel_index, TMsgKind kind)
    : QDialog(owner), kind_(kind) {
  setObjectName(QStringLiteral("ThemedDialog"));
  setWindowTitle(title);
  // setWindowFlags replaces the whole set, so Qt::Dialog has to be named again to keep this a
  // separate window.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  QPalette p = palette();
  p.setColor(QPalette::Window, clThemeForm);
  p.setColor(QPalette::WindowText, clThemeText);
  setPalette(p);
  setAutoFillBackground(true);
  label_ = new QLabel(this);
  label_->setObjectName(QStringLiteral("lblMessage"));
  label_->setWordWrap(true);
  label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // QLabel would otherwise guess the format and could render a message containing tags as rich
  // text.
  label_->setTextFormat(Qt::PlainText);
  QString text = message;
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  label_->setText(text);
  Layout(buttons, cancel_index);
}

// The label's height follows the sizing rule and grows further when explicit line breaks
// or long words need more lines than the rule counts, so no text is ever cut off.
void TThemedDialog::Layout(const QStringList& captions, int cancel_index) {
  cancel_index_ = cancel_index;
  QFontMetrics metrics(label_->font());
  int line = metrics.height();
  int text_width = metrics.horizontalAdvance(label_->text());
  // With a 16-pixel line and 1100 pixels of text, 1100 / 520 + 1 gives 3 lines, so the height is
  // 48 + 8 = 56.
  int height = (text_width / kLabelWidth + 1) * line + line / 2;
  QRect wrapped = metrics.boundingRect(QRect(0, 0, kLabelWidth, 100000),
                                       Qt::TextWordWrap | Qt::AlignLeft, label_->text());
  height = qMax(height, wrapped.height() + line / 2);
  label_->setGeometry(kLabelLeft, kLabelTop, kLabelWidth, height);

  QFontMetrics button_metrics(font());
  std::vector<int> widths;
  int total = 0;
  for (const QString& caption : captions) {
    // Captions of 40 and 80 pixels give widths 90 and 112, a total of 212 with the gap, and a row
    // starting at (560 - 212) / 2 = 174.
    widths.push_back(qMax(90, button_metrics.horizontalAdvance(caption) + 32));
    total += widths.back();
  }
  if (!widths.empty()) total += kButtonGap * static_cast<int>(widths.size() - 1);
  int client_width = qMax(kLabelWidth + 40, total + 40);
  // The buttons start 48 pixels above the bottom edge, which leaves 36 of these 84 pixels between
  // label and buttons and 18 below them.
  int client_height = label_->geometry().bottom() + 1 + 84;
  int x = (client_width - total) / 2;
  for (int i = 0; i < captions.size(); ++i) {
    auto* button = new TThemedButton(this, captions[i]);
    button->setObjectName(QStringLiteral("btn%1").arg(i));
    button->setGeometry(x, client_height - 48, widths[i], kButtonHeight);
    x += widths[i] + kButtonGap;
    if (i == 0) button->setDefault(true);
    if (i == cancel_index) button->SetCancel(true);
    connect(button, &QPushButton::clicked, this, [this, i] {
      answer_ = i;
      // Offset by one because 0 is QDialog::Rejected, the code for no answer.
      done(i + 1);
    });
    buttons_.push_back(button);
  }
  setFixedSize(client_width, client_height);
}

// Esc answers with the cancel button; closing the window answers nothing (-1).
void TThemedDialog::reject() {
  // QDialog::closeEvent also calls reject(), and closing_ tells that case from Esc. The click ends
  // in done(), not here, so there is no recursion.
  if (!closing_ && cancel_index_ >= 0 && cancel_index_ < static_cast<int>(buttons_.size())) {
    buttons_[cancel_index_]->click();
    return;
  }
  QDialog::reject();
}

void TThemedDialog::closeEvent(QCloseEvent* event) {
  closing_ = true;
  QDialog::closeEvent(event);
  closing_ = false;
}

// Blocks until the dialog ends; exec's 0 becomes -1, and 3 becomes index 2.
int TThemedDialog::Run() {
  answer_ = -1;
  int modal = exec();
  int result = modal - 1;
  return result >= 0 && result < static_cast<int>(buttons_.size()) ? result : -1;
}

int ThemedMessageDialog(QWidget* owner, const QString& title, const QString& message,
                        const QStringList& buttons, int cancel_index, TMsgKind kind) {
  TThemedDialog dialog(owner, title, message, buttons, cancel_index, kind);
  return dialog.Run();
}
