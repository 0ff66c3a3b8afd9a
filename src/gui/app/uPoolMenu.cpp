// The pool's pop-up menu: placing on a chosen track, the item's crop and rotation, taking its
// clips off the tracks and removing it from the project; and the project information window.
#include <QAction>
#include <QListWidget>
#include <QMenu>

#include "app/uMainForm.h"
#include "app/uPanCropForm.h"
#include "app/uPoolController.h"
#include "app/uProjectInfoForm.h"
#include "assembly/uTransformFilter.h"
#include "base/uAppTypes.h"
#include "model/uProject.h"
#include "platform/uPaths.h"
#include "pool/uPoolTexts.h"
#include "timeline/uTimelineCtrl.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Clips are matched by the media id they hold, so a file placed three times counts as three. A
// result of 0 tells RemoveFromTracks that there is nothing to take off.
int CountClipsOf(const TProject& project, const std::string& media_id) {
  int count = 0;
  for (const auto& track : project.tracks)
    for (const auto& clip : track->clips) count += clip->media == media_id ? 1 : 0;
  return count;
}

}  // namespace

// Creates the fixed entries once; the track submenu stays empty until UpdatePoolMenu fills it. The
// handlers capture no item: each command asks for the selection when it is triggered.
void TPoolController::BuildPoolMenu() {
  mnuPool = new QMenu(&form_);
  mnuPool->setObjectName(QStringLiteral("mnuPool"));
  mnuPoolTracks = mnuPool->addMenu(QStringLiteral("Добавить на дорожку"));
  mnuPoolTracks->setObjectName(QStringLiteral("mnuPoolTracks"));
  mnuPool->addSeparator();
  actPoolCrop = mnuPool->addAction(QStringLiteral("Кадрирование и поворот..."));
  actPoolCrop->setObjectName(QStringLiteral("actPoolCrop"));
  mnuPool->addSeparator();
  actPoolRemoveClips = mnuPool->addAction(QStringLiteral("Убрать со всех дорожек"));
  actPoolRemoveClips->setObjectName(QStringLiteral("actPoolRemoveClips"));
  actPoolDelete = mnuPool->addAction(QStringLiteral("Удалить из проекта"));
  actPoolDelete->setObjectName(QStringLiteral("actPoolDelete"));
  connect(actPoolCrop, &QAction::triggered, this, [this] { CropPoolItem(); });
  connect(actPoolRemoveClips, &QAction::triggered, this, [this] { RemoveFromTracks(); });
  connect(actPoolDelete, &QAction::triggered, this, [this] { RemoveFromProject(); });
}

// The track submenu is rebuilt and every entry is enabled only with a selected item.
void TPoolController::UpdatePoolMenu() {
  // Clearing a QMenu deletes the actions it owns, and their connections go with them, so no entry
  // from an earlier fill keeps a stale track number.
  mnuPoolTracks->clear();
  const TProject& project = *form_.Project();
  for (int i = 0; i < static_cast<int>(project.tracks.size()); ++i) {
    QAction* item = mnuPoolTracks->addAction(Q(project.tracks[i]->name));
    item->setObjectName(QStringLiteral("actPoolTrack%1").arg(i));
    // The track number is copied into the handler when the menu is filled, while the pool
    // selection and the cursor time are read at the click.
    connect(item, &QAction::triggered, this,
            [this, i] { PlacePoolItem(SelectedPoolIndex(), i, form_.timeline->CursorTime); });
  }
  // With no selection, or one past the end of the pool, the entries are greyed out. The commands
  // repeat this range test themselves, since they can't rely on the state the menu had when it was
  // filled.
  int index = SelectedPoolIndex();
  bool selected = index >= 0 && index < static_cast<int>(project.pool.size());
  mnuPoolTracks->menuAction()->setEnabled(selected);
  for (QAction* action : mnuPoolTracks->actions()) action->setEnabled(selected);
  for (QAction* action : {actPoolCrop, actPoolRemoveClips, actPoolDelete})
    action->setEnabled(selected);
}

// The update has to come first: popup() returns without waiting for a choice, and the tracks may
// have changed since the last showing.
void TPoolController::PopupPoolMenu(const QPoint& global) {
  UpdatePoolMenu();
  mnuPool->popup(global);
}

