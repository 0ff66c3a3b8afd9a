// The main window's assembly commands: "Собрать ролик..." and "Собрать с перекодированием...".
// The questions come from the GUI-free assembly command; here they are asked, the output is
// chosen, the export thread runs behind the modal progress window, and its report goes to the
// log and the status line.
#include <QElapsedTimer>
#include <QTimer>
#include <cmath>
#include <memory>

#include "app/uEncodeForm.h"
#include "app/uMainForm.h"
#include "app/uProgressForm.h"
#include "assembly/uExport.h"
#include "assembly/uExportCommand.h"
#include "assembly/uExportReport.h"
#include "assembly/uExportVerdict.h"
#include "assembly/uOutputGuard.h"
#include "base/uAppTypes.h"
#include "model/uProject.h"
#include "model/uSettings.h"
#include "platform/uPaths.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// "\r\n" in the questions is a plain line break on this platform.
QString Message(const std::string& text) { return Q(text).replace(QStringLiteral("\r\n"), "\n"); }

// True only for result 0, the first button in the list. Every other result counts as a refusal, so
// a caller goes on only after an explicit yes.
bool AskYes(QWidget* owner, const std::string& question) {
  return ShowMessageBox(owner, QStringLiteral("ruko"), Message(question), TMsgKind::Confirmation,
                        {QStringLiteral("Да"), QStringLiteral("Нет")}, 1) == 0;
}

// "осталось около 1:05" once a tenth of the work and two seconds have passed.
QString TimeLeft(double fraction, qint64 elapsed_ms) {
  // The lower bound also keeps the division below away from zero. At 1 or more there is nothing
  // left to estimate, and an empty string leaves the stage text without a suffix.
  if (fraction < 0.1 || fraction >= 1 || elapsed_ms < 2000) return QString();
  // Assumes the rest runs at the average pace so far: a quarter done after 20000 ms gives 20 *
  // 0.75 / 0.25 = 60 seconds.
  const double left = elapsed_ms / 1000.0 * (1 - fraction) / fraction;
  // Rounding comes before the split into minutes, so the seconds stay within 0 to 59: 119.6
  // becomes 120 and reads 2:00, not 1:60.
  const int seconds = static_cast<int>(std::lround(left));
  return QString::fromStdString(
      InvariantFormat(" — осталось около %d:%.2d", seconds / 60, seconds % 60));
}

}  // namespace

void TMainForm::ConnectAssemblyCommands() {
  // The plain command passes a default-constructed profile, while the encoding command fills one
  // in its dialog first. Both then take the same path through ExportCommand.
  connect(actExport, &QAction::triggered, this, [this] { ExportCommand(TEncodeProfile{}); });
  connect(actExportEncoded, &QAction::triggered, this, [this] { ExportEncodedCommand(); });
  actExport->setEnabled(true);
  actExportEncoded->setEnabled(true);
}

void TMainForm::ExportEncodedCommand() {
  TEncodeProfile profile;
  if (!RunEncodeDialog(this, profile, project_->master.video_codec)) return;
  ExportCommand(profile);
}

