// The themed progress bar: a dark trough with a border and the filled part in the accent
// colour. Owned by its parent widget.
#pragma once

#include <QWidget>

class TThemedProgress : public QWidget {
 public:
  explicit TThemedProgress(QWidget* parent = nullptr);

  void SetRange(int min, int max);
  void SetPosition(int position);  // clamped into the range
  int Min() const { return min_; }
  int Max() const { return max_; }
  int Position() const { return position_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int min_ = 0;
  int max_ = 100;
  int position_ = 0;
};
