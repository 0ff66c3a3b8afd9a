// The lock beside the open project: taken when a project is opened or saved under a new
// name, released when another project (or none) is opened and when the window goes.
#include "app/uMainForm.h"
#include "model/uProject.h"
#include "model/uProjectLock.h"

void TMainForm::FollowProjectLock() {
  const std::string& file = project_->FileName;
  if (file.empty()) {
    project_lock_.reset();
    return;
  }
  if (project_lock_ && project_lock_->Held() && project_lock_->Path() == ProjectLockPath(file))
    return;
  if (!project_lock_) project_lock_ = std::make_unique<TProjectLock>();
  std::string holder;
  switch (project_lock_->Acquire(file, &holder)) {
    case TLockOutcome::HeldElsewhere:
      AddLog(QStringLiteral("ВНИМАНИЕ: проект уже открыт в другом окне (процесс ") +
             QString::fromStdString(holder) + QStringLiteral(")."));
      break;
    case TLockOutcome::TakenOverStale:
      AddLog(
          QStringLiteral("Метка открытого проекта осталась от завершившегося процесса; "
                         "проект открыт здесь."));
      break;
    default:
      break;
  }
}
