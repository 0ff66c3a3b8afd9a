/*
 * Keeps a queue of files in entries_ and mirrors it in the grid, where a row's index is also its
 * entry's index. Files come in through the dialog or a drop, each gets a proposed target, and the
 * user may type another one into the third column. Starting hands the entries to a worker thread
 * whose callbacks bring states, log lines and progress back into the window. The existence of
 * thread_ is the running state: while it is set, the queue commands, target edits and closing are
 * refused, and ThreadEnded clears it and unlocks the window.
 */
#include "app/uRemuxForm.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "platform/uPaths.h"
#include "ui/uAnchors.h"
#include "ui/uLogView.h"
#include "ui/uPanel.h"
#include "ui/uTheme.h"
#include "ui/uThemedButton.h"
#include "ui/uThemedProgress.h"

namespace {

// Steps of the progress bar: the worker's overall fraction is scaled by this, so 0.5 becomes
// position 5000.
constexpr int kBarMax = 10000;
const QString kCaption = QStringLiteral("Перепаковка");

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

TRemuxForm::TRemuxForm(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("RemuxForm"));
  setWindowTitle(QStringLiteral("Перепаковка файлов"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
  setModal(true);
  setAcceptDrops(true);
  resize(940, 620);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  BuildTop();
  layout->addWidget(pnlTop);
  grid = new QTableWidget(0, 3, this);
  grid->setObjectName(QStringLiteral("grid"));
  grid->setHorizontalHeaderLabels({QStringLiteral("Состояние"), QStringLiteral("Исходный файл"),
                                   QStringLiteral("Целевой файл")});
  grid->verticalHeader()->setVisible(false);
  grid->setWordWrap(false);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                        QAbstractItemView::AnyKeyPressed);
  grid->setColumnWidth(0, 110);
  grid->setColumnWidth(1, 400);
  grid->horizontalHeader()->setStretchLastSection(true);
  // cellChanged also fires when code writes a cell, so the handler relies on filling_ to tell the
  // user's edits from FillRow's.
  connect(grid, &QTableWidget::cellChanged, this,
          [this](int row, int column) { gridValidateEntry(row, column); });
  layout->addWidget(grid, 3);
  memoLog = new TLogView(this);
  memoLog->setObjectName(QStringLiteral("memoLog"));
  layout->addWidget(memoLog, 2);
  BuildBottom();
  layout->addWidget(pnlBottom);
  OpenDialog.title = QStringLiteral("Добавить файлы");
  OpenDialog.filter = QStringLiteral(
      "Видеофайлы (*.mkv *.MKV *.mp4 *.MP4 *.mov *.MOV *.avi *.AVI *.ts *.TS);;Все файлы (*)");
  OpenDialog.multiple = true;
  ApplyTheme(this);
  pbBar->SetRange(0, kBarMax);
  UpdateButtons();
}

// Destroying the form with a live worker blocks until that worker has stopped.
TRemuxForm::~TRemuxForm() {
  if (thread_) {
    // Cleared before the stop request, so the ending worker does not call ThreadEnded on a form
    // that is being destroyed.
    thread_->OnTerminate = nullptr;
    thread_->Terminate();
    thread_->WaitFor();
  }
}

void TRemuxForm::BuildTop() {
  pnlTop = new TPanel(this, "pnlTop");
  pnlTop->setFixedHeight(76);
  QSize top(940, 76);
  lblHelp = new QLabel(
      QStringLiteral("Смена контейнера без перекодирования. Перетащите файлы на окно или нажмите "
                     "«Добавить». Целевой путь можно исправить прямо в таблице."),
      pnlTop);
  lblHelp->setObjectName(QStringLiteral("lblHelp"));
  lblHelp->setWordWrap(true);
  lblHelp->setGeometry(12, 8, 916, 34);
  Anchor(lblHelp, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge, top);
  lblTarget = new QLabel(QStringLiteral("Целевой формат:"), pnlTop);
  lblTarget->setObjectName(QStringLiteral("lblTarget"));
  lblTarget->setGeometry(12, 46, 120, 22);
  cbTargetExt = new QComboBox(pnlTop);
  cbTargetExt->setObjectName(QStringLiteral("cbTargetExt"));
  cbTargetExt->addItems({QStringLiteral(".mp4"), QStringLiteral(".mkv"), QStringLiteral(".mov")});
  cbTargetExt->setGeometry(136, 44, 90, 26);
  // Connected after addItems on purpose: adding the first items selects index 0, and the handler
  // would then reach FillGrid before the constructor has created the grid.
  connect(cbTargetExt, &QComboBox::currentIndexChanged, this, [this] { cbTargetExtChange(); });
  btnAdd = new TThemedButton(pnlTop, QStringLiteral("Добавить..."));
  btnAdd->setObjectName(QStringLiteral("btnAdd"));
  btnAdd->setGeometry(238, 43, 110, 28);
  connect(btnAdd, &QPushButton::clicked, this, [this] { btnAddClick(); });
}

void TRemuxForm::BuildBottom() {
  pnlBottom = new TPanel(this, "pnlBottom");
  pnlBottom->setFixedHeight(48);
  QSize bottom(940, 48);
  pbBar = new TThemedProgress(pnlBottom);
  pbBar->setObjectName(QStringLiteral("pbBar"));
  pbBar->setGeometry(12, 14, 326, 20);
  Anchor(pbBar, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge, bottom);
  // Takes the member pointer by reference, so one call both creates a button and stores it in its
  // field.
  auto add = [&](TThemedButton*& button, const QString& caption, const char* name, int x, int w) {
    button = new TThemedButton(pnlBottom, caption);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(x, 10, w, 28);
    Anchor(button, Qt::TopEdge | Qt::RightEdge, bottom);
  };
  add(btnStart, QStringLiteral("Перепаковать"), "btnStart", 350, 120);
  add(btnClearDone, QStringLiteral("Очистить завершённые"), "btnClearDone", 478, 170);
  add(btnClearAll, QStringLiteral("Очистить всё"), "btnClearAll", 656, 120);
  add(btnClose, QStringLiteral("Закрыть"), "btnClose", 828, 100);
  connect(btnStart, &QPushButton::clicked, this, [this] { btnStartClick(); });
  connect(btnClearDone, &QPushButton::clicked, this, [this] { btnClearDoneClick(); });
  connect(btnClearAll, &QPushButton::clicked, this, [this] { btnClearAllClick(); });
  connect(btnClose, &QPushButton::clicked, this, [this] { close(); });
}

void TRemuxForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Centres the dialog over the owner's top-level window; without an owner the position is left to
  // Qt and the window system.
  if (QWidget* owner = parentWidget())
    move(owner->window()->frameGeometry().center() - rect().center());
}

