// The project commands: new, open, save, save as, recent projects, the save question.
#include <QMenu>

#include "app/uMainForm.h"
#include "app/uPoolController.h"
#include "base/uAppTypes.h"
#include "media/uRateRepair.h"
#include "media/uRotationRefresh.h"
#include "model/uProject.h"
#include "model/uSettings.h"
#include "model/uUnsavedCache.h"
#include "platform/uPaths.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// True means the caller may replace the current project. A save that fails or is called off in its
// file dialog returns false as well, so unsaved changes are not dropped by accident.
bool TMainForm::ConfirmSaveIfModified() {
  if (!project_->Modified) return true;
  switch (ConfirmYesNoCancel(this, QStringLiteral("Проект изменён. Сохранить?"))) {
    case 0:
      return SaveProject();
    case 1:
      return true;
    default:
      return false;
  }
}

void TMainForm::NewProjectCommand() {
  if (!ConfirmSaveIfModified()) return;
  project_->InitNew();
  AfterProjectLoaded();
  AddLog(QStringLiteral("Новый проект."));
}

void TMainForm::OpenProjectCommand() {
  if (!ConfirmSaveIfModified()) return;
  OpenProjectDialog.initial_dir = Q(settings_->last_project_dir);
  QStringList files = RunFileDialog(this, OpenProjectDialog);
  if (files.isEmpty()) return;
  settings_->last_project_dir = ExtractFileDir(files.first().toStdString());
  OpenProjectFile(files.first());
}

// The common tail of a new and an opened project: everything that was tied to the previous one is
// brought into line with the current contents.
void TMainForm::AfterProjectLoaded() {
  // Done first, so that the pool and the preview refreshed below already work with the rotations
  // read from the files.
  if (project_->rotations_unknown) {
    const int changed = RefreshRotations(*project_);
    if (changed > 0)
      AddLog(QStringLiteral("Проект записан без поворотов картинки; они прочитаны из файлов заново "
                            "(изменено: %1).")
                 .arg(changed));
  }
  if (pool_) pool_->ProjectReplaced();
  CheckMissingMedia(false);
  SetTimelineCursor(0);
  FitTimeline();
  // Must precede the rebuild request, or an edit equal to the loaded one would not be reloaded.
  ForgetLoadedPreview();
  RefreshPool();
  UpdateRippleUI();
  UpdateCaption();
  RequestPreviewRebuild();
  FollowProjectLock();
  FollowUnsavedCache();
}

// Tracks the cache folder of a project that has no file name; for a named project the tracked
// value is empty. When it changes, say from an unsaved project to an opened one, the old folder is
// handed to RemoveUnsavedCache and also noted in retired_caches_.
void TMainForm::FollowUnsavedCache() {
  const std::string now = project_->FileName.empty() ? project_->UnsavedCacheDir : "";
  if (now == unsaved_cache_) return;
  if (!unsaved_cache_.empty()) {
    RemoveUnsavedCache(unsaved_cache_);
    retired_caches_.push_back(unsaved_cache_);
  }
  unsaved_cache_ = now;
}

bool TMainForm::OpenProjectFile(const QString& path) {
  std::string error;
  if (!project_->LoadFromFile(path.toStdString(), error)) {
    AddLog(Q("ОШИБКА: " + error));
    ErrorBox(this, Q(error));
    return false;
  }
  // Runs before AfterProjectLoaded so that the timeline and the preview start from the repaired
  // rates. The count is kept for the log line that follows the opening message.
  const int rates = ReprobeUnknownRates(*project_);
  AfterProjectLoaded();
  settings_->AddRecent(project_->FileName);
  RebuildRecentMenu();
  AddLog(QStringLiteral("Открыт проект: ") + Q(project_->FileName));
  if (rates > 0)
    AddLog(QStringLiteral("Частота кадров заново прочитана из файлов (записей: %1); сохраните "
                          "проект, чтобы она осталась.")
               .arg(rates));
  CheckMissingMedia(true);
  return true;
}

