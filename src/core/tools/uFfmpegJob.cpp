/*
 * Runs one ffmpeg command on the worker thread and turns its output into progress, log lines and a
 * verdict. Execute calls RunCommand, which feeds standard output to ReadProgressLine and standard
 * error to Log while the process runs, then hands the result to JudgeResult. Success is set only
 * there, at the end, so every earlier way out leaves it false with the reason in Message.
 */
#include "tools/uFfmpegJob.h"

#include <exception>

#include "base/uAppTypes.h"
#include "platform/uPaths.h"
#include "tools/uFfmpegCmd.h"

TFfmpegJob::TFfmpegJob(TArgs args, double duration, std::string caption, std::string out_path)
    : Args(std::move(args)),
      Caption(std::move(caption)),
      Duration(duration),
      OutPath(std::move(out_path)) {}

void TFfmpegJob::Execute() {
  bool internal_error = false;
  try {
    RunCommand();
  } catch (const std::exception& e) {
    Message = std::string("Внутренняя ошибка: ") + e.what();
    internal_error = true;
  } catch (...) {
    Message = "Внутренняя ошибка: неизвестная ошибка";
    internal_error = true;
  }
  // Success fills the bar even if the last reported time fell short of Duration or Duration was
  // unknown. An ordinary failure or a cancel leaves the last fraction standing.
  if (Success || internal_error) {
    Progress = 1.0;
    ReportProgress();
  }
}

void TFfmpegJob::RunCommand() {
  std::string missing;
  if (!CheckTools(missing)) {
    Message = missing;
    return;
  }
  const std::string ffmpeg = FfmpegPath();
  Log("> " + ArgsToText(ffmpeg, Args));
  TProcResult result = RunProcess(
      ffmpeg, Args, [this](const std::string& line) { ReadProgressLine(line); },
      [this](const std::string& line) { Log("ffmpeg: " + line); },
      [this] { return cancel_requested_.load() || Terminated(); });
  JudgeResult(result);
}

void TFfmpegJob::JudgeResult(const TProcResult& result) {
  Message = ProcessFailureText(result, "ffmpeg", "Подробности в журнале.");
  // Tested before Message, so a stopped run is marked Cancelled whatever text was returned for it.
  if (result.Started && result.Cancelled) {
    Cancelled = true;
    // A half-written output must not look like a finished one.
    if (!OutPath.empty()) DeleteFileIfExists(OutPath);
    return;
  }
  if (!Message.empty()) return;
  if (!OutPath.empty() && !FileExists(OutPath)) {
    Message = "ffmpeg отработал, но файла нет: " + OutPath;
    return;
  }
  Success = true;
  Message = "Готово.";
}

void TFfmpegJob::ReadProgressLine(const std::string& line) {
  double time = last_time_;
  bool ended = false;
  if (!ParseProgressLine(line, time, ended)) return;
  if (line.compare(0, 9, "progress=") == 0) return;  // closes a block, carries no time
  last_time_ = time;
  if (Duration <= 0) return;
  // With Duration 20, out_time_us=5000000 gives 0.25; output longer than expected stays at 1.
  float fraction = static_cast<float>(time) / static_cast<float>(Duration);
  if (fraction > 1.0f) fraction = 1.0f;
  Progress = fraction;
  ReportProgress();
}

void TFfmpegJob::Log(const std::string& line) {
  if (!OnLog) return;
  Synchronize([this, &line] {
    LogLine = line;
    OnLog(this);
  });
}

void TFfmpegJob::ReportProgress() {
  if (!OnProgress) return;
  Synchronize([this] { OnProgress(this); });
}
