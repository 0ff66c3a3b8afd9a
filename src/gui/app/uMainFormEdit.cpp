// The main window's side of editing: undo and redo, the edit and project menu commands, the
// snap and ripple switches with their hints and the ripple pop-up, adding and removing tracks,
// the clip crop, and what the window does when the timeline reports a change. The clip
// operations themselves belong to the timeline control; here they are started and answered.
#include <QAction>
#include <QActionGroup>
#include <QListWidget>
#include <QMenu>
#include <algorithm>

#include "app/uMainForm.h"
#include "assembly/uTransformFilter.h"
#include "base/uAppTypes.h"
#include "model/uProject.h"
#include "timeline/uTimelineCtrl.h"
#include "ui/uThemedButton.h"

namespace {

void Wire(QAction* action, QObject* context, const std::function<void()>& command) {
  QObject::connect(action, &QAction::triggered, context, [command] { command(); });
  action->setEnabled(true);
}

}  // namespace

void TMainForm::ConnectEditCommands() {
  Wire(actUndo, this, [this] { UndoCommand(); });
  Wire(actRedo, this, [this] { RedoCommand(); });
  Wire(actSplit, this, [this] { SplitCommand(false); });
  Wire(actSplitPrecise, this, [this] { SplitCommand(true); });
  Wire(actDeleteSelected, this, [this] { DeleteSelectedCommand(); });
  Wire(actSelectAll, this, [this] { SelectAllCommand(); });
  Wire(actCloseGap, this, [this] { CloseGapCommand(); });
  Wire(actAutoRipple, this, [this] { ToggleRipple(); });
  Wire(actAddTrack, this, [this] { AddTrackCommand(); });
  Wire(actRemoveTrack, this, [this] { RemoveTrackCommand(); });
  Wire(actRelink, this, [this] { RelinkCommand(); });
}

void TMainForm::AttachTimelineEvents() {
  timeline->OnEdit = [this](TTimelineControl*) { TimelineEdited(); };
  timeline->OnCursorChange = [this](TTimelineControl*) { TimelineCursorMoved(); };
  timeline->OnSelectionChange = [this](TTimelineControl*) { TimelineSelectionChanged(); };
  timeline->OnTrackSelect = [this](TTimelineControl*) { TimelineTrackSelected(); };
  timeline->OnTracksChange = [this](TTimelineControl*) { UpdateCaption(); };
  timeline->OnTransformClick = [this](TTimelineControl*, TClip* clip) { ClipCrop(clip); };
}

// ---- undo and redo ----

void TMainForm::AfterHistoryStep(const QString& status) {
  // The snapshot rebuilt the pool: mark the gone files again.
  CheckMissingMedia(false);
  RefreshPool();
  int last = static_cast<int>(project_->tracks.size()) - 1;
  timeline->SelectedTrack = std::max(0, std::min(timeline->SelectedTrack, last));
  timeline->ClampVScroll();
  timeline->Refresh();
  // The ripple settings travel inside the snapshots.
  UpdateRippleUI();
  ForgetLoadedPreview();  // the next rebuild reloads even an equal edit
  RequestPreviewRebuild();
  UpdateCaption();
  UpdateTimeLabel();
  SetStatus(status);
}

void TMainForm::UndoCommand() {
  if (!project_->CanUndo()) {
    SetStatus(QStringLiteral("Отменять нечего."));
    return;
  }
  // A drag still in progress is finished first: undo replaces every clip it points at.
  timeline->CancelDrag();
  std::string error;
  if (!project_->Undo(error)) {
    // The project stays as it was; the step remains on its stack.
    AddLog(QString::fromStdString("ОШИБКА: " + error));
    SetStatus(QString::fromStdString(error));
    return;
  }
  AfterHistoryStep(QStringLiteral("Отменено."));
}

void TMainForm::RedoCommand() {
  if (!project_->CanRedo()) {
    SetStatus(QStringLiteral("Повторять нечего."));
    return;
  }
  timeline->CancelDrag();
  std::string error;
  if (!project_->Redo(error)) {
    // The project stays as it was; the step remains on its stack.
    AddLog(QString::fromStdString("ОШИБКА: " + error));
    SetStatus(QString::fromStdString(error));
    return;
  }
  AfterHistoryStep(QStringLiteral("Повторено."));
}

