// The pool controller's set-up, adding files (probing in the background), drops, the
// command line, the list's rows and clicks.
#include "app/uPoolController.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

#include "app/uMainForm.h"
#include "app/uPanCropForm.h"
#include "app/uPoolList.h"
#include "assembly/uGenerate.h"
#include "base/uAppTypes.h"
#include "media/uMediaProbe.h"
#include "media/uThumbs.h"
#include "media/uWaveform.h"
#include "model/uProject.h"
#include "model/uSettings.h"
#include "platform/uPaths.h"
#include "timeline/uTimelineCtrl.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The existing local files among dropped addresses, as full paths.
QStringList DroppedFiles(const QMimeData* data) {
  QStringList files;
  // An empty list is how eventFilter learns that a drag carries nothing it can add, so missing
  // data and data without addresses both end here.
  if (!data || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) continue;
    // Folders and vanished files drop out at the check below, so a mixed drop keeps just the paths
    // that FileExists accepts.
    std::string path = ExpandFileName(url.toLocalFile().toStdString());
    if (FileExists(path)) files << Q(path);
  }
  return files;
}

}  // namespace

// The list is wired before any row exists: painting reads the project through the plain pointer
// stored here and asks for pictures through ThumbnailOf, so both must be set before rows appear.
// The activity sources capture this, so the form may call them only while the controller lives.
TPoolController::TPoolController(TMainForm& form) : QObject(&form), form_(form) {
  setObjectName(QStringLiteral("PoolController"));
  auto* list = static_cast<TPoolList*>(form_.lstPool);
  list->project = form_.Project();
  list->DecimalSeparator = UserDecimalSeparator();
  list->ThumbnailOf = [this](const std::string& path) { return ThumbnailOf(path); };
  BuildPoolMenu();
  WireWindow();
  form_.ActivitySources.push_back([this] { return InsertActivity(); });
  form_.ActivitySources.push_back([this] { return ProbeActivity(); });
  form_.ActivitySources.push_back([this] { return PeaksActivity(); });
  form_.ActivitySources.push_back([this] { return ThumbActivity(); });
}

TPoolController::~TPoolController() { Shutdown(); }

void TPoolController::WireWindow() {
  form_.actAddFiles->setEnabled(true);
  connect(form_.actAddFiles, &QAction::triggered, this, [this] { AddFilesCommand(); });
  form_.actProjectInfo->setEnabled(true);
  connect(form_.actProjectInfo, &QAction::triggered, this, [this] { ShowProjectInfoCommand(); });
  connect(form_.lstPool, &QListWidget::itemClicked, this, [this] { lstPoolClick(); });
  connect(form_.lstPool, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupPoolMenu(form_.lstPool->viewport()->mapToGlobal(at)); });
  // Only drags begun in the pool list are taken. The item is found from the list's current row
  // rather than from the drag's data, which works because startDrag refuses to start without a
  // current row.
  form_.timeline->OnMediaDrop = [this](TTimelineControl*, QObject* source, int track, double time) {
    if (source != form_.lstPool) return;
    PlacePoolItem(SelectedPoolIndex(), track, time);
  };
  form_.RunCropDialog = RunPanCropDialog;
  form_.setAcceptDrops(true);
  form_.installEventFilter(this);
}

// Gives -1 when no row is current, so callers check the range before indexing the pool.
int TPoolController::SelectedPoolIndex() const { return form_.lstPool->currentRow(); }

// ---- adding files ----

void TPoolController::AddFilesCommand() {
  TSettings& settings = *form_.Settings();
  if (!settings.last_media_dir.empty())
    form_.OpenMediaDialog.initial_dir = Q(settings.last_media_dir);
  QStringList files = RunFileDialog(&form_, form_.OpenMediaDialog);
  if (files.isEmpty()) return;
  // The folder of the first chosen file is remembered both in the settings and in the dialog; the
  // empty check above is what makes first() valid.
  settings.last_media_dir = ExtractFileDir(ExpandFileName(files.first().toStdString()));
  form_.OpenMediaDialog.initial_dir = Q(settings.last_media_dir);
  AddMediaFiles(files, [this](int) {
    RefreshPool();
    form_.UpdateCaption();
  });
}

