// The dependencies window: the manifest's packages with their state and where each was
// found, the distribution's package command for what is missing (with a button that copies
// it), and for users without administrator rights a download of the selected package into
// their own folder (TDepDownloadThread) or the install of a file picked from disk. Shown
// modally by the main window (ShowDepsDialog); owns its download thread. GUI thread only.
#pragma once

#include <QDialog>
#include <memory>

#include "app/uMessageBox.h"
#include "deps/uDeps.h"

class QLabel;
class QTableWidget;
class TDepDownloadThread;
class TPanel;
class TThemedButton;

class TDepsForm : public QDialog {
 public:
  explicit TDepsForm(QWidget* owner);
  ~TDepsForm() override;

  void Refresh();
  void gridSelection();
  void btnDownloadClick();
  void btnPickClick();
  void btnRefreshClick();
  void btnCopyCommandClick();
  bool Downloading() const { return thread_ != nullptr; }
  // Something was installed while the window was open.
  bool Installed() const { return installed_; }
  const TDepPackages& Packages() const { return packages_; }

  QLabel* lblHead;
  QTableWidget* grid;
  QLabel* lblComment;
  QLabel* lblSystem;
  TThemedButton* btnCopyCommand;
  QLabel* lblProgress;
  TPanel* pnlBottom;
  TThemedButton* btnDownload;
  TThemedButton* btnPick;
  TThemedButton* btnRefresh;
  TThemedButton* btnClose;
  TFileDialogSpec OpenDepDialog;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildControls();
  int SelectedPackage() const;
  void SetBusy(bool busy);
  void UpdateDownloadButton();
  void Install(int index, const std::string& file);
  void ThreadProgress(TDepDownloadThread& thread);
  void ThreadEnded();
  bool FormCloseQuery();
  void ShowProgress(const QString& text);

  TDepPackages packages_;
  std::unique_ptr<TDepDownloadThread> thread_;  // the running download; none when idle
  int download_index_ = -1;                     // the package being downloaded
  std::string download_folder_;                 // the running download's private folder
  QString system_command_;
  bool installed_ = false;
};

void ShowDepsDialog(QWidget* owner);
