#include "ui/uSplitterBar.h"

#include <QMouseEvent>
#include <QPainter>

#include "ui/uTheme.h"

TSplitterBar::TSplitterBar(QWidget* parent, QWidget* target, int thickness)
    : QWidget(parent), target_(target) {
  setFixedHeight(thickness);
  setCursor(Qt::SizeVerCursor);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TSplitterBar::SetLimits(int min_height, int min_rest) {
  min_height_ = min_height;
  min_rest_ = min_rest;
}

void TSplitterBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), clThemeSplitter);
}

void TSplitterBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragging_ = true;
  press_y_ = event->globalPosition().toPoint().y();
  press_height_ = target_->height();
}

void TSplitterBar::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return;
  int wanted = press_height_ + event->globalPosition().toPoint().y() - press_y_;
  int room = parentWidget() ? parentWidget()->height() - height() - min_rest_ : wanted;
  target_->setFixedHeight(qMax(min_height_, qMin(wanted, qMax(min_height_, room))));
}

void TSplitterBar::mouseReleaseEvent(QMouseEvent*) { dragging_ = false; }
