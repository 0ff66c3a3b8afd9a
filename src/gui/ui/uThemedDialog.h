// The themed message dialog used for every question and error: a word-wrapped message over
// a centred row of themed buttons, sized from the text. Created and freed by ThemedMessageDialog.
#pragma once

#include <QDialog>
#include <QStringList>
#include <vector>

class QLabel;
class TThemedButton;

enum class TMsgKind { Information, Warning, Error, Confirmation };

class TThemedDialog : public QDialog {
 public:
  TThemedDialog(QWidget* owner, const QString& title, const QString& message,
                const QStringList& buttons, int cancel_index,
                TMsgKind kind = TMsgKind::Information);

  // The index of the pressed button, or -1 when the dialog was closed otherwise.
  int Result() const { return answer_; }
  int Run();
  QLabel* MessageLabel() const { return label_; }
  const std::vector<TThemedButton*>& Buttons() const { return buttons_; }
  TMsgKind Kind() const { return kind_; }

 protected:
  void reject() override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Layout(const QStringList& captions, int cancel_index);

  QLabel* label_ = nullptr;
  std::vector<TThemedButton*> buttons_;
  TMsgKind kind_;
  int answer_ = -1;
  int cancel_index_ = -1;
  bool closing_ = false;  // the close box is being handled: no answer
};

// (title, message, button captions, cancel index) -> pressed button index, or -1.
int ThemedMessageDialog(QWidget* owner, const QString& title, const QString& message,
                        const QStringList& buttons, int cancel_index,
                        TMsgKind kind = TMsgKind::Information);