// ---- clip commands ----

void TMainForm::SplitCommand(bool precise) {
  timeline->SplitAtCursor(precise, true);
  if (precise) SetStatus(QStringLiteral("Точный рез: стык будет перекодирован при сборке."));
}

void TMainForm::DeleteSelectedCommand() { timeline->DeleteSelected(); }

void TMainForm::SelectAllCommand() { timeline->SelectAll(); }

// The menu's pointer is on the menu, not on a track: the command works on the current track.
void TMainForm::CloseGapCommand() {
  int index = timeline->SelectedTrack;
  if (index < 0 || index >= static_cast<int>(project_->tracks.size())) {
    SetStatus(QStringLiteral(
        "Не выбрана дорожка: щёлкните по её заголовку, затем схлопните дыру под курсором."));
    return;
  }
  QString name = QString::fromStdString(project_->tracks[index]->name);
  if (timeline->CloseGapOnTrack(index) == 0)
    SetStatus(QStringLiteral("На дорожке ") + name + QStringLiteral(" под курсором нет дыры."));
  else
    SetStatus(QStringLiteral("Дыра на дорожке ") + name + QStringLiteral(" схлопнута."));
}

// ---- the timeline's notifications ----

void TMainForm::TimelineEdited() {
  kept_status_serial_ = -1;  // an edit of the user's: its render plan may take the line
  RequestPreviewRebuild();
  UpdateCaption();
  UpdateTimeLabel();
}

void TMainForm::TimelineSelectionChanged() {
  int count = project_->SelectedCount();
  SetStatus(QStringLiteral("Выделено ") + QString::number(count) + QStringLiteral(" ") +
            QString::fromStdString(PluralRu(count, "клип", "клипа", "клипов")));
}

void TMainForm::TimelineTrackSelected() {
  int index = timeline->SelectedTrack;
  if (index < 0 || index >= static_cast<int>(project_->tracks.size())) return;
  SetStatus(QStringLiteral("Выбрана дорожка ") +
            QString::fromStdString(project_->tracks[index]->name));
}

// ---- snap and ripple ----

void TMainForm::btnSnapClick() {
  timeline->SnapEnabled = !timeline->SnapEnabled;
  timeline->Refresh();
  UpdateSnapUI();
}

void TMainForm::UpdateSnapUI() {
  bool on = timeline->SnapEnabled;
  btnSnap->SetDown(on);
  btnSnap->setToolTip(QStringLiteral("Прилипание: ") +
                      (on ? QStringLiteral("включено") : QStringLiteral("выключено")) +
                      QStringLiteral(".\nShift во время перетаскивания меняет решение на "
                                     "противоположное."));
}

void TMainForm::btnRippleClick() { ToggleRipple(); }

void TMainForm::ToggleRipple() {
  project_->ripple_enabled = !project_->ripple_enabled;
  UpdateRippleUI();
  SetStatus(project_->ripple_enabled
                ? QStringLiteral("Автосхлопывание включено: клипы правее едут вместе с "
                                 "перетаскиваемым.")
                : QStringLiteral("Автосхлопывание выключено: клипы правее остаются на месте."));
}

void TMainForm::UpdateRippleUI() {
  bool on = project_->ripple_enabled;
  bool all = project_->ripple_mode == TRippleMode::All;
  btnRipple->SetDown(on);
  btnRipple->setToolTip(
      (on ? QStringLiteral("Автосхлопывание включено, режим: ")
          : QStringLiteral("Автосхлопывание выключено, режим: ")) +
      (all ? QStringLiteral("все дорожки") : QStringLiteral("текущая дорожка")) +
      QStringLiteral(".\nCtrl+K — включить или выключить. Режим действует и при выключенном "
                     "автосхлопывании: по нему работает Ctrl+Shift+R."));
  btnRippleMenu->setToolTip(QStringLiteral("Выбрать режим схлопывания"));
  if (actAutoRipple) actAutoRipple->setChecked(on);
  if (actRippleAll) (all ? actRippleAll : actRippleCurrent)->setChecked(true);
}