// Settles every question before any work starts: the plan, the re-encoding, the file name, the
// path checks, then the container. Each refusal returns before RunExport, so no export thread has
// been created by then.
void TMainForm::ExportCommand(const TEncodeProfile& profile) {
  const TAssemblyPlan plan = PlanAssembly(*project_);
  if (!plan.Ok) {
    InformationBox(this, Q(plan.Refusal));
    return;
  }
  if (!plan.ReencodeQuestion.empty() && !AskYes(this, plan.ReencodeQuestion)) return;
  // A copy, so the folder, suffix and filter set below do not stick to the shared dialog
  // description.
  TFileDialogSpec spec = SaveExportDialog;
  // A folder followed by a file name opens the dialog in the folder with the name proposed.
  std::string folder = settings_->last_export_dir;
  // The project's own folder is the fallback. If that is empty too, only the file name is
  // proposed.
  if (folder.empty()) folder = ExtractFileDir(project_->FileName);
  spec.initial_dir =
      Q(folder.empty() ? plan.ProposedName : IncludeTrailingDelimiter(folder) + plan.ProposedName);
  // Drops the leading dot, so ".mkv" becomes "mkv". The extension must not be empty, because
  // substr(1) throws on an empty string.
  spec.default_suffix = Q(plan.ProposedExtension.substr(1));
  // Both containers can be chosen either way; precise clips only move Matroska to the front.
  spec.filter = plan.HasPreciseClips
                    ? QStringLiteral("Matroska (*.mkv);;MP4 (*.mp4);;Все файлы (*)")
                    : QStringLiteral("MP4 (*.mp4);;Matroska (*.mkv);;Все файлы (*)");
  const QStringList files = RunFileDialog(this, spec);
  if (files.isEmpty()) return;
  const std::string path = ExpandFileName(files.first().toStdString());
  // Remembered before the checks, so the next dialog starts in this folder even if the path is
  // refused.
  settings_->last_export_dir = ExtractFileDir(path);
  // The result replaces the file at that path: never a source, the project or its cache.
  std::string refusal = OutputPathRefusal(*project_, path);
  // Runs only when the path itself was accepted, so the user sees one reason at a time.
  if (refusal.empty()) refusal = SourceFilesRefusal(*project_);
  if (!refusal.empty()) {
    AddLog(Q("ОШИБКА: " + refusal));
    SetStatus(Q(refusal));
    ErrorBox(this, Q(refusal));
    return;
  }
  // Depends on the path picked in the dialog, so it cannot be asked together with the re-encoding
  // question.
  const std::string container_question = ContainerQuestion(plan, path);
  if (!container_question.empty() && !AskYes(this, container_question)) return;
  for (const std::string& line : AssemblyStartLog(plan, path)) AddLog(Q(line));
  RunExport(plan, path, profile);
}

// Keeps the thread, the window and the clock as locals that the callbacks refer to. It must
// therefore not return before the worker has ended, which WaitFor ensures.
void TMainForm::RunExport(const TAssemblyPlan& plan, const std::string& path,
                          const TEncodeProfile& profile) {
  auto exporter = std::make_unique<TExportThread>(plan.Video, plan.Audio, path, project_->master,
                                                  profile, false);
  exporter->SetSoundCopy(settings_->sound_copy);
  exporter->SetCacheFolder(project_->CacheDir());
  TProgressForm progress(this);
  progress.setObjectName(QStringLiteral("ExportProgress"));
  progress.setWindowTitle(QStringLiteral("Сборка ролика"));
  // A raw pointer is enough here: the exporter is declared before the window and so is destroyed
  // after it.
  progress.OnCancel = [raw = exporter.get()] { raw->Cancel(); };
  QElapsedTimer clock;
  clock.start();
  exporter->OnProgress = [&progress, &clock](TExportThread& thread) {
    // A late progress report must not overwrite what the window shows after a cancel or the final
    // result.
    if (progress.CancelRequested() || progress.Finished()) return;
    progress.SetProgress(thread.Progress());
    progress.SetStage(Q(thread.Status()) + TimeLeft(thread.Progress(), clock.elapsed()));
  };
  exporter->OnLog = [this, &progress](const std::string& line) {
    progress.AddLine(Q(line));
    AddLog(Q(line));
  };
  exporter->OnTerminate = [&progress](TWorkerThread* worker) {
    const TExportReport& report = static_cast<TExportThread*>(worker)->Report();
    // Success alone does not mean the check passed, so this case has to come before the plain
    // success below. Likewise cancellation is tested before the error text, so that it does not
    // read as a failure.
    if (report.Success && !AssemblyCheckPassed(report))
      progress.Finish(
          false, QStringLiteral("Ролик записан, но сверка нашла расхождение: ") + Q(report.Output));
    else if (report.Success)
      progress.Finish(true, QStringLiteral("Готово: ") + Q(report.Output));
    else if (report.Cancelled)
      progress.Finish(false, QStringLiteral("Сборка отменена."));
    else
      progress.Finish(false, QStringLiteral("Сборка не удалась: ") + Q(report.Error));
  };
  // All callbacks are in place before the thread starts, so none of its first reports is lost.
  exporter->Start();
  progress.exec();
  // The window's loop has ended, but the report is read only once the worker has finished writing
  // it.
  exporter->WaitFor();
  const TExportReport& report = exporter->Report();
  const std::vector<std::string> lines = AssemblyReportLines(report);
  for (const std::string& line : lines) AddLog(Q(line));
  if (report.Success && AssemblyCheckPassed(report))
    SetStatus(QStringLiteral("Готово: ") + Q(report.Output));
  else if (!lines.empty())
    SetStatus(Q(lines.front()));
}
