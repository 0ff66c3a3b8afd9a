// The pool controller's placement of an item on a track: the mismatch question, the
// normalisation behind the modal progress window, and the clip with its one undo step.
#include <QListWidget>
#include <QTimer>

#include "app/uMainForm.h"
#include "app/uMismatchForm.h"
#include "app/uPoolController.h"
#include "app/uPoolList.h"
#include "app/uProgressForm.h"
#include "base/uAppTypes.h"
#include "media/uMediaProbe.h"
#include "model/uProject.h"
#include "platform/uPaths.h"
#include "pool/uNormalize.h"
#include "pool/uPlacePoolItem.h"
#include "timeline/uTimelineCtrl.h"
#include "tools/uFfmpegJob.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

bool TPoolController::PlacePoolItem(int pool_index, int track_index, double time) {
  TProject& project = *form_.Project();
  if (pool_index < 0 || pool_index >= static_cast<int>(project.pool.size())) {
    form_.SetStatus(QStringLiteral("Сначала выберите файл в списке."));
    return false;
  }
  TMediaItem& item = *project.pool[pool_index];
  std::string refusal = PlacementRefusal(project, item, track_index);
  if (!refusal.empty()) {
    form_.SetStatus(Q(refusal));
    return false;
  }
  std::string item_id = item.id;
  bool normalize = false;
  std::string copy_path;
  if (!PlacesSoundOnly(project, item, track_index) && !AskAndNormalize(item, normalize, copy_path))
    return false;
  // A modal window ran its own event loop: find the item again rather than trust the reference.
  TMediaItem* target = project.FindMediaById(item_id);
  if (!target) return false;
  // One undo step takes back the whole placement: the normalised copy, a new track, the clip.
  form_.timeline->CancelDrag();
  project.PushUndo();
  if (normalize) {
    target->SetNormalizedPath(copy_path);
    form_.AddLog(QStringLiteral("Файл приведён к параметрам проекта: ") + Q(copy_path));
  }
  TPlacement placed = PlaceOnTrack(project, *target, track_index, time);
  if (!placed.created_track.empty())
    form_.AddLog(QStringLiteral("Заведена дорожка ") + Q(placed.created_track));
  if (placed.moved_to_end)
    form_.AddLog(QStringLiteral("На дорожке ") + Q(placed.track->name) +
                 QStringLiteral(" в этом месте занято — поставил в конец."));
  form_.timeline->Refresh();
  form_.lstPool->viewport()->update();
  form_.RequestPreviewRebuild();
  form_.UpdateCaption();
  form_.UpdateTimeLabel();
  form_.SetStatus(QStringLiteral("Добавлен клип на дорожку ") + Q(placed.track->name));
  if (normalize) StartPeaks();
  return true;
}

// The mismatch question (not asked again for an item already normalised) and, when the
// user chooses it, the normalisation. False when the placement must stop.
bool TPoolController::AskAndNormalize(TMediaItem& item, bool& normalize, std::string& copy_path) {
  TProject& project = *form_.Project();
  normalize = false;
  if (!project.HasMaster()) return true;
  if (!item.normalized_path.empty() && FileExists(item.normalized_path)) return true;
  TMismatches mismatches = CompareMedia(project.master, item.info, UserDecimalSeparator());
  if (mismatches.empty()) return true;
  switch (AskMismatch(&form_, item.path, mismatches)) {
    case 1:
      return true;
    case 2:
      normalize = true;
      return NormalizeItem(item, copy_path);
    default:
      return false;
  }
}

// Runs the normalisation job behind the modal progress window; the item is not changed here.
bool TPoolController::NormalizeItem(TMediaItem& item, std::string& copy_path) {
  TProject& project = *form_.Project();
  copy_path = NormalizedCopyPath(project.CacheDir(), item.path, project.master);
  if (!ForceDirectories(ExtractFileDir(copy_path))) {
    form_.AddLog(QStringLiteral("Не удалось создать каталог для приведённых файлов."));
    return false;
  }
  const std::string part = NormalizePartPath(copy_path);
  DeleteFileIfExists(part);
  TFfmpegJob job(NormalizeCommand(item, project.master, part), item.info.duration,
                 "Привожу к параметрам проекта", part);
  TProgressForm progress(&form_);
  progress.setWindowTitle(QStringLiteral("Приведение к параметрам проекта"));
  progress.SetStage(Q(job.Caption));
  progress.OnCancel = [&job] { job.Cancel(); };
  job.OnProgress = [&progress](TFfmpegJob* j) { progress.SetProgress(j->Progress); };
  job.OnLog = [this, &progress](TFfmpegJob* j) {
    progress.AddLine(Q(j->LogLine));
    form_.AddLog(Q(j->LogLine));
  };
  job.OnTerminate = [&progress](TWorkerThread* thread) {
    auto* j = static_cast<TFfmpegJob*>(thread);
    progress.Finish(j->Success, Q(j->Message));
    // A finished or cancelled run closes the window; a failure stays to be read.
    if (j->Success || j->Cancelled) progress.done(QDialog::Accepted);
  };
  job.Start();
  progress.exec();
  job.WaitFor();
  std::string error = job.Message;
  bool ok = job.Success && PublishNormalized(part, copy_path, project.master.rotation, error);
  if (!ok) {
    DeleteFileIfExists(part);
    form_.AddLog(QStringLiteral("Приведение не удалось: ") + Q(error));
  }
  return ok;
}
