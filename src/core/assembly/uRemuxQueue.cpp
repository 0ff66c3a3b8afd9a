/*
 * Repacks queued files with ffmpeg one at a time and reports each row's state and the overall
 * progress. TRemuxThread first probes the durations to weigh the rows, then runs RemuxFile on each
 * queued entry, which checks the target, writes a temporary file and publishes it under the final
 * name. The entry's state carries the outcome back: the thread counts successes and failures by
 * it, and rsReady after a run means cancelled and ends the queue. The other functions propose and
 * check targets and word the messages.
 */
#include "assembly/uRemuxQueue.h"

#include <algorithm>

#include "base/uAppTypes.h"
#include "platform/uFileIdentity.h"
#include "platform/uPaths.h"
#include "platform/uSafeFiles.h"
#include "tools/uFfmpegCmd.h"

std::string RemuxStateText(int state) {
  switch (state) {
    case rsReady:
      return "готов";
    case rsQueued:
      return "в очереди";
    case rsRunning:
      return "идёт";
    case rsDone:
      return "готово";
    case rsMissing:
      return "нет файла";
    case rsError:
      return "ошибка";
    default:
      return "";
  }
}

std::string ProposeRemuxTarget(const std::string& source, const std::string& ext,
                               const std::vector<std::string>& taken) {
  const std::string full = ExpandFileName(source);
  const std::string base = ChangeFileExt(full, "");
  // Candidates are built from the expanded source path, so the taken names are expanded before
  // they are compared.
  auto in_use = [&](const std::string& candidate) {
    if (candidate == full || IsSameFile(candidate, full)) return true;
    if (FileExists(candidate) || DirectoryExists(candidate)) return true;
    for (const std::string& other : taken)
      if (ExpandFileName(other) == candidate) return true;
    return false;
  };
  std::string candidate = base + ext;
  // Counts up until a name is free: for /v/a.mkv and ".mp4", an existing /v/a.mp4 leads to "/v/a
  // (1).mp4", then "/v/a (2).mp4".
  for (int n = 1; in_use(candidate); ++n) candidate = base + " (" + std::to_string(n) + ")" + ext;
  return candidate;
}

bool CheckRemuxTarget(const std::string& source, const std::string& target, std::string& error) {
  if (target.empty() || target[0] != PathDelim) {
    error = "Укажите полный путь целевого файла.";
    return false;
  }
  const std::string full = ExpandFileName(target);
  if (ExtractFileName(full).empty() || DirectoryExists(full)) {
    error = "Целевой путь — папка, а не файл: " + target;
    return false;
  }
  if (IsSpecialFile(full)) {  // a FIFO or a device would be replaced by a regular file
    error = "Нельзя перепаковать сюда: " + NotRegularFileMessage(full);
    return false;
  }
  const std::string folder = ExtractFileDir(full);
  if (!DirectoryExists(folder)) {
    error = "Папки нет: " + folder;
    return false;
  }
  if (!IsFolderWritable(folder)) {
    error = "В папку нельзя записать: " + folder;
    return false;
  }
  // Comparing the paths misses a second name for the same file; IsSameFile covers that case.
  if (full == ExpandFileName(source) || IsSameFile(full, source)) {
    error = "Целевой файл — это сам исходный файл: перепаковка уничтожила бы его.";
    return false;
  }
  return true;
}

std::vector<std::string> ExistingRemuxTargets(const TRemuxEntries& entries) {
  std::vector<std::string> existing;
  // A finished entry's target is its own output, so it is not listed as a file about to be
  // replaced.
  for (const TRemuxEntry& entry : entries)
    if (entry.state != rsDone && FileExists(entry.target)) existing.push_back(entry.target);
  return existing;
}

std::string RemuxFinishLine(int succeeded, int failed) {
  if (failed > 0)
    return InvariantFormat("Завершено. Успешно: %d, с ошибками: %d.", succeeded, failed);
  return InvariantFormat("Завершено. Успешно: %d.", succeeded);
}