void TMainForm::BuildRippleMenu() {
  mnuRipple = new QMenu(this);
  mnuRipple->setObjectName(QStringLiteral("mnuRipple"));
  auto* group = new QActionGroup(mnuRipple);
  actRippleCurrent = mnuRipple->addAction(QStringLiteral("Только текущая дорожка"));
  actRippleCurrent->setObjectName(QStringLiteral("actRippleCurrent"));
  actRippleAll = mnuRipple->addAction(QStringLiteral("Все дорожки"));
  actRippleAll->setObjectName(QStringLiteral("actRippleAll"));
  for (QAction* item : {actRippleCurrent, actRippleAll}) {
    item->setCheckable(true);
    group->addAction(item);
  }
  connect(actRippleCurrent, &QAction::triggered, this, [this] { SetRippleMode(false); });
  connect(actRippleAll, &QAction::triggered, this, [this] { SetRippleMode(true); });
}

void TMainForm::btnRippleMenuClick() {
  UpdateRippleUI();  // checks the current mode's item
  mnuRipple->popup(btnRippleMenu->mapToGlobal(QPoint(0, btnRippleMenu->height())));
}

// Choosing a mode also turns ripple on.
void TMainForm::SetRippleMode(bool all_tracks) {
  project_->ripple_mode = all_tracks ? TRippleMode::All : TRippleMode::Current;
  project_->ripple_enabled = true;
  UpdateRippleUI();
}

// ---- tracks ----

void TMainForm::AddTrackCommand() {
  timeline->CancelDrag();
  project_->PushUndo();
  project_->AddTrack("V" + std::to_string(project_->CountTracks(TTrackKind::Video) + 1),
                     TTrackKind::Video);
  timeline->Refresh();
  UpdateCaption();
}

void TMainForm::RemoveTrackCommand() {
  int count = static_cast<int>(project_->tracks.size());
  if (count <= 1) {
    SetStatus(QStringLiteral("Последнюю дорожку удалить нельзя."));
    return;
  }
  const TTrack& last = *project_->tracks[count - 1];
  if (last.Count() > 0) {
    QString question = QStringLiteral("На дорожке ") + QString::fromStdString(last.name) +
                       QStringLiteral(" есть клипы: ") + QString::number(last.Count()) +
                       QStringLiteral(". Удалить дорожку вместе с ними?");
    if (ShowMessageBox(this, QStringLiteral("ruko"), question, TMsgKind::Confirmation,
                       {QStringLiteral("Удалить"), QStringLiteral("Отмена")}, 1) != 0) {
      SetStatus(QStringLiteral("Дорожка осталась."));
      return;
    }
  }
  timeline->CancelDrag();
  project_->PushUndo();
  project_->DeleteTrack(count - 1);
  timeline->SelectedTrack = std::min(timeline->SelectedTrack, count - 2);
  timeline->ClampVScroll();
  timeline->Refresh();
  RequestPreviewRebuild();
  UpdateCaption();
}

// ---- the clip crop ----

void TMainForm::ClipCrop(TClip* clip) {
  TMediaItem* item = clip ? project_->FindMediaById(clip->media) : nullptr;
  if (!item) return;
  if (!project_->HasMaster()) {
    InformationBox(this,
                   QStringLiteral("Параметры проекта ещё не заданы: добавьте сначала видеофайл."));
    return;
  }
  if (!RunCropDialog) return;
  TClipTransform transform = clip->transform;
  std::string clip_id = clip->id;
  // As shown: the transform aims at the project's frame as the output shows it.
  int W = 0, H = 0;
  ShownFrame(project_->master, W, H);
  if (!RunCropDialog(this, item->EffectivePath(), AsShown(item->info), W, H, transform,
                     project_->CacheDir() + "pancrop.png"))
    return;
  // The dialog ran its own event loop: find the clip again rather than trust the pointer.
  TClip* target = nullptr;
  for (const auto& track : project_->tracks)
    for (const auto& candidate : track->clips)
      if (candidate->id == clip_id) target = candidate.get();
  if (!target) return;
  project_->PushUndo();
  target->transform = transform;
  timeline->Refresh();
  ForgetLoadedPreview();
  RequestPreviewRebuild();
  UpdateCaption();
}
