/*
 * Fills its whole area with one colour; once the owner sets its own, theme colours are ignored.
 */
#include "ui/uPanel.h"

#include <QPaintEvent>
#include <QPainter>

#include "ui/uTheme.h"

TPanel::TPanel(QWidget* parent, const char* name) : QWidget(parent), color_(clThemePanel) {
  if (name) setObjectName(name);
  // Qt skips erasing the background, so paintEvent has to cover every exposed pixel.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPanel::SetOwnColor(const QColor& color) {
  own_color_ = true;
  color_ = color;
  update();
}

void TPanel::SetThemeColor(const QColor& color) {
  if (own_color_ || color == color_) return;
  color_ = color;
  update();
}

void TPanel::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(event->rect(), color_);
}
