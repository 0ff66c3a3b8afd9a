/*
 * Builds a modal window with a heading, a four-column table of differences and a row of buttons,
 * then turns the pressed button into a number. AskMismatch drives it: it constructs the form,
 * fills it, runs it and reads the choice. The constructor makes an empty table and fixed captions;
 * Fill adds the data and adapts the buttons to whether a difference is blocking.
 */
#include "app/uMismatchForm.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include "pool/uPoolTexts.h"
#include "ui/uPanel.h"
#include "ui/uTheme.h"
#include "ui/uThemedButton.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The flags leave out ItemIsEditable, so the cell is read-only by itself. The caller must hand the
// item to the table, which then owns it.
QTableWidgetItem* Cell(const std::string& text) {
  auto* cell = new QTableWidgetItem(Q(text));
  cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  return cell;
}

}  // namespace

TMismatchForm::TMismatchForm(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("MismatchForm"));
  setWindowTitle(QStringLiteral("Файл не совпадает с проектом"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setModal(true);
  resize(860, 470);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  pnlTop = new TPanel(this, "pnlTop");
  pnlTop->setFixedHeight(56);
  auto* top = new QVBoxLayout(pnlTop);
  top->setContentsMargins(12, 8, 12, 8);
  lblHead = new QLabel(pnlTop);
  lblHead->setObjectName(QStringLiteral("lblHead"));
  lblHead->setWordWrap(true);
  QFont bold = lblHead->font();
  bold.setBold(true);
  lblHead->setFont(bold);
  top->addWidget(lblHead);
  layout->addWidget(pnlTop);

  grid = new QTableWidget(0, 4, this);
  grid->setObjectName(QStringLiteral("grid"));
  grid->setHorizontalHeaderLabels({QStringLiteral("Параметр"), QStringLiteral("В проекте"),
                                   QStringLiteral("В файле"), QStringLiteral("Последствие")});
  grid->verticalHeader()->hide();
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // A list to read, not to pick from.
  grid->setSelectionMode(QAbstractItemView::NoSelection);
  grid->setFocusPolicy(Qt::NoFocus);
  const int widths[] = {200, 170, 170, 260};
  for (int i = 0; i < 4; ++i) grid->setColumnWidth(i, widths[i]);
  // Only the table stretches: at the initial height of 470 it gets 470 - 56 - 170 = 244 pixels,
  // and a taller window gives it the rest.
  layout->addWidget(grid, 1);

  pnlBottom = new TPanel(this, "pnlBottom");
  pnlBottom->setFixedHeight(170);
  auto* bottom = new QVBoxLayout(pnlBottom);
  bottom->setContentsMargins(12, 10, 12, 12);
  lblTail = new QLabel(pnlBottom);
  lblTail->setObjectName(QStringLiteral("lblTail"));
  lblTail->setWordWrap(true);
  lblTail->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  bottom->addWidget(lblTail, 1);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  btnNormalize = new TThemedButton(pnlBottom, QStringLiteral("Привести к параметрам проекта"));
  btnNormalize->setObjectName(QStringLiteral("btnNormalize"));
  btnAsIs = new TThemedButton(pnlBottom, QStringLiteral("Добавить как есть"));
  btnAsIs->setObjectName(QStringLiteral("btnAsIs"));
  btnCancel = new TThemedButton(pnlBottom, QStringLiteral("Отмена"));
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->SetCancel(true);
  for (TThemedButton* button : {btnNormalize, btnAsIs, btnCancel}) {
    button->setFixedHeight(30);
    button->setMinimumWidth(90);
    buttons->addWidget(button);
  }
  bottom->addLayout(buttons);
  layout->addWidget(pnlBottom);

  // These numbers are what AskMismatch returns, so they must stay in step with its callers.
  connect(btnAsIs, &QPushButton::clicked, this, [this] { Choose(1, true); });
  connect(btnNormalize, &QPushButton::clicked, this, [this] { Choose(2, true); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { Choose(0, false); });
  ApplyTheme(this);
}

void TMismatchForm::Fill(const std::string& file_path, const TMismatches& mismatches) {
  lblHead->setText(Q(MismatchHead(file_path)));
  // The rows must exist before setItem, which does not accept a cell outside the table.
  grid->setRowCount(static_cast<int>(mismatches.size()));
  for (int row = 0; row < static_cast<int>(mismatches.size()); ++row) {
    const TMismatch& m = mismatches[row];
    grid->setItem(row, 0, Cell(m.Name));
    grid->setItem(row, 1, Cell(m.MasterValue));
    grid->setItem(row, 2, Cell(m.FileValue));
    grid->setItem(row, 3, Cell(MismatchConsequence(m)));
  }
  // One blocking difference is enough to change the closing text, offer normalising and reword the
  // other button. Without one, the normalise button is hidden, leaving add or cancel.
  bool blocking = HasBlocking(mismatches);
  lblTail->setText(Q(MismatchTail(blocking)));
  btnNormalize->setVisible(blocking);
  btnAsIs->setText(Q(MismatchAddCaption(blocking)));
}

// The choice is kept apart from the dialog's own result because both 1 and 2 accept the dialog and
// could not be told apart by it.
void TMismatchForm::Choose(int choice, bool ok) {
  choice_ = choice;
  if (ok)
    accept();
  else
    reject();
}

int AskMismatch(QWidget* owner, const std::string& file_path, const TMismatches& mismatches) {
  if (mismatches.empty()) return 1;
  TMismatchForm form(owner);
  form.Fill(file_path, mismatches);
  form.exec();
  // Closing the window by its title bar does not go through Choose, so choice_ keeps its initial 0
  // and counts as cancel.
  return form.Choice();
}
