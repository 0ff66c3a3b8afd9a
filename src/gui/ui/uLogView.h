// The log view: a read-only monospace text that appends one line at a time and keeps the
// newest line in sight; text can be selected and copied. Owned by its parent window.
#pragma once

#include <QPlainTextEdit>

class TLogView : public QPlainTextEdit {
 public:
  explicit TLogView(QWidget* parent = nullptr, int pixel_size = 11);

  void AddLine(const QString& line);
  int LineCount() const;
  QString LineAt(int index) const;

 private:
  static constexpr int kMaxLines = 50000;  // older lines scroll out of the view, not the file
};
