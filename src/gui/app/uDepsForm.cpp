/*
 * Lists the packages of the dependency manifest with their state, and installs the selected one
 * from a download or from a file the user picks. Refresh rebuilds the rows from the manifest, and
 * a row number doubles as an index into packages_. btnDownloadClick starts a worker that reports
 * through callbacks; when it ends, ThreadEnded checks the file and passes it to Install, which
 * btnPickClick uses directly. During a download the grid and the buttons that could change the
 * rows are disabled, and the window refuses to close.
 */
#include "app/uDepsForm.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

#include "deps/uDepDownloadThread.h"
#include "platform/uPaths.h"
#include "tools/uFfmpegCmd.h"
#include "ui/uAnchors.h"
#include "ui/uPanel.h"
#include "ui/uTheme.h"
#include "ui/uThemedButton.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The text can be selected with the mouse, so that paths, addresses and error messages can be
// copied.
QLabel* MakeLabel(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

}  // namespace

TDepsForm::TDepsForm(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("DepsForm"));
  setWindowTitle(QStringLiteral("Зависимости"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setModal(true);
  resize(900, 470);
  // Has to come first: the lines below fill labels that this call creates, and Refresh fills the
  // grid.
  BuildControls();
  OpenDepDialog.title = QStringLiteral("Указать файл");
  OpenDepDialog.filter = QStringLiteral(
      "Программы, библиотеки и архивы (ffmpeg ffprobe *.so *.so.* *.zip *.7z *.tar.xz *.txz "
      "*.tar.gz *.tgz);;Все файлы (*)");
  const std::string folder = DepInstallFolder();
  lblHead->setText((folder == ProgramFolder()
                        ? QStringLiteral("Файлы кладутся рядом с программой: ")
                        : QStringLiteral("Файлы кладутся в папку пользователя: ")) +
                   Q(folder) + QStringLiteral("\nАдреса для загрузки берутся из ") +
                   Q(DepManifestPath()) + QStringLiteral(" — их можно править вручную."));
  ApplyTheme(this);
  Refresh();
}

// The end callback is removed first, so that ThreadEnded cannot run on a form being destroyed. Its
// clean-up is then done here, with the folder removed only after the wait, when the thread no
// longer writes into it.
TDepsForm::~TDepsForm() {
  if (thread_) {
    thread_->OnTerminate = nullptr;
    thread_->Terminate();
    thread_->WaitFor();
    thread_.reset();
    RemoveDepDownloadFolder(download_folder_);
  }
}

void TDepsForm::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 10, 12, 0);
  layout->setSpacing(8);
  lblHead = MakeLabel(this, "lblHead");
  layout->addWidget(lblHead);
  grid = new QTableWidget(0, 4, this);
  grid->setObjectName(QStringLiteral("grid"));
  grid->setHorizontalHeaderLabels({QStringLiteral("Что"), QStringLiteral("Файлы"),
                                   QStringLiteral("Состояние"), QStringLiteral("Где найдено")});
  grid->verticalHeader()->setVisible(false);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setWordWrap(false);
  const int widths[] = {200, 200, 120, 340};
  for (int i = 0; i < 4; ++i) grid->setColumnWidth(i, widths[i]);
  grid->horizontalHeader()->setStretchLastSection(true);
  connect(grid, &QTableWidget::itemSelectionChanged, this, [this] { gridSelection(); });
  layout->addWidget(grid, 1);
  lblComment = MakeLabel(this, "lblComment");
  layout->addWidget(lblComment);
  auto* system_row = new QHBoxLayout;
  lblSystem = MakeLabel(this, "lblSystem");
  system_row->addWidget(lblSystem, 1);
  btnCopyCommand = new TThemedButton(this, QStringLiteral("Скопировать команду"));
  btnCopyCommand->setObjectName(QStringLiteral("btnCopyCommand"));
  btnCopyCommand->setFixedSize(170, 28);
  connect(btnCopyCommand, &QPushButton::clicked, this, [this] { btnCopyCommandClick(); });
  system_row->addWidget(btnCopyCommand);
  layout->addLayout(system_row);
  lblProgress = MakeLabel(this, "lblProgress");
  layout->addWidget(lblProgress);
  pnlBottom = new TPanel(this, "pnlBottom");
  pnlBottom->setFixedHeight(48);
  layout->addWidget(pnlBottom);
  // The panel's width at the initial size: 900 less the two margins of 12. The close button, at
  // 776 and 100 wide, ends exactly at its right edge.
  QSize bottom(876, 48);
  // The button is a reference to the form's own pointer, so the call also sets that field.
  auto add = [&](TThemedButton*& button, const QString& caption, const char* name, int x, int w,
                 Qt::Edges edges) {
    button = new TThemedButton(pnlBottom, caption);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(x, 10, w, 28);
    Anchor(button, edges, bottom);
  };
  add(btnDownload, QStringLiteral("Скачать и установить"), "btnDownload", 0, 180,
      Qt::LeftEdge | Qt::TopEdge);
  add(btnPick, QStringLiteral("Указать файл..."), "btnPick", 188, 140, Qt::LeftEdge | Qt::TopEdge);
  add(btnRefresh, QStringLiteral("Проверить снова"), "btnRefresh", 336, 150,
      Qt::LeftEdge | Qt::TopEdge);
  add(btnClose, QStringLiteral("Закрыть"), "btnClose", 776, 100, Qt::RightEdge | Qt::TopEdge);
  btnClose->SetCancel(true);
  connect(btnDownload, &QPushButton::clicked, this, [this] { btnDownloadClick(); });
  connect(btnPick, &QPushButton::clicked, this, [this] { btnPickClick(); });
  connect(btnRefresh, &QPushButton::clicked, this, [this] { btnRefreshClick(); });
  connect(btnClose, &QPushButton::clicked, this, [this] { close(); });
}