QString TRemuxForm::TargetExt() const { return cbTargetExt->currentText(); }

// Collects the targets the given row must not collide with. No row matches -1, so that value
// returns the targets of the whole queue.
std::vector<std::string> TRemuxForm::TargetsExcept(int row) const {
  std::vector<std::string> targets;
  for (int i = 0; i < static_cast<int>(entries_.size()); ++i)
    if (i != row) targets.push_back(entries_[static_cast<size_t>(i)].target);
  return targets;
}

// Writes one entry into its row. The row must already exist in the grid, which FillGrid ensures by
// setting the row count first.
void TRemuxForm::FillRow(int row) {
  const TRemuxEntry& entry = entries_[static_cast<size_t>(row)];
  // Setting an item, its text or its flags each emits cellChanged; without the flag
  // gridValidateEntry would take these writes for typing and mark the target as edited.
  filling_ = true;
  auto cell = [&](int column, const std::string& text, bool editable) {
    QTableWidgetItem* item = grid->item(row, column);
    // Items are created on the first fill and reused afterwards; the grid owns them.
    if (!item) {
      item = new QTableWidgetItem;
      grid->setItem(row, column, item);
    }
    item->setText(Q(text));
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (editable) flags |= Qt::ItemIsEditable;
    item->setFlags(flags);
  };
  // The state word fits the column; the message is in its hint and in the log.
  cell(0, RemuxStateText(entry.state), false);
  grid->item(row, 0)->setToolTip(Q(entry.message));
  cell(1, entry.source, false);
  // The target is editable only while idle, so FillGrid has to run after thread_ is set or cleared
  // for the cells to lock or unlock.
  cell(2, entry.target, !Running());
  filling_ = false;
}

// Brings the whole grid and the buttons in line with entries_. Call it after any change to the
// number of entries or to the running state.
void TRemuxForm::FillGrid() {
  filling_ = true;
  grid->setRowCount(static_cast<int>(entries_.size()));
  // Lowered before the loop because FillRow raises and lowers the flag itself for each row.
  filling_ = false;
  for (int row = 0; row < static_cast<int>(entries_.size()); ++row) FillRow(row);
  UpdateButtons();
}