void TPoolController::CropPoolItem() {
  TProject& project = *form_.Project();
  int index = SelectedPoolIndex();
  if (index < 0 || index >= static_cast<int>(project.pool.size())) return;
  // The crop is measured against the project's frame, and without a master there is no frame to
  // measure against.
  if (!project.HasMaster()) {
    InformationBox(&form_,
                   QStringLiteral("Параметры проекта ещё не заданы: добавьте сначала видеофайл."));
    return;
  }
  TMediaItem* item = project.pool[index].get();
  // The id is carried across the dialog instead of the pointer; the item is looked up again
  // afterwards, and if it has gone the command ends before anything is recorded.
  std::string item_id = item->id;
  // The dialog works on a copy of the transform, so leaving it without accepting changes nothing
  // in the project.
  TClipTransform transform = item->transform;
  // As shown: the transform aims at the project's frame as the output shows it.
  int W = 0, H = 0;
  ShownFrame(project.master, W, H);
  if (!RunPanCropDialog(&form_, item->path, AsShown(item->info), W, H, transform,
                        project.CacheDir() + "pancrop.png"))
    return;
  item = project.FindMediaById(item_id);
  if (!item) return;
  form_.timeline->CancelDrag();
  // The snapshot must precede both the new transform and the clearing of the copy's path; taken
  // later, an undo would keep part of the change.
  project.PushUndo();
  item->transform = transform;
  // A normalised copy made with the former frame settings no longer fits the item. With its path
  // emptied, AskAndNormalize stops taking the copy as ready and compares the source with the
  // master again at the next placement.
  if (!item->normalized_path.empty()) {
    item->SetNormalizedPath("");
    form_.AddLog(
        QStringLiteral("Настройки кадра изменились — приведённую копию надо сделать заново."));
    form_.lstPool->viewport()->update();
  }
  form_.UpdateCaption();
  form_.RequestPreviewRebuild();
  form_.SetStatus(QStringLiteral("Кадрирование обновлено: ") + Q(FitModeText(transform.fit)));
}

// Nothing to take off: nothing is recorded (no snapshot to drop, the redo history stays).
void TPoolController::RemoveFromTracks() {
  TProject& project = *form_.Project();
  int index = SelectedPoolIndex();
  if (index < 0 || index >= static_cast<int>(project.pool.size())) return;
  // The id is copied because the loop below compares against it while it is removing clips.
  const std::string media_id = project.pool[index]->id;
  int count = CountClipsOf(project, media_id);
  if (count == 0) {
    form_.SetStatus(QStringLiteral("Клипов этого файла на монтаже нет."));
    return;
  }
  form_.timeline->CancelDrag();
  project.PushUndo();
  // Runs from the last clip to the first because a removal moves the later clips down. With clips
  // A, A, B and A to go, a forward loop would remove index 0, then look at index 1 and miss the
  // second A, now at 0.
  for (const auto& track : project.tracks)
    for (int i = track->Count() - 1; i >= 0; --i)
      if (track->clips[i]->media == media_id) track->Remove(track->clips[i].get());
  form_.timeline->Refresh();
  form_.RequestPreviewRebuild();
  form_.UpdateCaption();
  // The count was taken before the removal, since by now it would be 0. The three word forms
  // follow Russian plurals: 1 клип, 2 клипа, 5 клипов.
  form_.SetStatus(QStringLiteral("Убрано ") + QString::number(count) + QStringLiteral(" ") +
                  Q(PluralRu(count, "клип", "клипа", "клипов")));
}

void TPoolController::RemoveFromProject() {
  TProject& project = *form_.Project();
  int index = SelectedPoolIndex();
  if (index < 0 || index >= static_cast<int>(project.pool.size())) return;
  std::string item_id = project.pool[index]->id;
  QString text = QStringLiteral("Удалить ") + Q(ExtractFileName(project.pool[index]->path)) +
                 QStringLiteral(" из проекта? Его клипы пропадут со всех дорожек.");
  // The answer is the button's index: 0 is "Да", and any other result leaves the project as it
  // was.
  if (ShowMessageBox(&form_, QStringLiteral("ruko"), text, TMsgKind::Confirmation,
                     {QStringLiteral("Да"), QStringLiteral("Нет")}, 1) != 0)
    return;
  // The item is searched by id after the question, because its index or address may no longer hold
  // once the message box has closed.
  TMediaItem* item = project.FindMediaById(item_id);
  if (!item) return;
  form_.timeline->CancelDrag();
  // One snapshot holds the item and all its clips: one undo brings them all back.
  project.PushUndo();
  project.RemoveMedia(item);
  RefreshPool();
  form_.timeline->Refresh();
  form_.RequestPreviewRebuild();
  form_.UpdateCaption();
}

void TPoolController::ShowProjectInfoCommand() { ShowProjectInfo(&form_, *form_.Project()); }
