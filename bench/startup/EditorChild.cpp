// The editor's start-up exactly as main runs it, in a private home, reporting when the main
// window is on screen, then when the player is ready (libmpv is loaded after the window shows).
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ShownClock.h"
#include "app/uAppMain.h"
#include "app/uMainForm.h"
#include "app/uMessageBox.h"
#include "app/uQtDispatcher.h"
#include "base/uAppTypes.h"
#include "platform/uPaths.h"
#include "preview/uMpvPlayer.h"

int main(int argc, char** argv) {
  char home[] = "/tmp/ruko-bench-XXXXXX";
  if (!mkdtemp(home)) return 2;
  std::string folder = IncludeTrailingDelimiter(home);
  setenv("XDG_CONFIG_HOME", (folder + "config").c_str(), 1);
  setenv("XDG_STATE_HOME", (folder + "state").c_str(), 1);
  SetProgramFolderOverride(folder);
  // The dependency reminder would wait for an answer; the benchmark gives none.
  SetMessageBoxHandler([](QWidget*, const QString&, const QString&, TMsgKind, const QStringList&,
                          int) { return -1; });
  PrepareGuiEnvironment();
  QApplication app(argc, argv);
  SetupApplication(app);
  TQtGuiDispatcher dispatcher;
  InstallGuiDispatcher(&dispatcher);
  int code = 0;
  {
    TMainForm form;
    form.SetCommandLine({});
    form.show();
    ReportWhenExposed(form);
    while (!form.PreviewCheckDone())
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    ReportNow("ready");
    if (!form.Player()->Started()) {
      std::fprintf(stderr, "the player did not start\n");
      code = 1;
    }
  }
  InstallGuiDispatcher(nullptr);
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return code;
}
