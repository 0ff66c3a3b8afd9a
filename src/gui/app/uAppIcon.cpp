#include "app/uAppIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "ui/uTheme.h"

// An accent tile with two clip bars joined at a cut, and a play mark.
QIcon AppIcon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(clThemeAccent);
  p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
  p.setBrush(clThemeForm);
  p.drawRoundedRect(QRectF(5, 19, 10, 7), 1.5, 1.5);
  p.drawRoundedRect(QRectF(17, 19, 10, 7), 1.5, 1.5);
  QPainterPath play;
  play.moveTo(12, 5);
  play.lineTo(22, 10.5);
  play.lineTo(12, 16);
  play.closeSubpath();
  p.fillPath(play, clThemeWhite);
  p.end();
  return QIcon(pixmap);
}
