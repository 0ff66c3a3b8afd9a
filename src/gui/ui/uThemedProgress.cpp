/*
 * Draws a flat horizontal bar filled in proportion to where the position lies in its range. Both
 * setters keep the position inside the range and request a repaint, and painting only reads that
 * state.
 */
#include "ui/uThemedProgress.h"

#include <QPainter>
#include <cmath>

#include "ui/uTheme.h"

TThemedProgress::TThemedProgress(QWidget* parent) : QWidget(parent) {
  // Qt no longer clears the background, so paintEvent has to cover the whole rectangle itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TThemedProgress::SetRange(int min, int max) {
  min_ = min;
  max_ = qMax(min, max);
  SetPosition(position_);
  update();
}

void TThemedProgress::SetPosition(int position) {
  int clamped = qBound(min_, position, max_);
  if (clamped == position_) return;
  position_ = clamped;
  update();
}

void TThemedProgress::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), clThemeTrough);
  double span = max_ - min_;
  double fraction = span > 0 ? (position_ - min_) / span : 0.0;
  QRect inner = rect().adjusted(1, 1, -1, -1);
  int filled = static_cast<int>(std::lround(inner.width() * fraction));
  if (filled > 0)
    painter.fillRect(QRect(inner.left(), inner.top(), filled, inner.height()), clThemeAccent);
  painter.setPen(clThemeBorder);
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
