/*
 * Lists the pool's files in a table under a summary of the master and, on request, shows ffprobe's
 * full answer for the selected one. ShowProjectInfo creates the window, fills it and runs it
 * modally, so it lives for one call. Fill writes the rows and effective_paths_ in the same order,
 * which lets btnRawClick use the row as an index. The query runs on a TRawProbeThread held in
 * raw_: while that is set no second one starts, and RawEnded shows the text and releases it.
 */
#include "app/uProjectInfoForm.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/uPoolList.h"
#include "model/uProject.h"
#include "platform/uPaths.h"
#include "pool/uPoolTexts.h"
#include "tools/uFfmpegCmd.h"
#include "tools/uProcRunner.h"
#include "tools/uThread.h"
#include "ui/uLogView.h"
#include "ui/uPanel.h"
#include "ui/uTheme.h"
#include "ui/uThemedButton.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// Runs ffprobe's full listing of one file and collects its standard output (the raw
// collector); stopped by the window when it closes first.
class TRawProbeThread : public TWorkerThread {
 public:
  explicit TRawProbeThread(std::string path) : path_(std::move(path)) {}
  // The wait belongs in this destructor: in the base's it would come after Text and path_ are
  // destroyed, while Execute might still be using them.
  ~TRawProbeThread() override { StopAndWait(); }

  std::string Text;  // written by the worker, read by the GUI after the end

 protected:
  void Execute() override {
    // The output gathers in a local and Text is assigned once at the end, so a failed run shows
    // its message and not half a listing.
    std::string raw;
    // The first callback puts back the line ends, as lines arrive without them; the last is how a
    // stop request reaches the running process.
    TProcResult result = RunProcess(
        FfprobePath(), ProbeInfoArgs(path_),
        [&raw](const std::string& line) { raw += line + "\r\n"; }, {},
        [this] { return Terminated(); });
    // Whether the process started is tested first, since an exit code has a meaning only for one
    // that ran.
    if (!result.Started)
      Text = result.ErrorText;
    else if (result.ExitCode != 0)
      Text = "ffprobe завершился с кодом " + std::to_string(result.ExitCode);
    else
      Text = raw;
  }

 private:
  const std::string path_;
};

TProjectInfoForm::TProjectInfoForm(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("ProjectInfoForm"));
  setWindowTitle(QStringLiteral("Сведения о проекте"));
  setModal(true);
  resize(1400, 640);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  pnlTop = new TPanel(this, "pnlTop");
  pnlTop->setFixedHeight(70);
  auto* top = new QVBoxLayout(pnlTop);
  top->setContentsMargins(12, 8, 12, 8);
  lblMaster = new QLabel(pnlTop);
  lblMaster->setObjectName(QStringLiteral("lblMaster"));
  lblMaster->setWordWrap(true);
  top->addWidget(lblMaster);
  layout->addWidget(pnlTop);

  // The seven columns must agree with the header labels, the widths, and the cells ProjectInfoRow
  // returns, which Fill reads by column number.
  grid = new QTableWidget(0, 7, this);
  grid->setObjectName(QStringLiteral("grid"));
  grid->setHorizontalHeaderLabels({QStringLiteral("Файл"), QStringLiteral("Вид"),
                                   QStringLiteral("Видео"), QStringLiteral("Звук"),
                                   QStringLiteral("Длительность"), QStringLiteral("Вписывание"),
                                   QStringLiteral("При сборке")});
  // The widths add up to 1340, which fits the window's initial width of 1400.
  const int widths[] = {260, 90, 260, 190, 110, 170, 260};
  for (int i = 0; i < 7; ++i) grid->setColumnWidth(i, widths[i]);
  grid->verticalHeader()->hide();
  grid->horizontalHeader()->setHighlightSections(false);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  layout->addWidget(grid, 1);

  memoRaw = new TLogView(this, 11);
  memoRaw->setObjectName(QStringLiteral("memoRaw"));
  memoRaw->setFixedHeight(220);
  layout->addWidget(memoRaw);

  pnlBottom = new TPanel(this, "pnlBottom");
  pnlBottom->setFixedHeight(50);
  auto* bottom = new QHBoxLayout(pnlBottom);
  bottom->setContentsMargins(12, 10, 12, 10);
  btnRaw =
      new TThemedButton(pnlBottom, QStringLiteral("Полный ответ ffprobe для выбранного файла"));
  btnRaw->setObjectName(QStringLiteral("btnRaw"));
  btnClose = new TThemedButton(pnlBottom, QStringLiteral("Закрыть"));
  btnClose->setObjectName(QStringLiteral("btnClose"));
  btnClose->SetCancel(true);
  btnRaw->setFixedHeight(30);
  btnClose->setFixedSize(100, 30);
  bottom->addWidget(btnRaw);
  bottom->addStretch(1);
  bottom->addWidget(btnClose);
  layout->addWidget(pnlBottom);
  connect(btnRaw, &QPushButton::clicked, this, [this] { btnRawClick(); });
  connect(btnClose, &QPushButton::clicked, this, [this] { reject(); });
  ApplyTheme(this);
}

