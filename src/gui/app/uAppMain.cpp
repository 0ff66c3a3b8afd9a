#include "app/uAppMain.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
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

namespace {

bool translation_loaded = false;

// Qt's own texts (file dialogs, standard buttons, the menus of text fields) in Russian, as the
// rest of the program is, whatever language the desktop has.
void LoadQtTranslation(QApplication& app) {
  auto* translator = new QTranslator(&app);
  QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  translation_loaded = translator->load(QStringLiteral("qtbase_ru"), folder) &&
                       QCoreApplication::installTranslator(translator);
}

}  // namespace

bool QtTranslationLoaded() { return translation_loaded; }

void SetupApplication(QApplication& app) {
  QCoreApplication::setApplicationName(QStringLiteral("ruko"));
  LoadQtTranslation(app);
  app.setWindowIcon(AppIcon());
  // libmpv refuses any other numeric locale; all number text of ours is locale-free anyway.
  std::setlocale(LC_NUMERIC, "C");
  InitTheme();
  HookFormCreation();
}