void TRemuxForm::AddFiles(const QStringList& paths) {
  const std::string ext = TargetExt().toStdString();
  for (const QString& path : paths) {
    TRemuxEntry entry;
    entry.source = ExpandFileName(path.toStdString());
    if (!FileExists(entry.source)) continue;
    // The entry is not in the queue yet, so -1 passes every target taken so far, including those
    // given to earlier files of this same call.
    entry.target = ProposeRemuxTarget(entry.source, ext, TargetsExcept(-1));
    entries_.push_back(entry);
  }
  FillGrid();
}

void TRemuxForm::btnAddClick() {
  if (Running()) return;
  AddFiles(RunFileDialog(this, OpenDialog));
}

void TRemuxForm::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls() && !Running()) event->acceptProposedAction();
}

void TRemuxForm::dropEvent(QDropEvent* event) {
  QStringList paths;
  // Links that do not point to local files, such as web addresses, are dropped silently.
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  AddFiles(paths);
  event->acceptProposedAction();
}

// Targets the user did not type follow the chosen format.
void TRemuxForm::cbTargetExtChange() {
  if (Running()) return;
  const std::string ext = TargetExt().toStdString();
  for (int row = 0; row < static_cast<int>(entries_.size()); ++row) {
    TRemuxEntry& entry = entries_[static_cast<size_t>(row)];
    // A typed target is kept whatever the format, and a finished row keeps naming the file that
    // was actually written.
    if (entry.target_edited || entry.state == rsDone) continue;
    entry.target.clear();
    // The row's own target is left out, so its previous proposal does not count as taken by
    // somebody else.
    entry.target = ProposeRemuxTarget(entry.source, ext, TargetsExcept(row));
  }
  FillGrid();
}

// Accepts or rejects a typed target. Only column 2 is of interest, and writes made by code are
// ignored through filling_.
void TRemuxForm::gridValidateEntry(int row, int column) {
  if (filling_ || column != 2 || row < 0 || row >= static_cast<int>(entries_.size())) return;
  TRemuxEntry& entry = entries_[static_cast<size_t>(row)];
  std::string typed = grid->item(row, 2)->text().trimmed().toStdString();
  std::string error;
  const std::vector<std::string> others = TargetsExcept(row);
  // The duplicate test runs only if the path passed the first check, so an earlier error text is
  // not overwritten. The typed path is expanded before comparing because typed targets are stored
  // expanded; a relative spelling of a taken path is therefore caught too.
  if (CheckRemuxTarget(entry.source, typed, error) &&
      std::find(others.begin(), others.end(), ExpandFileName(typed)) != others.end())
    error = "Этот целевой файл уже указан в другой строке.";
  if (!error.empty()) {
    ShowMessageBox(this, kCaption, Q(error), TMsgKind::Error, {QStringLiteral("OK")}, 0);
    FillRow(row);  // the cell goes back to the target it had
    return;
  }
  entry.target = ExpandFileName(typed);
  // From now on a change of the target format leaves this row alone.
  entry.target_edited = true;
  if (entry.state != rsRunning) {
    // A new target makes a finished or failed row eligible again: StartQueue skips only rsDone
    // rows, so without this reset a done row would never be written to its new path.
    entry.state = rsReady;
    entry.message.clear();
  }
  // Shows the expanded path in place of the typed text, along with the reset state.
  FillRow(row);
}

void TRemuxForm::UpdateButtons() {
  bool running = Running();
  btnStart->setText(running ? QStringLiteral("Стоп") : QStringLiteral("Перепаковать"));
  // The same button starts and stops, so it must stay enabled during a run; when idle it needs at
  // least one entry.
  btnStart->setEnabled(running || !entries_.empty());
  btnAdd->setEnabled(!running);
  cbTargetExt->setEnabled(!running);
  btnClearDone->setEnabled(!running);
  btnClearAll->setEnabled(!running);
}

void TRemuxForm::btnStartClick() {
  if (Running()) {
    // Only asks the worker to stop. thread_ stays set, and the window stays locked, until
    // ThreadEnded arrives.
    thread_->Terminate();
    memoLog->AddLine(QStringLiteral("Останавливаю..."));
    return;
  }
  if (entries_.empty()) return;
  std::vector<std::string> existing = ExistingRemuxTargets(entries_);
  if (!existing.empty()) {
    QString text = QStringLiteral("Эти файлы уже существуют и будут перезаписаны:\n");
    for (const std::string& path : existing) text += Q(path) + QStringLiteral("\n");
    text += QStringLiteral("Продолжить?");
    int answer = ShowMessageBox(this, kCaption, text, TMsgKind::Confirmation,
                                {QStringLiteral("Да"), QStringLiteral("Нет")}, 1);
    // Any answer but 0 returns before a state is changed, so declining leaves the queue as it was.
    if (answer != 0) return;
  }
  StartQueue();
}