// The position is set at each show, from the frame of the owner's top-level window, so the dialog
// follows an owner that has been moved.
void TDepsForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (QWidget* owner = parentWidget())
    move(owner->window()->frameGeometry().center() - rect().center());
}

// The immediate repaint matters when blocking work follows, such as Install: the event loop would
// not get to draw the text before that work ends.
void TDepsForm::ShowProgress(const QString& text) {
  lblProgress->setText(text);
  lblProgress->repaint();
}

// Reloads the manifest and rebuilds the whole grid. The manifest is read into a local first, so a
// failed load leaves packages_ matching the rows on screen.
void TDepsForm::Refresh() {
  TDepPackages loaded;
  std::string error;
  if (!LoadDepManifest(loaded, error)) {
    ErrorBox(this, Q(error));  // the rows stay as they were
    return;
  }
  packages_ = loaded;
  // Read before the rows change but checked against the new list. If row 4 was selected and only 3
  // packages remain, SelectedPackage gives -1 and the first row is chosen.
  const int selected = std::max(0, SelectedPackage());
  grid->setRowCount(static_cast<int>(packages_.size()));
  for (int row = 0; row < static_cast<int>(packages_.size()); ++row) {
    const TDepPackage& p = packages_[static_cast<size_t>(row)];
    std::string files, where;
    for (const std::string& file : p.files) files += (files.empty() ? "" : ", ") + file;
    // The first file that is found decides the location shown. A result without a path separator
    // is shown as it is, otherwise only its folder.
    for (const std::string& file : p.files) {
      std::string location = LocateDepFile(p, file);
      if (location.empty()) continue;
      where = location.find(PathDelim) == std::string::npos ? location : ExtractFilePath(location);
      break;
    }
    const std::string state = IsDepInstalled(p) ? "есть" : "НЕТ";
    const std::string texts[] = {p.title, files, state, where};
    for (int column = 0; column < 4; ++column) {
      auto* item = new QTableWidgetItem(Q(texts[column]));
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      grid->setItem(row, column, item);
    }
  }
  // An empty command is shown as nothing missing, and the copy button is hidden because there is
  // nothing to copy.
  system_command_ = Q(SystemInstallCommand(packages_));
  if (system_command_.isEmpty()) {
    lblSystem->setText(QStringLiteral("Всё нужное найдено."));
    btnCopyCommand->hide();
  } else {
    lblSystem->setText(QStringLiteral("Из пакетов системы (нужны права администратора): ") +
                       system_command_);
    btnCopyCommand->show();
  }
  if (!packages_.empty()) grid->selectRow(std::min(selected, grid->rowCount() - 1));
  // Called directly as well, because selecting a row that is already selected sends no signal,
  // though its package may have changed, and an empty list selects nothing.
  gridSelection();
}