// Returns 0 for an unknown duration, whatever the cause, and callers must treat it as such.
double ProbeRemuxDuration(const std::string& source) {
  std::string ffprobe = FfprobePath();
  if (ffprobe.empty()) return 0;
  std::string first_line;
  TProcResult result =
      RunProcess(ffprobe, ProbeDurationArgs(ExpandFileName(source)), [&](const std::string& line) {
        if (first_line.empty()) first_line = line;
      });
  double duration = 0;
  // Written as !(duration > 0) so that a NaN is rejected along with zero and negative values.
  if (!result.Started || result.ExitCode != 0 || !InvariantToDouble(first_line, duration) ||
      !(duration > 0))
    return 0;
  return duration;
}

namespace {

// ffmpeg's line that says why the run failed: a line naming a stream or a codec the
// container cannot take comes first, then the last line that reads like an error.
std::string WithoutContext(const std::string& line) {
  // "[mp4 @ 0x55d0c8b55300] Could not ..." -> "Could not ..."
  size_t close = line.find("] ");
  if (!line.empty() && line[0] == '[' && close != std::string::npos) return line.substr(close + 2);
  return line;
}

std::string TellingErrorLine(const std::vector<std::string>& lines) {
  static const char* const kStreamMarks[] = {"in stream #", "Could not find tag",
                                             "not currently supported", "Stream #"};
  // The marks are the outer loop, so their order is a ranking: a line with an earlier mark wins
  // over an earlier line with a later mark.
  for (const char* mark : kStreamMarks)
    for (const std::string& line : lines)
      if (line.find(mark) != std::string::npos) return WithoutContext(line);
  // The first letters are left out so that "Error" and "error", "Invalid" and "invalid" all match.
  // The search runs backwards to find the last such line.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it)
    if (it->find("rror") != std::string::npos || it->find("nvalid") != std::string::npos)
      return WithoutContext(*it);
  return lines.empty() ? std::string() : WithoutContext(lines.back());
}

void Fail(TRemuxEntry& entry, int state, const std::string& message) {
  entry.state = state;
  entry.message = message;
}

}  // namespace

// Leaves the entry in rsDone, rsMissing, rsError or, when cancelled, rsReady. duration only scales
// the progress; with 0 the hook hears nothing until ffmpeg reports its end.
void RemuxFile(TRemuxEntry& entry, double duration, const TRemuxHooks& hooks) {
  const std::string source = ExpandFileName(entry.source);
  const std::string target = ExpandFileName(entry.target);
  if (!FileExists(source)) return Fail(entry, rsMissing, "Файл не найден");
  std::string error;
  if (!CheckRemuxTarget(source, target, error)) return Fail(entry, rsError, error);
  entry.state = rsRunning;
  entry.message.clear();
  // ffmpeg writes a temporary sibling; only a finished file replaces the target, taking over
  // the permissions of the file it replaces.
  const std::string temporary = TemporarySiblingName(target, "ruko-part");
  const std::string ffmpeg = FfmpegPath();
  const TArgs args = RemuxArgs(source, temporary);
  if (hooks.log) hooks.log("> " + ArgsToText(ffmpeg, args));
  std::vector<std::string> errors;
  double time = 0;
  auto on_stdout = [&](const std::string& line) {
    bool ended = false;
    // With a duration of 200 s, a time of 50 s reports 0.25. The clamp below keeps a time past the
    // probed duration from exceeding 1.
    if (!ParseProgressLine(line, time, ended) || !hooks.progress) return;
    if (ended)
      hooks.progress(1.0);
    else if (duration > 0)
      hooks.progress(std::min(1.0, std::max(0.0, time / duration)));
  };
  auto on_stderr = [&](const std::string& line) {
    errors.push_back(line);
    if (hooks.log) hooks.log("ffmpeg: " + line);
  };
  TProcResult result = RunProcess(ffmpeg, args, on_stdout, on_stderr, hooks.cancel);
  // The order of the tests matters: PublishFile runs only when ffmpeg exited with 0 and left a
  // file, so a failed or cancelled run never touches the target.
  if (result.Cancelled || !result.Started || result.ExitCode != 0 || !FileExists(temporary) ||
      !PublishFile(temporary, target, error)) {
    DeleteFileIfExists(temporary);
    // Checked before the exit code, since a stopped process may also return a nonzero one and
    // would be shown as an error.
    if (result.Cancelled) return Fail(entry, rsReady, "Отменено");
    if (!result.Started) return Fail(entry, rsError, result.ErrorText);
    if (result.ExitCode != 0) {
      std::string message = "ffmpeg вернул код " + std::to_string(result.ExitCode);
      std::string why = TellingErrorLine(errors);
      if (!why.empty()) message += ": " + why;
      return Fail(entry, rsError, message);
    }
    // The temporary file is already deleted here, so the error text decides: it is still empty
    // when PublishFile was never reached.
    if (!FileExists(temporary) && error.empty()) return Fail(entry, rsError, "Выходного файла нет");
    return Fail(entry, rsError, "Не удалось переименовать готовый файл в " + target + ": " + error);
  }
  entry.state = FileExists(target) ? rsDone : rsError;
  entry.message = entry.state == rsDone ? "" : "Выходного файла нет";
}

