// The pool controller's background workers: thumbnails, waveform peaks, the standard inserts
// of a new master, what each reports to the activity indicator, and stopping them all.
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <algorithm>

#include "app/uMainForm.h"
#include "app/uPoolController.h"
#include "assembly/uFlatten.h"
#include "assembly/uGenerate.h"
#include "base/uAppTypes.h"
#include "media/uThumbs.h"
#include "media/uWaveform.h"
#include "model/uProject.h"
#include "platform/uPaths.h"
#include "timeline/uTimelineCtrl.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Turns a zero-based position into the text's one-based count: done 0 of 5 reads "1 из 5", and
// done 5 of 5 stays "5 из 5" thanks to the min. A negative done becomes 0, and a total of 0 leaves
// the text empty. The format must take exactly two ints.
TActivityReport CountedReport(int kind, int done, int total, const char* format) {
  TActivityReport report;
  report.kind = kind;
  report.done = std::max(0, done);
  report.total = total;
  if (total > 0) report.text = QString::asprintf(format, std::min(report.done + 1, total), total);
  return report;
}

}  // namespace

// ---- thumbnails ----

void TPoolController::StartThumbnails() {
  // A running worker is stopped and waited for, so two never run together. What it had not
  // delivered is not in thumb_index_ and is therefore requested again below.
  if (thumb_worker_) {
    thumb_worker_->Terminate();
    thumb_worker_->WaitFor();
    thumb_worker_.reset();
  }
  if (shut_down_) return;
  TProject& project = *form_.Project();
  TThumbRequests requests;
  for (const auto& item : project.pool) {
    if (thumb_index_.count(item->path)) continue;
    if (!item->info.has_video) continue;  // a sound has no picture to show
    TThumbRequest request;
    request.Source = ExpandFileName(item->path);
    request.ThumbFile = ThumbPath(project.CacheDir(), item->path);
    // A still image has a single frame, so it is read at 0; a video's moment is derived from its
    // duration.
    request.Time = item->info.kind == TMediaKind::Image ? 0 : ThumbTime(item->info.duration);
    request.ItemId = item->id;
    requests.push_back(std::move(request));
  }
  if (requests.empty()) return;
  // Kept for ThumbActivity, which needs the size of the batch after the request list has gone.
  thumb_total_ = static_cast<int>(requests.size());
  thumb_worker_ = std::make_unique<TThumbThread>(requests);
  thumb_worker_->OnThumb = [this](TThumbThread*, const std::string& source,
                                  const std::string& thumb) { ThumbReady(source, thumb); };
  thumb_worker_->Start();
}

// The worker is handed absolute sources; the index keys on the item's path as stored.
void TPoolController::ThumbReady(const std::string& source, const std::string& thumb) {
  // Without a file no index entry is made, so the next StartThumbnails asks for this item again.
  if (!FileExists(thumb)) return;
  for (const auto& item : form_.Project()->pool) {
    // The loop goes on after a match: two items whose stored paths expand to the same source each
    // get their own entry, while those already indexed are skipped.
    if (ExpandFileName(item->path) != source || thumb_index_.count(item->path)) continue;
    QImage picture(Q(thumb));
    if (picture.isNull()) return;
    // Gives the list pictures of one size: the thumbnail is drawn unscaled at the top left, black
    // fills what it doesn't cover, and anything beyond the frame is cut.
    QImage framed(kThumbWidth, kThumbHeight, QImage::Format_RGB32);
    framed.fill(Qt::black);
    QPainter painter(&framed);
    painter.drawImage(0, 0, picture);
    painter.end();
    thumbs_.push_back(framed);
    // The position is taken after the push, so the first picture gets 0.
    thumb_index_[item->path] = static_cast<int>(thumbs_.size()) - 1;
    form_.lstPool->viewport()->update();
  }
}

// ---- waveform peaks ----

void TPoolController::StartPeaks() {
  // Unlike the thumbnails, a running analysis is left to finish. The request is only noted, and
  // several requests during one run lead to a single rerun from PeaksEnded.
  if (peaks_worker_ && !peaks_finished_) {
    peaks_restart_ = true;
    return;
  }
  peaks_worker_.reset();
  peaks_finished_ = false;
  peaks_restart_ = false;
  if (shut_down_) return;
  TProject& project = *form_.Project();
  TPeaksRequests requests;
  for (const auto& item : project.pool) {
    if (!item->info.has_audio) continue;
    // Peaks belong to the file in effect, so an item that has just been normalised needs its own;
    // PlacePoolItem calls this method for that reason.
    const std::string& key = item->EffectivePath();
    if (GetPeaks(project.CacheDir(), key).Valid) continue;
    // The worker reads an absolute path, but the cache file is named from the path as stored, the
    // same key GetPeaks is asked with.
    requests.push_back({ExpandFileName(key), PeaksCachePath(project.CacheDir(), key)});
  }
  if (requests.empty()) return;
  peaks_total_ = static_cast<int>(requests.size());
  peaks_worker_ = std::make_unique<TPeaksThread>(requests);
  peaks_worker_->OnPeaks = [this](TPeaksThread*, const std::string&) {
    // Misses are remembered by the cache: forget them so the next paint reads the new file.
    ClearPeaksCache();
    form_.timeline->Refresh();
  };
  peaks_worker_->OnTerminate = [this](TWorkerThread*) { PeaksEnded(); };
  peaks_worker_->Start();
}

