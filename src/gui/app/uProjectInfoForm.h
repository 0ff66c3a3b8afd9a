// "Сведения о проекте": the master parameters, one row per pool item with its parameters
// and what happens to it at assembly, and ffprobe's full answer for the selected file (asked
// on a worker, so the window keeps painting). Built, shown modally and freed by
// ShowProjectInfo.
#pragma once

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QTableWidget;
class TLogView;
class TPanel;
class TProject;
class TRawProbeThread;
class TThemedButton;

class TProjectInfoForm : public QDialog {
 public:
  explicit TProjectInfoForm(QWidget* owner);
  ~TProjectInfoForm() override;

  void Fill(const TProject& project, char decimal_separator = '.');
  void btnRawClick();
  // A raw answer is being asked for.
  bool Asking() const { return raw_ != nullptr; }

  TPanel* pnlTop;
  QLabel* lblMaster;
  QTableWidget* grid;
  TLogView* memoRaw;
  TPanel* pnlBottom;
  TThemedButton* btnRaw;
  TThemedButton* btnClose;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void RawEnded();

  std::vector<std::string> effective_paths_;  // per grid row
  std::unique_ptr<TRawProbeThread> raw_;
};

void ShowProjectInfo(QWidget* owner, const TProject& project);