// Defined here, where TRawProbeThread is a complete type. Destroying raw_ stops a query still
// running and waits for it, so closing the window early leaves no thread behind.
TProjectInfoForm::~TProjectInfoForm() = default;

void TProjectInfoForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (QWidget* owner = parentWidget())
    move(owner->window()->frameGeometry().center() - rect().center());
}

// Can be called again: the row count follows the pool, and the stored paths start from empty so
// that they match the new rows.
void TProjectInfoForm::Fill(const TProject& project, char separator) {
  lblMaster->setText(Q(MasterInfoText(project.master, separator)));
  grid->setRowCount(static_cast<int>(project.pool.size()));
  effective_paths_.clear();
  for (int row = 0; row < static_cast<int>(project.pool.size()); ++row) {
    const TMediaItem& item = *project.pool[row];
    TProjectInfoRow cells = ProjectInfoRow(project.master, item, separator);
    for (int column = 0; column < 7; ++column) {
      auto* cell = new QTableWidgetItem(Q(cells[column]));
      cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      // The table takes ownership of the cell and deletes the one it replaces.
      grid->setItem(row, column, cell);
    }
    // Made absolute from the path in effect, so the raw query looks at that file, which may be a
    // normalised copy and not the source named in the row.
    effective_paths_.push_back(ExpandFileName(item.EffectivePath()));
  }
}

void TProjectInfoForm::btnRawClick() {
  // A query is still out; its answer arrives through RawEnded.
  if (raw_) return;
  // Whole rows are selected, one at a time, so the chosen cells share a row and the first is
  // enough. An empty selection gives -1 and ends in the prompt below.
  QList<QTableWidgetItem*> chosen = grid->selectedItems();
  int row = chosen.isEmpty() ? -1 : chosen.first()->row();
  if (row < 0 || row >= static_cast<int>(effective_paths_.size())) {
    memoRaw->setPlainText(QStringLiteral("Выберите файл в таблице."));
    return;
  }
  memoRaw->setPlainText(QStringLiteral("Спрашиваю ffprobe..."));
  btnRaw->setEnabled(false);
  raw_ = std::make_unique<TRawProbeThread>(effective_paths_[row]);
  // Connected before Start, so that even a query that ends at once is reported.
  raw_->OnTerminate = [this](TWorkerThread*) { RawEnded(); };
  raw_->Start();
}

void TProjectInfoForm::RawEnded() {
  // The text is copied into the view before the reset, which destroys the thread holding it.
  // Emptying raw_ is also what lets the button start the next query.
  memoRaw->setPlainText(Q(raw_->Text));
  raw_.reset();
  btnRaw->setEnabled(true);
}

// The form is on the stack and exec() returns once it is closed, so the window and any query it
// still runs end with this call.
void ShowProjectInfo(QWidget* owner, const TProject& project) {
  TProjectInfoForm form(owner);
  form.Fill(project, UserDecimalSeparator());
  form.exec();
}
