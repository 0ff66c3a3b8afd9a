/*
 * Draws a push button by itself and leaves the click behaviour to QPushButton. The setters for
 * icon, toggle and arrow store a state and ask for a repaint; paintEvent combines it with the
 * mouse state into fill, border and ink, then draws either the arrow or the icon and caption.
 * PaintThemedIcon picks the glyph, whose partly fixed offsets suit a box of about 16 by 16 pixels.
 */
#include "ui/uThemedButton.h"

#include <QPainter>
#include <QPainterPath>
#include <QShortcut>

#include "ui/uTheme.h"

TThemedButton::TThemedButton(QWidget* parent, const QString& caption)
    : QPushButton(caption, parent) {
  setFocusPolicy(Qt::NoFocus);
  // Makes Qt repaint when the mouse enters or leaves, which the underMouse() test in paintEvent
  // relies on.
  setAttribute(Qt::WA_Hover);
  // Push buttons in a QDialog are auto-default otherwise; this leaves Enter to the button set as
  // default explicitly.
  setAutoDefault(false);
  setCursor(Qt::ArrowCursor);
}

void TThemedButton::SetIcon(TThemedIcon icon) {
  icon_ = icon;
  update();
}

void TThemedButton::SetDown(bool down) {
  if (down_ == down) return;
  down_ = down;
  update();
}

void TThemedButton::SetArrow(bool arrow) {
  arrow_ = arrow;
  update();
}

// The shortcut's existence is the state that Cancel() reports. Use it for one button per window:
// two enabled Esc shortcuts there are ambiguous to Qt, and activated is then not emitted.
void TThemedButton::SetCancel(bool cancel) {
  if (cancel == Cancel()) return;
  if (!cancel) {
    delete cancel_;
    cancel_ = nullptr;
    return;
  }
  cancel_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  cancel_->setContext(Qt::WindowShortcut);
  connect(cancel_, &QShortcut::activated, this, [this] {
    if (isEnabled()) click();
  });
}

// The 20 extra pixels are the 16-pixel glyph and the 4-pixel gap that paintEvent leaves after it.
// A 60-pixel caption gives 92, or 112 with an icon.
QSize TThemedButton::sizeHint() const {
  int width = fontMetrics().horizontalAdvance(text()) + 32;
  if (icon_ != tiNone) width += 20;
  return QSize(qMax(width, 28), 28);
}

void TThemedButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  bool enabled = isEnabled();
  bool pressed = isDown() && enabled;
  bool hover = underMouse() && enabled;
  // A mouse press outranks the toggle look, which outranks hover. A disabled button that is down
  // keeps its toggle fill but loses the accent border.
  QColor fill = pressed ? clThemeSplitter
                : down_ ? clThemeHover
                : hover ? clThemeRaised
                        : clThemeTrough;
  QColor border = down_ && enabled         ? clThemeAccent
                  : (isDefault() || hover) ? clThemeDim
                                           : clThemeBorder;
  QColor ink = !enabled ? clThemeDim : (hover || down_ || pressed) ? clThemeWhite : clThemeText;
  // The half-pixel inset centres the one-pixel pen on pixel centres, so antialiasing does not
  // smear the border over two rows.
  QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(border, 1));
  painter.setBrush(fill);
  painter.drawRoundedRect(box, 3, 3);
  // The arrow variant ignores icon and caption. Like other content, it moves down one pixel while
  // pressed.
  if (arrow_) {
    QPointF c = box.center() + QPointF(0, pressed ? 1 : 0);
    QPainterPath path;
    path.moveTo(c.x() - 4, c.y() - 2);
    path.lineTo(c.x() + 4, c.y() - 2);
    path.lineTo(c.x(), c.y() + 3);
    path.closeSubpath();
    painter.fillPath(path, ink);
    return;
  }
  QRectF content = box.adjusted(4, 0, -4, 0).translated(0, pressed ? 1 : 0);
  if (icon_ != tiNone) {
    // Without a caption the glyph is centred; otherwise it stands at the left. There content
    // starts at 4.5, so the glyph spans 6.5 to 22.5 and the caption is centred in the space from
    // 26.5 on.
    QRectF glyph = text().isEmpty() ? QRectF(content.center() - QPointF(8, 8), QSizeF(16, 16))
                                    : QRectF(content.left() + 2, content.center().y() - 8, 16, 16);
    PaintThemedIcon(painter, icon_, glyph, ink);
    if (!text().isEmpty()) content.setLeft(glyph.right() + 4);
  }
  if (text().isEmpty()) return;
  painter.setPen(ink);
  painter.drawText(content, Qt::AlignCenter | Qt::TextSingleLine, text());
}