void TRemuxThread::Report(int index) {
  // The callback gets a snapshot, not the worker's own entry.
  TRemuxEntry copy = entries_[static_cast<size_t>(index)];
  if (OnEntry) Synchronize([&] { OnEntry(index, copy); });
}

void TRemuxThread::Log(const std::string& line) {
  if (OnLog) Synchronize([&] { OnLog(line); });
}

void TRemuxThread::Progress(double overall) {
  if (OnProgress) Synchronize([&] { OnProgress(overall); });
}

void TRemuxThread::Execute() {
  std::string message;
  // Without the tools both loops below are skipped, the queued rows return to rsReady and the
  // progress still ends at 1.
  const bool tools = CheckTools(message);
  if (!tools) Log(message);
  // The weights first, so the overall bar is right from the first file on.
  std::vector<double> durations(entries_.size(), 0.0);
  double total = 0;
  for (size_t i = 0; i < entries_.size() && tools && !Terminated(); ++i) {
    if (entries_[i].state != rsQueued) continue;
    durations[i] = FileExists(entries_[i].source) ? ProbeRemuxDuration(entries_[i].source) : 0;
    // An unknown duration weighs as much as one second, which keeps total above zero: rows of 30 s
    // and unknown length give 31.
    entries_[i].weight = durations[i] > 0 ? durations[i] : 1;
    total += entries_[i].weight;
  }
  double done = 0;
  // A failed row does not stop the queue; only a cancel or the end of the rows does.
  for (size_t i = 0; i < entries_.size() && tools && !Terminated(); ++i) {
    TRemuxEntry& entry = entries_[i];
    if (entry.state != rsQueued) continue;
    entry.state = rsRunning;
    Report(static_cast<int>(i));
    TRemuxHooks hooks;
    hooks.progress = [&](double fraction) {
      // With weights 100 and 300, half of the second file gives (100 + 150) / 400 = 0.625.
      Progress(total > 0 ? (done + entry.weight * fraction) / total : 0);
    };
    hooks.log = [&](const std::string& line) { Log(line); };
    hooks.cancel = [this] { return Terminated(); };
    RemuxFile(entry, durations[i], hooks);
    // A cancelled row is rsReady and enters neither count.
    if (entry.state == rsDone) ++succeeded_;
    if (entry.state == rsMissing || entry.state == rsError) ++failed_;
    Report(static_cast<int>(i));
    if (entry.state == rsReady) break;  // cancelled: the queue stops
    // Failed rows add their weight too, otherwise the bar would lag behind for the rest of the
    // queue.
    done += entry.weight;
    Progress(total > 0 ? done / total : 0);
  }
  // Rows still waiting go back to "готов" when the queue stops early.
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].state == rsQueued) {
      entries_[i].state = rsReady;
      Report(static_cast<int>(i));
    }
  // Sent after a cancel or missing tools as well, so 1 means the thread is finished, not that
  // every file succeeded.
  Progress(1.0);
}
