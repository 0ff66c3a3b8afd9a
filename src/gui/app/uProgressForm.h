// The modal window shown while a long job runs on a worker: a stage line, a bar, the job's
// log and one button that first cancels and, once the job has ended, closes. Created, fed,
// finished and freed by the caller; GUI thread only.
#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class TLogView;
class TPanel;
class TThemedButton;
class TThemedProgress;

class TProgressForm : public QDialog {
 public:
  explicit TProgressForm(QWidget* owner);

  void SetStage(const QString& text);
  // The fraction is limited to 0..1 and shown on a 0..10000 bar.
  void SetProgress(double fraction);
  void AddLine(const QString& text);
  void Finish(bool success, const QString& text);

  bool Finished() const { return finished_; }
  bool CancelRequested() const { return cancel_requested_; }
  // Set by the caller before showing; asks the caller's worker to stop.
  std::function<void()> OnCancel;

  TPanel* pnlTop;
  QLabel* lblStage;
  TThemedProgress* pbBar;
  TThemedButton* btnAction;
  TLogView* memoLog;

  void btnActionClick();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  void showEvent(QShowEvent* event) override;

 private:
  void FormCreate();
  bool FormCloseQuery();

  bool finished_ = false;
  bool cancel_requested_ = false;
};
