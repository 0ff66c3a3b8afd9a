// ruko: the editor. Sets up Qt and the theme, installs the GUI dispatcher for the workers,
// creates the main window and runs the event loop.
#include <QApplication>
#include <csignal>

#include "app/uAppMain.h"
#include "app/uMainForm.h"
#include "app/uQtDispatcher.h"
#include "tools/uWarmProcesses.h"

int main(int argc, char** argv) {
  // Over a file-size limit a save or an export must fail with its message, not kill the
  // editor with the project unsaved. Children start with the default handling again.
  std::signal(SIGXFSZ, SIG_IGN);
  PrepareGuiEnvironment();
  QApplication app(argc, argv);
  SetupApplication(app);
  TQtGuiDispatcher dispatcher;
  InstallGuiDispatcher(&dispatcher);
  // The ffmpeg children an assembly feeds its sound through are started ahead of the next
  // one, while the editor waits for the user.
  TWarmProcesses::Shared().SetEnabled(true);
  int code = 0;
  {
    TMainForm form;
    form.show();
    code = app.exec();
  }
  TWarmProcesses::Shared().SetEnabled(false);
  InstallGuiDispatcher(nullptr);
  return code;
}
