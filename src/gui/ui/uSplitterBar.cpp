#include "ui/uSplitterBar.h"

#include <QEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "ui/uTheme.h"

TSplitterBar::TSplitterBar(QWidget* parent, QWidget* target, int thickness, TSide side)
    : QWidget(parent), target_(target), side_(side) {
  if (side_ == TSide::Above) {
    setFixedHeight(thickness);
    setCursor(Qt::SizeVerCursor);
    wanted_ = target_->height();
  } else {
    setFixedWidth(thickness);
    setCursor(Qt::SizeHorCursor);
    wanted_ = target_->width();
  }
  setAttribute(Qt::WA_OpaquePaintEvent);
  if (parent) parent->installEventFilter(this);
}

void TSplitterBar::SetLimits(int min_size, int min_rest) {
  min_size_ = min_size;
  min_rest_ = min_rest;
  Fit();
}

void TSplitterBar::SetWanted(int size) {
  wanted_ = std::max(min_size_, size);
  Fit();
}

int TSplitterBar::Room() const {
  QWidget* parent = parentWidget();
  if (!parent) return wanted_;
  int whole = side_ == TSide::Above ? parent->height() - height() : parent->width() - width();
  return whole - min_rest_;
}

// The panel may shrink to its minimum (so the window's own minimum stays small) and grows up
// to the shown size; its owner gives it the larger stretch, so it takes that size first.
void TSplitterBar::Show(int size) {
  size = std::max(min_size_, std::min(size, std::max(min_size_, Room())));
  if (side_ == TSide::Above) {
    target_->setMinimumHeight(std::min(min_size_, size));
    target_->setMaximumHeight(size);
  } else {
    target_->setMinimumWidth(std::min(min_size_, size));
    target_->setMaximumWidth(size);
  }
  // At once, as a fixed size would be, not at the next pass of the event loop.
  if (QWidget* parent = parentWidget(); parent && parent->layout()) parent->layout()->activate();
}

void TSplitterBar::Fit() { Show(wanted_); }

bool TSplitterBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) Fit();
  return QWidget::eventFilter(watched, event);
}

void TSplitterBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), clThemeSplitter);
}

int TSplitterBar::Along(const QPoint& global) const {
  return side_ == TSide::Above ? global.y() : global.x();
}

void TSplitterBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragging_ = true;
  press_at_ = Along(event->globalPosition().toPoint());
  press_size_ = side_ == TSide::Above ? target_->height() : target_->width();
}

void TSplitterBar::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return;
  int asked = press_size_ + Along(event->globalPosition().toPoint()) - press_at_;
  wanted_ = std::max(min_size_, std::min(asked, std::max(min_size_, Room())));
  Fit();
}

void TSplitterBar::mouseReleaseEvent(QMouseEvent*) { dragging_ = false; }
