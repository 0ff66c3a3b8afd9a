// The remux queue without its window: moving whole files into another container by stream
// copy, one after another, with progress, a log and cancel. The remux window and
// "ruko-cli remux" share it. Every run writes to a temporary sibling of the target and
// renames it into place only after ffmpeg succeeded, and a target that is the source itself
// is refused, so no run can destroy a source or leave a half file behind.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/uProcRunner.h"
#include "tools/uThread.h"

enum TRemuxState {
  rsReady = 1,    // "готов"
  rsQueued = 2,   // "в очереди"
  rsRunning = 3,  // "идёт"
  rsDone = 4,     // "готово"
  rsMissing = 5,  // "нет файла"
  rsError = 6     // "ошибка"
};

std::string RemuxStateText(int state);

// One queue row.
struct TRemuxEntry {
  std::string source;
  std::string target;
  int state = rsReady;
  std::string message;
  double weight = 1;           // the source's duration in seconds; 1 when unknown
  bool target_edited = false;  // typed by the user: a format change leaves it alone
};
using TRemuxEntries = std::vector<TRemuxEntry>;

// The proposed target beside the source: its name with ext (".mp4"); " (1)", " (2)" ... are
// added while that name exists on disk, is listed in taken, or is the source itself.
std::string ProposeRemuxTarget(const std::string& source, const std::string& ext,
                               const std::vector<std::string>& taken);
// A target the user typed: an absolute path of a file (not a folder, FIFO or device) in an
// existing, writable folder, and not the source itself. False with the reason.
bool CheckRemuxTarget(const std::string& source, const std::string& target, std::string& error);
// The targets of the entries about to run (all but "готово") that exist already.
std::vector<std::string> ExistingRemuxTargets(const TRemuxEntries& entries);
// "Завершено. Успешно: %d, с ошибками: %d." or "Завершено. Успешно: %d.".
std::string RemuxFinishLine(int succeeded, int failed);
// The source's duration by ffprobe; 0 when it cannot be read.
double ProbeRemuxDuration(const std::string& source);

// What a run reports as it goes (all optional; called on the running thread).
struct TRemuxHooks {
  std::function<void(double fraction)> progress;  // 0..1 of this file
  std::function<void(const std::string& line)> log;
  TCancelQuery cancel;
};

// Runs one file: fills state (rsDone, rsMissing, rsError or rsReady when cancelled) and
// message. duration (seconds, 0 when unknown) scales the progress.
void RemuxFile(TRemuxEntry& entry, double duration, const TRemuxHooks& hooks);

// The queue worker: takes a copy of the entries and processes those "в очереди" in order.
// Owned by the remux window, which sets the handlers before Start; the handlers run on the
// GUI thread through the synchronous hand-over. Entries() is read after the thread ended.
class TRemuxThread : public TWorkerThread {
 public:
  explicit TRemuxThread(TRemuxEntries entries) : entries_(std::move(entries)) {}
  ~TRemuxThread() override { StopAndWait(); }

  std::function<void(int index, const TRemuxEntry& entry)> OnEntry;
  std::function<void(double overall)> OnProgress;
  std::function<void(const std::string& line)> OnLog;

  const TRemuxEntries& Entries() const { return entries_; }
  int Succeeded() const { return succeeded_; }
  int Failed() const { return failed_; }

 protected:
  void Execute() override;

 private:
  void Report(int index);
  void Log(const std::string& line);
  void Progress(double overall);

  TRemuxEntries entries_;  // the worker's copy; the GUI reads it after the end
  int succeeded_ = 0;      // written by the worker, read after the end
  int failed_ = 0;
};
