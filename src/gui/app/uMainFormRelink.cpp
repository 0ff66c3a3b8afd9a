// Missing media: after a project opens, the window says how many of its files are gone (their
// clips are drawn offline), and "Найти пропавшие файлы..." looks for them in a folder the user
// picks, on a worker, then relinks what it found in one undo step.
#include <QAction>
#include <QApplication>
#include <QMetaObject>
#include <QPointer>

#include "app/uMainForm.h"
#include "base/uAppTypes.h"
#include "media/uRelink.h"
#include "media/uWaveform.h"
#include "model/uProject.h"
#include "model/uSettings.h"
#include "platform/uPaths.h"
#include "timeline/uTimelineCtrl.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

QString JoinNames(const std::vector<std::string>& names) {
  QStringList list;
  for (const std::string& name : names) list << Q(name);
  return list.join(QStringLiteral(", "));
}

// "2 файлов" after "нет": the genitive forms.
QString FilesGenitive(int count) {
  return QString::number(count) + QStringLiteral(" ") +
         Q(PluralRu(count, "файла", "файлов", "файлов"));
}

}  // namespace

int TMainForm::CheckMissingMedia(bool report) {
  int missing = MarkMissingMedia(*project_);
  if (report && missing > 0) {
    AddLog(QStringLiteral("ВНИМАНИЕ: нет ") + FilesGenitive(missing) +
           QStringLiteral(" проекта: ") + JoinNames(MissingMediaNames(*project_)) +
           QStringLiteral("."));
    SetStatus(QStringLiteral("Нет ") + FilesGenitive(missing) +
              QStringLiteral(" проекта, их клипы помечены. Найти: «Файл → Найти пропавшие "
                             "файлы...»."));
    KeepStatus();
  }
  return missing;
}

bool TMainForm::RelinkRunning() const { return relink_ && !relink_->Finished(); }

void TMainForm::RelinkCommand() {
  if (RelinkRunning()) {
    SetStatus(QStringLiteral("Поиск пропавших файлов уже идёт."));
    return;
  }
  if (CheckMissingMedia(false) == 0) {
    SetStatus(QStringLiteral("Все файлы проекта на месте."));
    return;
  }
  TFileDialogSpec spec;
  spec.title = QStringLiteral("Где искать пропавшие файлы");
  spec.folder = true;
  spec.initial_dir = Q(settings_->last_media_dir);
  QStringList chosen = RunFileDialog(this, spec);
  if (chosen.isEmpty()) return;
  std::string folder = ExpandFileName(chosen.first().toStdString());
  relink_ = std::make_unique<TRelinkThread>(folder, MissingMediaWanted(*project_));
  // The notice is passed on through the event loop, so it always runs on the GUI thread.
  QPointer<TMainForm> self(this);
  relink_->OnTerminate = [self](TWorkerThread*) {
    QMetaObject::invokeMethod(
        qApp,
        [self] {
          if (self) self->RelinkFinished();
        },
        Qt::QueuedConnection);
  };
  AddLog(QStringLiteral("Ищу пропавшие файлы в ") + Q(folder));
  SetStatus(QStringLiteral("Ищу пропавшие файлы в ") + Q(folder) + QStringLiteral("..."));
  relink_->Start();
}

void TMainForm::RelinkFinished() {
  if (!relink_ || !relink_->Finished()) return;
  TRelinkMatches matches = relink_->Matches();
  relink_.reset();
  int wanted = CheckMissingMedia(false);
  timeline->CancelDrag();
  int relinked = ApplyRelink(*project_, matches);
  for (const TRelinkMatch& match : matches)
    AddLog(QStringLiteral("Файл найден: ") + Q(match.old_path) + QStringLiteral(" → ") +
           Q(match.new_path));
  int left = CheckMissingMedia(false);
  if (relinked > 0) {
    // The cache copies carry the old peaks under the new names.
    ClearPeaksCache();
    timeline->Refresh();
    RefreshPool();
    ForgetLoadedPreview();
    RequestPreviewRebuild();
    UpdateCaption();
  }
  QString status = QStringLiteral("Найдено %1 из %2.").arg(relinked).arg(wanted);
  if (left > 0)
    status += QStringLiteral(" Не найдены: ") + JoinNames(MissingMediaNames(*project_)) +
              QStringLiteral(".");
  SetStatus(status);
  AddLog(status);
}
