// A thin splitter bar beside a panel: dragging it changes the panel's height (panel above the
// bar) or width (panel left of it) within limits. The owner's layout gives the panel a large
// stretch, so it fills the size the bar allows. The size the user asked for is
// kept apart from the size shown: when the parent gets too small, the panel gives way so the
// rest keeps its minimum, and it grows back when there is room again. Owned by its parent.
#pragma once

#include <QWidget>
#include <functional>

class TSplitterBar : public QWidget {
 public:
  enum class TSide { Above, Left };  // where the target panel lies
  // target: the panel whose height (Above) or width (Left) the bar controls.
  TSplitterBar(QWidget* parent, QWidget* target, int thickness = 6, TSide side = TSide::Above);
  // The panel never gets smaller than min_size; the rest of the parent keeps min_rest.
  void SetLimits(int min_size, int min_rest);
  // The size asked for (from the settings or a drag); shown as far as the room allows.
  void SetWanted(int size);
  int Wanted() const { return wanted_; }
  // Shows the wanted size within the parent's present room.
  void Fit();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int Room() const;
  int Along(const QPoint& global) const;  // the coordinate the bar moves along
  void Show(int size);

  QWidget* target_;  // not owned
  TSide side_;
  int min_size_ = 60;
  int min_rest_ = 60;
  int wanted_ = 0;
  int press_at_ = 0;
  int press_size_ = 0;
  bool dragging_ = false;
};
