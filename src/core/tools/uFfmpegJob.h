// One ffmpeg command on a worker thread, with a progress fraction read from "-progress pipe:1",
// its standard error as log lines and a result text. Used for normalising a file to the
// project's parameters.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "tools/uProcRunner.h"
#include "tools/uThread.h"

// Created suspended by its owner on the GUI thread, which sets the handlers, calls Start, shows
// a progress window (whose cancel button calls Cancel), waits with WaitFor, reads Success,
// Cancelled and Message, and deletes the job. The job never frees itself.
class TFfmpegJob : public TWorkerThread {
 public:
  TFfmpegJob(TArgs args, double duration, std::string caption, std::string out_path);
  ~TFfmpegJob() override { StopAndWait(); }

  // Asks the running command to stop (any thread).
  void Cancel() { cancel_requested_ = true; }

  const TArgs Args;           // copied at creation, read by the worker
  const std::string Caption;  // what the progress window shows
  const double Duration;      // expected output length in seconds, for the fraction
  const std::string OutPath;  // the file the command must produce; may be empty

  // Written by the worker, read by the GUI in OnProgress or by its activity timer.
  std::atomic<double> Progress{0};
  // Written by the worker just before each OnLog hand-over; read by the GUI inside OnLog.
  std::string LogLine;
  // Written by the worker; read by the owner after WaitFor.
  bool Success = false;
  bool Cancelled = false;
  std::string Message;

  // Set by the owner before Start; called on the GUI thread through Synchronize.
  std::function<void(TFfmpegJob*)> OnProgress;
  std::function<void(TFfmpegJob*)> OnLog;

 protected:
  void Execute() override;

 private:
  void RunCommand();
  void JudgeResult(const TProcResult& result);
  void ReadProgressLine(const std::string& line);
  void Log(const std::string& line);
  void ReportProgress();

  std::atomic<bool> cancel_requested_{false};  // written by Cancel, read by the worker
  double last_time_ = 0;                       // worker only
};