void TPoolController::PeaksEnded() {
  // Must be set before the restart: otherwise StartPeaks would take the worker for a running one,
  // note another rerun and return.
  peaks_finished_ = true;
  if (peaks_restart_ && !shut_down_) StartPeaks();
}

// ---- the standard inserts of a new master ----

void TPoolController::StartStandardInserts() {
  // A call during a run is dropped, not queued; InsertsEnded empties the pointer, which lets a
  // later call start.
  if (inserts_ || shut_down_) return;
  TProject& project = *form_.Project();
  TGenRequests requests = StandardInsertRequests(project);
  if (requests.empty()) return;
  inserts_ = std::make_unique<TGenerateThread>(requests, project.master);
  // Its progress shows in the activity indicator: the status line keeps what the user did.
  inserts_->OnLog = [this](const std::string& line) { form_.AddLog(Q(line)); };
  inserts_->OnTerminate = [this](TWorkerThread*) { InsertsEnded(); };
  inserts_->Start();
}

void TPoolController::InsertsEnded() {
  // The outcome and the error text are copied out first, because the reset destroys the thread
  // that holds them. A cancelled run does not count as ok.
  bool ok = inserts_->Done() && !inserts_->Cancelled();
  std::string error = inserts_->Error();
  inserts_.reset();
  if (shut_down_) return;
  if (ok) {
    form_.RequestPreviewRebuild();
    return;
  }
  form_.AddLog(QStringLiteral("Не удалось подготовить вставки: ") + Q(error));
  form_.SetStatus(QStringLiteral("Вставки подготовить не удалось."));
}

// ---- the activity indicator ----

TActivityReport TPoolController::InsertActivity() const {
  TActivityReport report;
  if (!inserts_) return report;
  // The kinds tell the activities apart: 1 inserts, 2 peaks, 3 thumbnails, 4 file probing.
  report.kind = 1;
  report.total = inserts_->RequestCount();
  report.done = inserts_->Current();
  report.text = inserts_->Status().empty() ? QStringLiteral("Готовлю участки монтажа")
                                           : Q(inserts_->Status());
  report.busy_start = inserts_->CurrentStartTime();
  report.busy_end = inserts_->CurrentEndTime();
  return report;
}

TActivityReport TPoolController::ProbeActivity() const {
  if (!probe_) return {};
  return CountedReport(4, probe_->Handled(), probe_->Total(), "Читаю файлы: %d из %d");
}

TActivityReport TPoolController::PeaksActivity() const {
  // An ended worker object stays until the next start, so the flag, not the pointer, tells whether
  // there is work going on.
  if (!peaks_worker_ || peaks_finished_) return {};
  return CountedReport(2, peaks_worker_->CurrentIndex(), peaks_total_, "Разбор звука: %d из %d");
}

// A finished worker stays until the next start; it no longer counts as activity.
TActivityReport TPoolController::ThumbActivity() const {
  if (!thumb_worker_ || thumb_worker_->Finished()) return {};
  int done = thumb_worker_->CurrentIndex();
  // The position can reach the total a moment before the thread counts as finished; the indicator
  // is dropped already then.
  if (done >= thumb_total_) return {};
  return CountedReport(3, done, thumb_total_, "Миниатюры: %d из %d");
}

// ---- shutdown ----

void TPoolController::Shutdown() {
  if (shut_down_) return;
  // Set before any worker is stopped: the start methods and the end handlers test it, so an end
  // event arriving during the waits below starts nothing new.
  shut_down_ = true;
  batches_.clear();
  if (probe_) {
    probe_->Terminate();
    probe_->WaitFor();
    probe_.reset();
  }
  if (thumb_worker_) {
    form_.AddLog(QStringLiteral("Закрытие: жду поток миниатюр."));
    thumb_worker_->Terminate();
    thumb_worker_->WaitFor();
    thumb_worker_.reset();
  }
  if (peaks_worker_) {
    form_.AddLog(QStringLiteral("Закрытие: жду разбор звука."));
    // Drops a noted rerun before the worker ends.
    peaks_restart_ = false;
    peaks_worker_->Terminate();
    peaks_worker_->WaitFor();
    peaks_worker_.reset();
  }
  if (inserts_) {
    inserts_->Cancel();
    inserts_->WaitFor();
    inserts_.reset();
  }
  // The index holds positions in thumbs_, so the two are emptied together.
  thumbs_.clear();
  thumb_index_.clear();
}
