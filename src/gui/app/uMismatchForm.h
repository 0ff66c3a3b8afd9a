// The window that explains how a file placed on the timeline differs from the project's
// master parameters, row by row with the consequence, and lets the user normalise it, add it
// unchanged or cancel. Built, shown modally and freed by AskMismatch.
#pragma once

#include <QDialog>
#include <string>

#include "media/uMediaProbe.h"

class QLabel;
class QTableWidget;
class TPanel;
class TThemedButton;

class TMismatchForm : public QDialog {
 public:
  explicit TMismatchForm(QWidget* owner);

  void Fill(const std::string& file_path, const TMismatches& mismatches);
  // 0 cancel, 1 add unchanged, 2 normalise.
  int Choice() const { return choice_; }

  TPanel* pnlTop;
  QLabel* lblHead;
  QTableWidget* grid;
  TPanel* pnlBottom;
  QLabel* lblTail;
  TThemedButton* btnNormalize;
  TThemedButton* btnAsIs;
  TThemedButton* btnCancel;

 private:
  void Choose(int choice, bool ok);

  int choice_ = 0;
};

// Returns 1 at once for an empty list; otherwise shows the window and returns its choice.
int AskMismatch(QWidget* owner, const std::string& file_path, const TMismatches& mismatches);
