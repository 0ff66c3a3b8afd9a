/*
 * Keeps one replaceable handler for message boxes and one for file dialogs, and sends each request
 * to the handler if one is installed, otherwise to the built-in dialog. The caption boxes and the
 * yes/no/cancel question are thin wrappers that end in ShowMessageBox, so one handler catches them
 * too.
 */
#include "app/uMessageBox.h"

#include <QFileDialog>

namespace {

// The static inside the function is returned by reference, so the setter and ShowMessageBox share
// one object. It starts empty, which means the themed dialog.
TMessageBoxFn& MessageHandler() {
  static TMessageBoxFn handler;
  return handler;
}

TFileDialogFn& FileHandler() {
  static TFileDialogFn handler;
  return handler;
}

const QString kCaption = QStringLiteral("ruko");

QStringList RunQtFileDialog(QWidget* owner, const TFileDialogSpec& spec) {
  QFileDialog dialog(owner, spec.title, spec.initial_dir, spec.filter);
  // Qt's own dialog, so it carries the theme like every other window.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(spec.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Save wins over multiple; AnyFile lets the user type a name that does not exist yet.
  dialog.setFileMode(spec.save       ? QFileDialog::AnyFile
                     : spec.multiple ? QFileDialog::ExistingFiles
                                     : QFileDialog::ExistingFile);
  // Comes after the file mode above because it must override it: with folder set, multiple no
  // longer matters.
  if (spec.folder) {
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
  }
  if (!spec.default_suffix.isEmpty()) dialog.setDefaultSuffix(spec.default_suffix);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

}  // namespace

void SetMessageBoxHandler(TMessageBoxFn handler) { MessageHandler() = std::move(handler); }

int ShowMessageBox(QWidget* owner, const QString& caption, const QString& text, TMsgKind kind,
                   const QStringList& buttons, int cancel_index) {
  if (MessageHandler()) return MessageHandler()(owner, caption, text, kind, buttons, cancel_index);
  return ThemedMessageDialog(owner, caption, text, buttons, cancel_index, kind);
}

void ErrorBox(QWidget* owner, const QString& text) {
  ShowMessageBox(owner, kCaption, text, TMsgKind::Error, {QStringLiteral("OK")}, 0);
}

void InformationBox(QWidget* owner, const QString& text) {
  ShowMessageBox(owner, kCaption, text, TMsgKind::Information, {QStringLiteral("OK")}, 0);
}

void WarningBox(QWidget* owner, const QString& text) {
  ShowMessageBox(owner, kCaption, text, TMsgKind::Warning, {QStringLiteral("OK")}, 0);
}

int ConfirmYesNoCancel(QWidget* owner, const QString& text) {
  // The order of the captions fixes the returned numbers, and 2 points at the third as the cancel
  // button; move them together.
  return ShowMessageBox(owner, kCaption, text, TMsgKind::Confirmation,
                        {QStringLiteral("Да"), QStringLiteral("Нет"), QStringLiteral("Отмена")}, 2);
}

void SetFileDialogHandler(TFileDialogFn handler) { FileHandler() = std::move(handler); }

QStringList RunFileDialog(QWidget* owner, const TFileDialogSpec& spec) {
  if (FileHandler()) return FileHandler()(owner, spec);
  return RunQtFileDialog(owner, spec);
}