// Whole rows are selected, so the first item is enough to tell the row. The result is -1 when
// nothing is selected or the row lies beyond packages_, and callers must test for it before
// indexing.
int TDepsForm::SelectedPackage() const {
  const QList<QTableWidgetItem*> items = grid->selectedItems();
  if (items.isEmpty()) return -1;
  const int row = items.first()->row();
  return row < static_cast<int>(packages_.size()) ? row : -1;
}

void TDepsForm::gridSelection() {
  const int index = SelectedPackage();
  if (index < 0) {
    lblComment->clear();
  } else {
    const TDepPackage& p = packages_[static_cast<size_t>(index)];
    lblComment->setText(p.url.empty() ? Q(p.comment)
                                      : QStringLiteral("Адрес: ") + Q(p.url) +
                                            QStringLiteral("\n") + Q(p.comment));
  }
  UpdateDownloadButton();
}

// Downloading needs either a direct address or a repository name. A package with neither can still
// be installed from a picked file.
void TDepsForm::UpdateDownloadButton() {
  const int index = SelectedPackage();
  const bool has_address =
      index >= 0 && (!packages_[static_cast<size_t>(index)].url.empty() ||
                     !packages_[static_cast<size_t>(index)].github_repo.empty());
  btnDownload->setEnabled(!Downloading() && has_address);
}

// With the grid and the refresh button disabled, the selection and packages_ stay put during a
// download, which keeps download_index_ pointing at the package being fetched.
void TDepsForm::SetBusy(bool busy) {
  btnPick->setEnabled(!busy);
  btnRefresh->setEnabled(!busy);
  grid->setEnabled(!busy);
  UpdateDownloadButton();
}

void TDepsForm::btnDownloadClick() {
  const int index = SelectedPackage();
  if (index < 0 || Downloading()) return;
  // The folder is made before the controls are disabled, so a failure here can simply return and
  // leave the form usable.
  download_folder_ = MakeDepDownloadFolder();
  if (download_folder_.empty()) {
    ShowProgress(QStringLiteral("Не удалось: нельзя создать папку для загрузки в ") +
                 Q(DepInstallFolder()));
    return;
  }
  download_index_ = index;
  // The download lands in a private folder: a failed, cancelled or refused download never
  // touches an installed file of the same name.
  thread_ =
      std::make_unique<TDepDownloadThread>(packages_[static_cast<size_t>(index)], download_folder_);
  SetBusy(true);
  ShowProgress(QStringLiteral("Узнаю адрес..."));
  // The callbacks are set before Start, so that an early report is not lost. They touch widgets
  // and therefore have to run on the GUI thread.
  thread_->OnResolved = [this](TDepDownloadThread&) {
    ShowProgress(QStringLiteral("Соединяюсь..."));
  };
  thread_->OnProgress = [this](TDepDownloadThread& thread) { ThreadProgress(thread); };
  thread_->OnTerminate = [this](TWorkerThread*) { ThreadEnded(); };
  thread_->Start();
}

void TDepsForm::ThreadProgress(TDepDownloadThread& thread) {
  const double received = static_cast<double>(thread.Received());
  const double total = static_cast<double>(thread.Total());
  const QLocale locale = QLocale::system();
  // A total below 1 means the size is not known, so only the received amount is shown. Otherwise
  // 26214400 of 104857600 bytes reads as 25 of 100 MB and 25%.
  if (total < 1) {
    lblProgress->setText(
        QStringLiteral("Загружено %1 МБ").arg(locale.toString(received / 1048576, 'f', 1)));
  } else {
    const int percent = static_cast<int>(std::nearbyint(received * 100 / total));
    lblProgress->setText(QStringLiteral("Загружено %1 из %2 МБ (%3%)")
                             .arg(locale.toString(received / 1048576, 'f', 1),
                                  locale.toString(total / 1048576, 'f', 1))
                             .arg(percent));
  }
}

