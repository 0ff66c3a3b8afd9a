// Shared by the GUI test folders: one QApplication for the whole test program, themed as the
// editor is, and helpers that pump its event loop. Header-only; include it from tests only.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>

#include "app/uAppMain.h"

inline QApplication* GuiTestApp() {
  static int argc = 1;
  static char name[] = "ruko-test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    PrepareGuiEnvironment();
    auto* created = new QApplication(argc, argv);
    SetupApplication(*created);
    return created;
  }();
  return app;
}

// Runs the event loop until done() holds or limit_ms pass; true when done() held.
inline bool PumpUntil(const std::function<bool()>& done, int limit_ms = 10000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limit_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

inline void PumpFor(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
}
