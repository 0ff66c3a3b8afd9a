// ruko: the editor. Sets up Qt and the theme, installs the GUI dispatcher for the workers,
// creates the main window and runs the event loop.
#include <QApplication>

#include "app/uAppMain.h"
#include "app/uMainForm.h"
#include "app/uQtDispatcher.h"

int main(int argc, char** argv) {
  PrepareGuiEnvironment();
  QApplication app(argc, argv);
  SetupApplication(app);
  TQtGuiDispatcher dispatcher;
  InstallGuiDispatcher(&dispatcher);
  int code = 0;
  {
    TMainForm form;
    form.show();
    code = app.exec();
  }
  InstallGuiDispatcher(nullptr);
  return code;
}