// Takes the thread out of thread_ and copies its results before freeing it, since the rest of the
// method needs them. The controls are enabled again before the outcome is handled, and the three
// branches are tried in order: download failed, hash refused, install.
void TDepsForm::ThreadEnded() {
  std::unique_ptr<TDepDownloadThread> ended = std::move(thread_);
  const bool ok = ended->Ok();
  const std::string error = ended->Error();
  const std::string destination = ended->Destination();
  const TDepPackage package = ended->Package();
  ended.reset();
  SetBusy(false);
  std::string hash_error;
  if (!ok) {
    ShowProgress(QStringLiteral("Не удалось: ") + Q(error));
  } else if (!CheckDepSha256(destination, package, hash_error)) {
    // A package with a hash is checked before anything of it is unpacked or run.
    ShowProgress(QStringLiteral("Не удалось: ") + Q(hash_error));
  } else {
    ShowProgress(QStringLiteral("Устанавливаю..."));
    Install(download_index_, destination);
  }
  // Reached on every outcome, and placed after Install because that still reads the downloaded
  // file.
  RemoveDepDownloadFolder(download_folder_);  // the download itself never stays
  download_folder_.clear();
}

void TDepsForm::Install(int index, const std::string& file) {
  if (index < 0 || index >= static_cast<int>(packages_.size())) return;
  std::string error;
  if (InstallDepFile(file, packages_[static_cast<size_t>(index)], error)) {
    // Reset before Refresh, so that the rows are worked out after the old tool paths have been
    // dropped.
    ResetToolPaths();
    installed_ = true;
    Refresh();
    // Shown after Refresh, so the user sees the message together with the new state of the rows.
    ShowProgress(QStringLiteral(
        "Готово. Закройте окно — программа попробует подхватить установленное сама."));
  } else {
    Refresh();
    ShowProgress(QStringLiteral("Не удалось: ") + Q(error));
  }
}

// Cancelling the file dialog changes nothing. The file goes to Install without the hash check that
// ThreadEnded makes for downloads.
void TDepsForm::btnPickClick() {
  const int index = SelectedPackage();
  if (index < 0 || Downloading()) return;
  const QStringList files = RunFileDialog(this, OpenDepDialog);
  if (files.isEmpty()) return;
  ShowProgress(QStringLiteral("Устанавливаю..."));
  Install(index, files.first().toStdString());  // the picked file itself is never deleted
}

// Serves files installed outside this window, for instance with the copied system command. The
// progress text is cleared because it belongs to an earlier action.
void TDepsForm::btnRefreshClick() {
  ResetToolPaths();
  Refresh();
  lblProgress->clear();
}

void TDepsForm::btnCopyCommandClick() {
  QApplication::clipboard()->setText(system_command_);
  ShowProgress(QStringLiteral("Команда скопирована: ") + system_command_);
}

// Closing during a download only asks the thread to stop and keeps the window open. ThreadEnded
// later enables the controls and removes the folder, and the user then has to close the window
// again.
bool TDepsForm::FormCloseQuery() {
  if (!Downloading()) return true;
  thread_->Terminate();
  ShowProgress(QStringLiteral("Останавливаю загрузку..."));
  return false;
}

void TDepsForm::closeEvent(QCloseEvent* event) {
  if (FormCloseQuery())
    QDialog::closeEvent(event);
  else
    event->ignore();
}

// Escape in a QDialog calls reject without a close event, so the same question has to be asked
// here as in closeEvent.
void TDepsForm::reject() {
  if (FormCloseQuery()) QDialog::reject();
}

// Blocks until the dialog is closed; the form's destructor then runs before the caller continues.
void ShowDepsDialog(QWidget* owner) {
  TDepsForm form(owner);
  form.exec();
}
