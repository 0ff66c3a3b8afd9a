/*
 * Draws a source frame fitted into the widget and turns mouse drags into areas in source pixels.
 * Scale and Origin define the mapping: painting and hit tests go to widget pixels through
 * AreaRect, while drags go back by dividing by Scale. A drag does not change area_ itself; it
 * reports through OnAreaDragged, and the marking moves when SetArea is called.
 */
#include "app/uCropSourceView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "ui/uTheme.h"

namespace {

constexpr double kCornerGrab = 12;   // pixels around the bottom-right corner that resize
constexpr double kMinAreaSide = 16;  // source pixels
constexpr int kMargin = 8;

}  // namespace

TCropSourceView::TCropSourceView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("pbSource"));
  // Without tracking, Qt sends moves only while a button is held, and the cursor could not change
  // on hover.
  setMouseTracking(true);
}

void TCropSourceView::SetSource(const QImage& frame, int source_width, int source_height) {
  frame_ = frame;
  sw_ = source_width;
  sh_ = source_height;
  update();
}

void TCropSourceView::SetArea(const TSourceArea& area) {
  area_ = area;
  update();
}

// The smaller ratio fits both sides. A 1600x900 source in a 416x316 widget gives min(400/1600,
// 300/900) = 0.25, with its origin at (8, 45.5). An unknown source size or a widget no larger than
// its margins gives 0, which stops painting and presses.
double TCropSourceView::Scale() const {
  if (sw_ <= 0 || sh_ <= 0) return 0;
  double fx = (width() - 2.0 * kMargin) / sw_;
  double fy = (height() - 2.0 * kMargin) / sh_;
  return std::max(0.0, std::min(fx, fy));
}

QPointF TCropSourceView::Origin() const {
  double s = Scale();
  return {(width() - sw_ * s) / 2.0, (height() - sh_ * s) / 2.0};
}

QRectF TCropSourceView::AreaRect() const {
  double s = Scale();
  QPointF o = Origin();
  return {o.x() + area_.x * s, o.y() + area_.y * s, area_.w * s, area_.h * s};
}

void TCropSourceView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(0x18, 0x18, 0x18));
  double s = Scale();
  if (s <= 0) return;
  QRectF source(Origin(), QSizeF(sw_ * s, sh_ * s));
  if (!frame_.isNull())
    painter.drawImage(source, frame_);
  else
    painter.fillRect(source, Qt::black);
  QRectF area = AreaRect();
  // Dim what the transform cuts away, then outline what stays.
  QPainterPath outside;
  outside.addRect(source);
  QPainterPath inside;
  inside.addRect(area);
  painter.fillPath(outside.subtracted(inside), QColor(0, 0, 0, 150));
  painter.setPen(QPen(clThemeAccent, 2));
  painter.drawRect(area);
  QRectF corner(area.bottomRight() - QPointF(6, 6), QSizeF(12, 12));
  painter.fillRect(corner, clThemeAccent);
}

void TCropSourceView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || Scale() <= 0) return;
  QPointF at = event->position();
  QRectF area = AreaRect();
  QPointF corner = area.bottomRight();
  // The corner is tested before the inside, because its grab square overlaps the area and would
  // otherwise start a move.
  if (std::abs(at.x() - corner.x()) <= kCornerGrab && std::abs(at.y() - corner.y()) <= kCornerGrab)
    drag_ = TDrag::Resize;
  else if (area.contains(at))
    drag_ = TDrag::Move;
  else
    return;
  press_ = at;
  press_area_ = area_;
}

void TCropSourceView::mouseMoveEvent(QMouseEvent* event) {
  QPointF at = event->position();
  if (drag_ == TDrag::None) {
    QPointF corner = AreaRect().bottomRight();
    bool on_corner = std::abs(at.x() - corner.x()) <= kCornerGrab &&
                     std::abs(at.y() - corner.y()) <= kCornerGrab;
    setCursor(on_corner                 ? Qt::SizeFDiagCursor
              : AreaRect().contains(at) ? Qt::SizeAllCursor
                                        : Qt::ArrowCursor);
    return;
  }
  double s = Scale();
  double dx = (at.x() - press_.x()) / s, dy = (at.y() - press_.y()) / s;
  // Each step starts from the area at the press, so clamping at an edge does not build up an
  // offset. At scale 0.25, a drag of 10 pixels is 40 source pixels.
  TSourceArea next = press_area_;
  if (drag_ == TDrag::Move) {
    // An area 400 wide in a 1600 source keeps x within 0 to 1200. The inner max keeps the upper
    // bound from falling below the lower one, which std::clamp requires.
    next.x = std::clamp(press_area_.x + dx, 0.0, std::max(0.0, sw_ - press_area_.w));
    next.y = std::clamp(press_area_.y + dy, 0.0, std::max(0.0, sh_ - press_area_.h));
  } else {
    // The top-left corner stays fixed and the size may reach the source edge, but the minimum side
    // wins when less room than that is left.
    next.w =
        std::clamp(press_area_.w + dx, kMinAreaSide, std::max(kMinAreaSide, sw_ - press_area_.x));
    next.h =
        std::clamp(press_area_.h + dy, kMinAreaSide, std::max(kMinAreaSide, sh_ - press_area_.y));
  }
  if (OnAreaDragged) OnAreaDragged(next, drag_ == TDrag::Resize);
}

void TCropSourceView::mouseReleaseEvent(QMouseEvent*) { drag_ = TDrag::None; }