// Row 0 is selected after RefreshPool because rebuilding the list clears the selection.
void TPoolController::AddCommandLineMedia(const QStringList& paths) {
  AddMediaFiles(paths, [this](int passed) {
    if (passed == 0) return;
    RefreshPool();
    form_.UpdateCaption();
    if (!form_.Project()->pool.empty()) form_.lstPool->setCurrentRow(0);
  });
}

// Track and time are worked out now and captured by value, since the probe finishes later and the
// timeline may have scrolled or zoomed by then. Outside the timeline they are -1 and 0 and stay
// unused. When several files land on the timeline, one item is placed: the last in the pool.
void TPoolController::DropFiles(const QStringList& paths, const QPoint& at_window) {
  if (paths.isEmpty()) return;
  TTimelineControl* timeline = form_.timeline;
  QPoint at = timeline->mapFrom(&form_, at_window);
  bool on_timeline = timeline->isVisible() && timeline->rect().contains(at);
  int track = on_timeline ? timeline->TrackAt(at.y()) : -1;
  double time = on_timeline ? timeline->TimeAtColumn(at.x()) : 0;
  AddMediaFiles(paths, [this, on_timeline, track, time](int passed) {
    if (passed == 0) return;
    RefreshPool();
    form_.UpdateCaption();
    int last = static_cast<int>(form_.Project()->pool.size()) - 1;
    if (!on_timeline) {
      form_.SetStatus(QStringLiteral("Файлы добавлены в проект."));
    } else if (last >= 0) {
      form_.lstPool->setCurrentRow(last);
      PlacePoolItem(last, track, time);
    }
  });
}

// Returning false lets the form handle the event as usual; true ends it here. A drag from the pool
// list carries no file addresses, so it passes through untouched.
bool TPoolController::eventFilter(QObject* watched, QEvent* event) {
  if (watched != &form_) return false;
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // Both drag events derive from QDropEvent in Qt, so one cast serves the two cases.
      auto* drag = static_cast<QDropEvent*>(event);
      if (DroppedFiles(drag->mimeData()).isEmpty()) return false;
      drag->acceptProposedAction();
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      QStringList files = DroppedFiles(drop->mimeData());
      if (files.isEmpty()) return false;
      drop->acceptProposedAction();
      DropFiles(files, drop->position().toPoint());
      return true;
    }
    default:
      return false;
  }
}

// Queues the files and returns at once. With a probe running the batch just waits: of two calls in
// a row the first starts probing, and the second is started by BatchEnded.
void TPoolController::AddMediaFiles(const QStringList& paths, std::function<void(int)> then) {
  TAddBatch batch;
  for (const QString& path : paths) batch.paths.push_back(path.toStdString());
  batch.then = std::move(then);
  batches_.push_back(std::move(batch));
  if (!probe_) StartNextBatch();
}

void TPoolController::StartNextBatch() {
  if (shut_down_ || batches_.empty()) return;
  form_.setCursor(Qt::BusyCursor);
  // The batch stays at the front of the queue while it is probed, because OnProbed counts into it;
  // BatchEnded removes it.
  probe_ = std::make_unique<TProbeThread>(batches_.front().paths);
  const int generation = project_generation_;
  probe_->OnProbed = [this, generation](TProbeThread*, const TProbeResult& result) {
    // This test must come before the queue is touched: after ProjectReplaced the front batch is
    // gone or belongs to the new project.
    if (generation != project_generation_) return;  // asked for by a project no longer open
    AddMediaFile(result);
    batches_.front().passed++;
  };
  probe_->OnTerminate = [this, generation](TWorkerThread*) { BatchEnded(generation); };
  probe_->Start();
}

void TPoolController::ProjectReplaced() {
  // Raising the number first marks results still on their way as stale. probe_ is left set, so
  // files added for the new project queue up until BatchEnded releases the old thread.
  ++project_generation_;
  batches_.clear();
  if (probe_) probe_->Terminate();
}

void TPoolController::BatchEnded(int generation) {
  // Must come before StartNextBatch, and before callbacks too, since a set probe_ makes
  // AddMediaFiles only queue.
  probe_.reset();
  form_.unsetCursor();
  // A stale probe has no batch of its own left: whatever is in front was asked for later and must
  // be started, not popped.
  if (generation != project_generation_) {
    StartNextBatch();  // files asked for in the project opened since
    return;
  }
  if (batches_.empty()) return;
  // Taken out of the queue before its callback runs, so the callback sees only the batches still
  // waiting.
  TAddBatch batch = std::move(batches_.front());
  batches_.pop_front();
  if (batch.passed > 0 && !shut_down_) form_.DropFirstStep();
  // Runs even when passed is 0; callbacks that need at least one file test it themselves.
  if (batch.then && !shut_down_) batch.then(batch.passed);
  StartNextBatch();
}

