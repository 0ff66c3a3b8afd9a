// A thin splitter bar under a top-aligned panel: dragging it changes that panel's height
// within limits, as a top-aligned splitter does. Owned by its parent.
#pragma once

#include <QWidget>

class TSplitterBar : public QWidget {
 public:
  // target: the panel above whose height the bar controls (fixed-height panel).
  TSplitterBar(QWidget* parent, QWidget* target, int thickness = 6);
  void SetLimits(int min_height, int min_rest);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QWidget* target_;  // not owned
  int min_height_ = 60;
  int min_rest_ = 60;
  int press_y_ = 0;
  int press_height_ = 0;
  bool dragging_ = false;
};