// Starts a run over the entries. Finished rows keep rsDone, while rows that failed or were stopped
// earlier are queued again with their old message removed.
void TRemuxForm::StartQueue() {
  for (TRemuxEntry& entry : entries_)
    if (entry.state != rsDone) {
      entry.state = rsQueued;
      entry.message.clear();
    }
  pbBar->SetPosition(0);
  // Created after the states are reset, so the worker receives them as queued. Running() is true
  // from this line on.
  thread_ = std::make_unique<TRemuxThread>(entries_);
  thread_->OnEntry = [this](int index, const TRemuxEntry& entry) { ThreadEntry(index, entry); };
  thread_->OnLog = [this](const std::string& line) { memoLog->AddLine(Q(line)); };
  thread_->OnProgress = [this](double overall) {
    // The fraction is capped at 1.0 before scaling: 0.25 gives 2500, and 1.2 gives 10000 rather
    // than 12000.
    pbBar->SetPosition(static_cast<int>(std::nearbyint(std::fmin(1.0, overall) * kBarMax)));
  };
  thread_->OnTerminate = [this](TWorkerThread*) { ThreadEnded(); };
  // Runs with thread_ already set, which locks the target cells and turns the start button into
  // the stop button. The callbacks are attached by now too, so nothing the worker reports after
  // Start is lost.
  FillGrid();
  thread_->Start();
}

// Takes over what the worker reports about one entry. The index is valid only because adding,
// clearing and reordering wait for the end of the run.
void TRemuxForm::ThreadEntry(int index, const TRemuxEntry& entry) {
  if (index < 0 || index >= static_cast<int>(entries_.size())) return;
  TRemuxEntry& mine = entries_[static_cast<size_t>(index)];
  mine.state = entry.state;
  mine.message = entry.message;
  mine.weight = entry.weight;
  // Messages of a running entry go only to the cell's hint; the log gets those of the other
  // states.
  if (!entry.message.empty() && entry.state != rsRunning)
    memoLog->AddLine(Q(ExtractFileName(entry.source) + ": " + RemuxStateText(entry.state) + ": " +
                       entry.message));
  FillRow(index);
}

void TRemuxForm::ThreadEnded() {
  // Taking the pointer out of thread_ first makes Running() false, so the FillGrid below makes
  // targets editable and enables the buttons. The counts are read before the worker object is
  // destroyed.
  std::unique_ptr<TRemuxThread> ended = std::move(thread_);
  int succeeded = ended->Succeeded();
  int failed = ended->Failed();
  ended.reset();
  pbBar->SetPosition(kBarMax);
  memoLog->AddLine(Q(RemuxFinishLine(succeeded, failed)));
  FillGrid();
}

void TRemuxForm::btnClearDoneClick() {
  if (Running()) return;
  // Removing entries shifts the indices of those behind them, so every row is refilled afterwards.
  std::erase_if(entries_, [](const TRemuxEntry& entry) { return entry.state == rsDone; });
  FillGrid();
}

void TRemuxForm::btnClearAllClick() {
  if (Running()) return;
  entries_.clear();
  FillGrid();
}

// Decides whether the window may close, and tells the user to stop the run first if it may not.
bool TRemuxForm::FormCloseQuery() {
  if (!Running()) return true;
  ShowMessageBox(this, kCaption, QStringLiteral("Сначала остановите обработку."), TMsgKind::Warning,
                 {QStringLiteral("OK")}, 0);
  return false;
}

// The title bar's close button and btnClose arrive here. A refusal ignores the event without
// calling QDialog::closeEvent, so the warning appears once.
void TRemuxForm::closeEvent(QCloseEvent* event) {
  if (FormCloseQuery())
    QDialog::closeEvent(event);
  else
    event->ignore();
}

// Escape calls reject directly, without a close event, so the same question has to be asked here.
void TRemuxForm::reject() {
  if (FormCloseQuery()) QDialog::reject();
}

// Blocks until the dialog closes. The form lives on the stack, so its queue and log go with it.
void ShowRemuxForm(QWidget* owner) {
  TRemuxForm form(owner);
  form.exec();
}