// Both refusals come before PushUndo, so a rejected file leaves neither an undo step nor a change.
// The duplicate test is first: a file already in the pool is logged as such even if this probe
// failed.
bool TPoolController::AddMediaFile(const TProbeResult& probed) {
  TProject& project = *form_.Project();
  QString name = Q(ExtractFileName(probed.Path));
  if (project.FindMediaByPath(probed.Path)) {
    form_.AddLog(QStringLiteral("Уже в проекте: ") + name);
    return false;
  }
  if (!probed.Ok) {
    form_.AddLog(QStringLiteral("Не удалось прочитать ") + name + QStringLiteral(": ") +
                 Q(probed.Error));
    return false;
  }
  // A copy, because AddMedia may change the project's master; comparing the two afterwards tells
  // whether this file set it.
  const TMediaInfo master_before = project.master;
  form_.timeline->CancelDrag();
  // The step is recorded before AddMedia so that undoing returns to the pool without this file.
  project.PushUndo();
  project.AddMedia(probed.Path, probed.Info);
  form_.AddLog(QStringLiteral("Добавлен ") + name + QStringLiteral(" — ") +
               Q(DescribeMedia(probed.Info, UserDecimalSeparator())));
  if (probed.Info.extra_streams > 0)
    form_.AddLog(QStringLiteral("  в файле ещё ") + QString::number(probed.Info.extra_streams) +
                 QStringLiteral(" поток(ов) — телеметрия или обложка, при сборке они "
                                "отбрасываются"));
  if (!(master_before == project.master)) {
    form_.AddLog(QStringLiteral("  параметры проекта взяты из этого файла"));
    StartStandardInserts();
  }
  AppendPoolRow();
  form_.UpdateCaption();
  return true;
}

// ---- the list ----

void TPoolController::RefreshPool() {
  // Clearing also loses the current row, so callers that want a selection set it after this
  // method.
  form_.lstPool->clear();
  AppendPoolRow();
  StartThumbnails();
  StartPeaks();
}

// A file added while a batch runs shows at once; the workers start when the batch ends.
void TPoolController::AppendPoolRow() {
  const auto& pool = form_.Project()->pool;
  // Rows are matched to items by position alone: with 3 rows and 5 items, items 3 and 4 are
  // appended and the rest stay as they are. That holds only while the pool grows at its end; after
  // a removal or reordering the list needs RefreshPool.
  while (form_.lstPool->count() < static_cast<int>(pool.size())) {
    const TMediaItem& item = *pool[form_.lstPool->count()];
    auto* row = new QListWidgetItem(Q(ExtractFileName(item.path)));
    // The row is narrow for a long description: the hint shows it whole.
    row->setToolTip(Q(item.path + "\n" + DescribeMedia(item.info, UserDecimalSeparator())));
    form_.lstPool->addItem(row);
  }
  UpdatePoolCounter();
}

void TPoolController::UpdatePoolCounter() {
  int count = static_cast<int>(form_.Project()->pool.size());
  // The three word forms follow Russian plurals, as for 1, 2 and 5 files.
  form_.lblPoolInfo->setText(QString::asprintf("%d ", count) +
                             Q(PluralRu(count, "файл", "файла", "файлов")) +
                             QStringLiteral(" в проекте"));
}

// The result points into thumbs_, so it is good only until that vector changes; use it at once, as
// the row painting does. nullptr means no picture is ready for the path.
const QImage* TPoolController::ThumbnailOf(const std::string& path) const {
  auto found = thumb_index_.find(path);
  return found == thumb_index_.end() ? nullptr : &thumbs_[found->second];
}

void TPoolController::lstPoolClick() {
  int index = SelectedPoolIndex();
  const auto& pool = form_.Project()->pool;
  // Covers both no selection (-1) and a list that is out of step with the pool.
  if (index < 0 || index >= static_cast<int>(pool.size())) return;
  const TMediaItem& item = *pool[index];
  form_.SetStatus(Q(ExtractFileName(item.path) + " — " +
                    DescribeMedia(item.info, UserDecimalSeparator()) + ", " +
                    SecondsToText(item.info.duration) + " с"));
}
