#include "app/uAppMain.h"

#include <QApplication>
#include <clocale>

#include "app/uAppIcon.h"
#include "ui/uTheme.h"

void PrepareGuiEnvironment() {
  // mpv draws into an X11 window id; under Wayland the editor runs on XWayland.
  QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  bool wayland_session =
      !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland";
  if (wayland_session && (platform.isEmpty() || platform.startsWith("wayland")))
    qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
      Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}

void SetupApplication(QApplication& app) {
  QCoreApplication::setApplicationName(QStringLiteral("ruko"));
  app.setWindowIcon(AppIcon());
  // libmpv refuses any other numeric locale; all number text of ours is locale-free anyway.
  std::setlocale(LC_NUMERIC, "C");
  InitTheme();
  HookFormCreation();
}