bool TMainForm::SaveProject() {
  if (project_->FileName.empty()) return SaveProjectAs();
  std::string error;
  if (!project_->SaveToFile(project_->FileName, error)) {
    ErrorBox(this, Q(error));
    return false;
  }
  UpdateCaption();
  AddLog(QStringLiteral("Проект сохранён."));
  return true;
}

// Returns false when the dialog is dismissed or the first write fails, which ConfirmSaveIfModified
// takes as a reason to stop.
bool TMainForm::SaveProjectAs() {
  SaveProjectDialog.initial_dir = Q(settings_->last_project_dir);
  QStringList files = RunFileDialog(this, SaveProjectDialog);
  if (files.isEmpty()) return false;
  std::string path = ExpandFileName(files.first().toStdString());
  settings_->last_project_dir = ExtractFileDir(path);
  // Has to be read before SaveToFile: afterwards the project has a file name, and the condition
  // would no longer show that it was unsaved.
  const std::string unsaved = project_->FileName.empty() ? project_->UnsavedCacheDir : "";
  std::string error;
  if (!project_->SaveToFile(path, error)) {
    ErrorBox(this, Q(error));
    return false;
  }
  // What the unsaved project made moves into its own cache; its normalised copies with it.
  if (!unsaved.empty()) {
    // The move can alter the project after it was written, so a true result calls for a second
    // write to the same path.
    if (AdoptUnsavedCache(*project_, unsaved) && !project_->SaveToFile(path, error))
      ErrorBox(this, Q(error));
    // With this empty, the next FollowUnsavedCache finds no old folder to remove or retire.
    unsaved_cache_.clear();  // removed by the move unless a normalised copy is still there
  }
  UpdateCaption();
  FollowProjectLock();
  settings_->AddRecent(project_->FileName);
  RebuildRecentMenu();
  AddLog(QStringLiteral("Проект сохранён: ") + Q(project_->FileName));
  return true;
}

void TMainForm::RebuildRecentMenu() {
  mnuRecent->clear();
  const std::vector<std::string>& recent = settings_->recent_projects;
  for (int i = 0; i < static_cast<int>(recent.size()); ++i) {
    // Captions count from 1, while the object name and OpenRecent use the index from 0. Only the
    // file name is shown; the full path goes into the tooltip.
    QString caption = QString::asprintf("%d. %s", i + 1, ExtractFileName(recent[i]).c_str());
    QAction* item = mnuRecent->addAction(caption);
    item->setObjectName(QStringLiteral("actRecent%1").arg(i));
    item->setToolTip(Q(recent[i]));
    // Queued: choosing may rebuild this very menu, which must not happen inside its own signal.
    connect(
        item, &QAction::triggered, this, [this, i] { OpenRecent(i); }, Qt::QueuedConnection);
  }
  mnuRecent->setEnabled(!recent.empty());
  mnuRecent->menuAction()->setEnabled(!recent.empty());
}

void TMainForm::OpenRecent(int index) {
  // A reference, because erasing a vanished file must change the list in the settings themselves.
  std::vector<std::string>& recent = settings_->recent_projects;
  // The call arrives queued, so the list may have become shorter since the menu was built.
  if (index < 0 || index >= static_cast<int>(recent.size())) return;
  // A copy, since the list can change while the path is still needed: AddRecent runs inside
  // OpenProjectFile.
  std::string path = recent[index];
  if (!FileExists(path)) {
    WarningBox(this, QStringLiteral("Файл больше не существует:\n") + Q(path));
    recent.erase(recent.begin() + index);
    RebuildRecentMenu();
    return;
  }
  // Asked only once the file is known to exist, so a dead entry does not trigger the save
  // question.
  if (!ConfirmSaveIfModified()) return;
  OpenProjectFile(Q(path));
}