namespace {

void PaintSnap(QPainter& p, const QRectF& r, const QColor& color) {
  // A horseshoe magnet: two legs joined by an arc, with pale tips.
  QPen pen(color, 3.0, Qt::SolidLine, Qt::FlatCap);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  QRectF arc(r.left() + 2.5, r.top() + 5, r.width() - 5, r.height() - 6.5);
  // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock, so this
  // draws the lower half of the ellipse, whose ends meet the legs at mid.
  p.drawArc(arc, 180 * 16, 180 * 16);
  double mid = arc.center().y();
  p.drawLine(QPointF(arc.left(), r.top() + 4), QPointF(arc.left(), mid));
  p.drawLine(QPointF(arc.right(), r.top() + 4), QPointF(arc.right(), mid));
  // The tips use the accent colour whatever ink is passed; flat caps let them meet the legs at top
  // + 4 without overlap.
  p.setPen(QPen(clThemeAccent, 3.0, Qt::SolidLine, Qt::FlatCap));
  p.drawLine(QPointF(arc.left(), r.top() + 1), QPointF(arc.left(), r.top() + 4));
  p.drawLine(QPointF(arc.right(), r.top() + 1), QPointF(arc.right(), r.top() + 4));
}

void PaintRipple(QPainter& p, const QRectF& r, const QColor& color) {
  // A clip pushed along: a bar with two chevrons to its right.
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawRect(QRectF(r.left() + 1, r.top() + 3, 3, r.height() - 6));
  QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  for (double x : {r.left() + 7.0, r.left() + 11.5}) {
    QPolygonF chevron;
    chevron << QPointF(x, r.top() + 4) << QPointF(x + 4, r.center().y())
            << QPointF(x, r.bottom() - 4);
    p.drawPolyline(chevron);
  }
}

void PaintLog(QPainter& p, const QRectF& r, const QColor& color) {
  // A page of text lines.
  p.setPen(QPen(color, 1.2));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(r.left() + 2.5, r.top() + 1.5, r.width() - 5, r.height() - 3), 1.5, 1.5);
  for (int i = 0; i < 4; ++i) {
    double y = r.top() + 5 + i * 2.6;
    // The fourth line stops just past the centre, like the end of a paragraph.
    double right = i == 3 ? r.center().x() + 1 : r.right() - 5.5;
    p.drawLine(QPointF(r.left() + 5.5, y), QPointF(right, y));
  }
}

void PaintPlay(QPainter& p, const QRectF& r, const QColor& color) {
  // A triangle pointing right.
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  QPolygonF triangle;
  triangle << QPointF(r.left() + 4, r.top() + 2) << QPointF(r.right() - 2, r.center().y())
           << QPointF(r.left() + 4, r.bottom() - 2);
  p.drawPolygon(triangle);
}

void PaintPause(QPainter& p, const QRectF& r, const QColor& color) {
  // Two upright bars.
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  // In a 16-pixel box the bars span 3.5 to 7 and 9 to 12.5, leaving equal margins.
  p.drawRect(QRectF(r.left() + 3.5, r.top() + 2, 3.5, r.height() - 4));
  p.drawRect(QRectF(r.right() - 7, r.top() + 2, 3.5, r.height() - 4));
}

}  // namespace

void PaintThemedIcon(QPainter& painter, TThemedIcon icon, const QRectF& rect, const QColor& color) {
  // The glyph painters change pen and brush, so the caller's state is saved and restored.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  switch (icon) {
    case tiSnap:
      PaintSnap(painter, rect, color);
      break;
    case tiRipple:
      PaintRipple(painter, rect, color);
      break;
    case tiLog:
      PaintLog(painter, rect, color);
      break;
    case tiPlay:
      PaintPlay(painter, rect, color);
      break;
    case tiPause:
      PaintPause(painter, rect, color);
      break;
    case tiNone:
      break;
  }
  painter.restore();
}
