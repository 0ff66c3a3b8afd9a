#include "app/uVideoPanel.h"

#include <QGuiApplication>
#include <QWidget>

TVideoPanelHost::TVideoPanelHost(QWidget* panel) : panel_(panel) {
  timer_.setInterval(25);
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    if (OnPoll) OnPoll();
  });
}

// Only the X11 (xcb) platform has window ids mpv can draw into.
TPanelHandle TVideoPanelHost::NativeWindowId(uint64_t& id) {
  id = 0;
  if (!panel_) return TPanelHandle::NotCreated;
  if (QGuiApplication::platformName() != QStringLiteral("xcb")) return TPanelHandle::Unsupported;
  // A native window of its own, without making the main window's other children native.
  panel_->setAttribute(Qt::WA_DontCreateNativeAncestors);
  panel_->setAttribute(Qt::WA_NativeWindow);
  id = static_cast<uint64_t>(panel_->winId());
  return id != 0 ? TPanelHandle::Ok : TPanelHandle::ZeroHandle;
}

void TVideoPanelHost::SetEventTimer(bool enabled) {
  if (enabled)
    timer_.start();
  else
    timer_.stop();
}
