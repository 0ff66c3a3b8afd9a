// The one way the editor asks the user something modally: message boxes and file dialogs go
// through replaceable handlers, so tests can answer them. Process-wide; GUI thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "ui/uThemedDialog.h"

class QWidget;

// (owner, caption, text, kind, buttons, cancel index) -> pressed button index, or -1.
using TMessageBoxFn =
    std::function<int(QWidget* owner, const QString& caption, const QString& text, TMsgKind kind,
                      const QStringList& buttons, int cancel_index)>;

// Installs a handler; an empty one restores the themed dialog.
void SetMessageBoxHandler(TMessageBoxFn handler);
int ShowMessageBox(QWidget* owner, const QString& caption, const QString& text, TMsgKind kind,
                   const QStringList& buttons, int cancel_index);

// The boxes the windows use, all captioned "ruko".
void ErrorBox(QWidget* owner, const QString& text);
void InformationBox(QWidget* owner, const QString& text);
void WarningBox(QWidget* owner, const QString& text);
// Yes, No, Cancel: 0, 1, 2; closing gives -1.
int ConfirmYesNoCancel(QWidget* owner, const QString& text);

// A file dialog's settings; initial_dir is updated by the callers from the settings.
struct TFileDialogSpec {
  QString title;
  QString filter;          // Qt form: "Проект ruko (*.ruko);;Все файлы (*)"
  QString default_suffix;  // without the dot
  QString initial_dir;
  bool save = false;  // save dialogs ask before overwriting; open dialogs need existing files
  bool multiple = false;
  bool folder = false;  // choose an existing folder instead of files
};

// (owner, spec) -> chosen paths; empty when cancelled.
using TFileDialogFn = std::function<QStringList(QWidget* owner, const TFileDialogSpec& spec)>;
void SetFileDialogHandler(TFileDialogFn handler);
QStringList RunFileDialog(QWidget* owner, const TFileDialogSpec& spec);
