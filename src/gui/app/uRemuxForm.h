// The remux window: a queue of files, each moved into another container by stream copy on
// a TRemuxThread, with per-row states, a log and an overall bar. Created modally by the main
// window's "Перепаковка файлов..." command (ShowRemuxForm); owns its worker. GUI thread only.
#pragma once

#include <QDialog>
#include <QStringList>
#include <memory>

#include "app/uMessageBox.h"
#include "assembly/uRemuxQueue.h"

class QComboBox;
class QLabel;
class QTableWidget;
class TLogView;
class TPanel;
class TThemedButton;
class TThemedProgress;

class TRemuxForm : public QDialog {
 public:
  explicit TRemuxForm(QWidget* owner);
  ~TRemuxForm() override;

  // Queues existing files (others are skipped) with proposed targets.
  void AddFiles(const QStringList& paths);
  const TRemuxEntries& Entries() const { return entries_; }
  bool Running() const { return thread_ != nullptr; }

  void btnAddClick();
  void btnStartClick();
  void btnClearDoneClick();
  void btnClearAllClick();
  void cbTargetExtChange();

  TPanel* pnlTop;
  QLabel* lblHelp;
  QLabel* lblTarget;
  QComboBox* cbTargetExt;
  TThemedButton* btnAdd;
  QTableWidget* grid;
  TLogView* memoLog;
  TPanel* pnlBottom;
  TThemedProgress* pbBar;
  TThemedButton* btnStart;
  TThemedButton* btnClearDone;
  TThemedButton* btnClearAll;
  TThemedButton* btnClose;
  TFileDialogSpec OpenDialog;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BuildTop();
  void BuildBottom();
  bool FormCloseQuery();
  QString TargetExt() const;
  std::vector<std::string> TargetsExcept(int row) const;
  void FillRow(int row);
  void FillGrid();
  void gridValidateEntry(int row, int column);
  void StartQueue();
  void ThreadEntry(int index, const TRemuxEntry& entry);
  void ThreadEnded();
  void UpdateButtons();

  TRemuxEntries entries_;
  std::unique_ptr<TRemuxThread> thread_;  // the running queue; none when idle
  bool filling_ = false;                  // the grid is being filled by code, not edited
};

void ShowRemuxForm(QWidget* owner);
