// TTimelineControl: the mouse wheel, the keys and drops of pool items.
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QToolTip>
#include <QWheelEvent>
#include <cstdlib>

#include "timeline/uTimelineCtrl.h"

namespace {

// One notch of a mouse wheel, in eighths of a degree.
constexpr int kWheelNotch = 120;

}  // namespace

void TTimelineControl::wheelEvent(QWheelEvent* event) {
  event->accept();
  if (!project) return;
  int turn = event->angleDelta().y();
  // Some platforms turn Shift+wheel into a horizontal turn.
  if (turn == 0) turn = event->angleDelta().x();
  // Touchpads send small turns: they act once a whole notch has gathered.
  wheel_rest_ += turn;
  int notches = wheel_rest_ / kWheelNotch;
  if (notches == 0) return;
  wheel_rest_ -= notches * kWheelNotch;
  bool up = notches > 0;
  Qt::KeyboardModifiers modifiers = event->modifiers();
  int x = event->position().toPoint().x();
  for (int i = 0; i < std::abs(notches); ++i) {
    if (modifiers & Qt::ControlModifier) {
      ZoomAt(up ? 1.25 : 0.8, x);
    } else if (modifiers & Qt::ShiftModifier) {
      double third = VisibleWidth() / 3.0 / PixelsPerSecond;
      ScrollTime += up ? -third : third;
      ClampScroll();
    } else {
      VScroll += up ? -TrackHeight : TrackHeight;
      ClampVScroll();
    }
  }
  update();
}

void TTimelineControl::keyPressEvent(QKeyEvent* event) {
  if (!project) {
    QWidget::keyPressEvent(event);
    return;
  }
  Qt::KeyboardModifiers modifiers = event->modifiers();
  bool shift = modifiers & Qt::ShiftModifier;
  bool ctrl = modifiers & Qt::ControlModifier;
  bool alt = modifiers & Qt::AltModifier;
  int key = event->key();
  if (shift && !ctrl && key == Qt::Key_Up) {
    SetWaveGain(WaveGain * 1.5);
  } else if (shift && !ctrl && key == Qt::Key_Down) {
    SetWaveGain(WaveGain / 1.5);
  } else if (key == Qt::Key_Home && !ctrl && !alt) {
    GoToFirstFrame();
  } else if (key == Qt::Key_End && !ctrl && !alt) {
    GoToLastFrame();
  } else if (key == Qt::Key_Delete) {
    DeleteSelected();
  } else if (ctrl && key == Qt::Key_A) {
    SelectAll();
  } else if (ctrl && key == Qt::Key_G) {
    ToggleGroup();
  } else {
    QWidget::keyPressEvent(event);
    return;
  }
  event->accept();
}

QString TTimelineControl::ToolTipAt(int x, int y) const {
  if (!project) return QString();
  THeaderHit header = HeaderHit(x, y);
  if (header.zone == THeaderZone::Mute)
    return QString::fromUtf8("М — выключить звук или картинку этой дорожки.");
  if (header.zone == THeaderZone::Solo)
    return QString::fromUtf8("С — соло: слышны только дорожки с включённым С.");
  TClipHit hit = ClipAtPoint(x, y);
  if (!hit.clip || EdgeAt(x, *hit.clip) == 0) return QString();
  QString text = QString::fromUtf8("Тяните край, чтобы подрезать клип.");
  if (CollectTrimParts(*project, hit.clip, EdgeAt(x, *hit.clip) < 0).size() > 1)
    text += QString::fromUtf8(
        "\nСвязанный край (картинка со звуком) подрезается вместе.\nAlt — подрезать только эту "
        "дорожку (J- и L-подрезка).");
  return text;
}

bool TTimelineControl::event(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QWidget::event(event);
  auto* help = static_cast<QHelpEvent*>(event);
  if (StripToolTip(help)) return true;
  QString text = ToolTipAt(help->pos().x(), help->pos().y());
  if (text.isEmpty()) {
    QToolTip::hideText();
    event->ignore();
  } else {
    QToolTip::showText(help->globalPos(), text, this);
  }
  return true;
}

bool TTimelineControl::AcceptsDrop(const QDropEvent* event) const {
  // Files from outside are left to the main window, which adds them to the pool first.
  if (!project || !OnMediaDrop || event->mimeData()->hasUrls()) return false;
  QPoint point = event->position().toPoint();
  return point.x() >= HeaderWidth && point.y() >= RulerHeight;
}

void TTimelineControl::dragEnterEvent(QDragEnterEvent* event) {
  // Accepted for the whole control, so that move events keep coming while the pointer is over
  // the header or the ruler; the move events decide where a drop is allowed.
  if (project && OnMediaDrop && !event->mimeData()->hasUrls())
    event->acceptProposedAction();
  else
    event->ignore();
}

void TTimelineControl::dragMoveEvent(QDragMoveEvent* event) {
  if (AcceptsDrop(event))
    event->acceptProposedAction();
  else
    event->ignore();
}

void TTimelineControl::dropEvent(QDropEvent* event) {
  if (!AcceptsDrop(event)) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  QPoint point = event->position().toPoint();
  OnMediaDrop(this, event->source(), TrackAt(point.y()), TimeAtColumn(point.x()));
}
