// A private home for each main-window test: settings, state and program folders in a
// temporary folder, and scripted answers for every message box and file dialog.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <memory>

#include "app/uMainForm.h"
#include "app/uMessageBox.h"
#include "app/uQtDispatcher.h"
#include "base/uAppTypes.h"
#include "gui/GuiTestApp.h"
#include "model/uSettings.h"
#include "platform/uPaths.h"
#include "support/TempDir.h"

struct TAskedBox {
  QString caption;
  QString text;
  TMsgKind kind;
  QStringList buttons;
  int cancel_index;
};

class MainFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GuiTestApp();
    // Workers hand over to the event loop, as in the editor.
    dispatcher = std::make_unique<TQtGuiDispatcher>();
    InstallGuiDispatcher(dispatcher.get());
    home = std::make_unique<TempDir>("ruko-gui");
    setenv("XDG_CONFIG_HOME", (home->Path() + "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (home->Path() + "state").c_str(), 1);
    ForceDirectories(home->Path() + "prog");
    SetProgramFolderOverride(home->Path() + "prog/");
    SetMessageBoxHandler([this](QWidget*, const QString& caption, const QString& text,
                                TMsgKind kind, const QStringList& buttons, int cancel_index) {
      boxes.push_back({caption, text, kind, buttons, cancel_index});
      if (answers.empty()) return -1;
      int answer = answers.front();
      answers.pop_front();
      return answer;
    });
    SetFileDialogHandler([this](QWidget*, const TFileDialogSpec& spec) {
      dialogs.push_back(spec);
      if (chosen_files.empty()) return QStringList();
      QString file = chosen_files.front();
      chosen_files.pop_front();
      return file.isEmpty() ? QStringList() : QStringList{file};
    });
  }

  void TearDown() override {
    form.reset();
    SetMessageBoxHandler({});
    SetFileDialogHandler({});
    SetProgramFolderOverride("");
    InstallGuiDispatcher(nullptr);
    dispatcher.reset();
  }

  // Creates and shows the window with the given command line.
  TMainForm& Start(const QStringList& command_line = {}) {
    form = std::make_unique<TMainForm>();
    form->SetCommandLine(command_line);
    form->show();
    // libmpv is loaded off the GUI thread; the rest of the first show follows it.
    EXPECT_TRUE(PumpUntil([this] { return form->PreviewCheckDone(); }));
    return *form;
  }

  // Closes and frees the window as the program does at exit.
  void Stop() { form.reset(); }

  TSettings SavedSettings() const {
    TSettings settings;
    settings.Load();
    return settings;
  }

  std::string ReadText(const std::string& path) const {
    std::string text, error;
    if (!ReadFileText(path, text, error)) return {};
    return text;
  }

  std::unique_ptr<TQtGuiDispatcher> dispatcher;
  std::unique_ptr<TempDir> home;
  std::unique_ptr<TMainForm> form;
  std::vector<TAskedBox> boxes;
  std::deque<int> answers;
  std::vector<TFileDialogSpec> dialogs;
  std::deque<QString> chosen_files;
};
