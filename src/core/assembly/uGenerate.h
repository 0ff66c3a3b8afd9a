// The insert generator: a worker thread that renders the insert files flattening asked for
// (black fillers, clips from still pictures, silence, mixes of layered segments), one ffmpeg
// run per request, into the project's cache folder. Created by the main window (or a CLI
// command), which sets the events, starts it, and frees it after it has ended.
//
// The pictures of the inserts are stored as the project's copies are: in a project whose
// master has a display rotation they are stored turned (ShownFrame, StoredAsMaster) and carry
// no rotation of their own, so a player of an insert alone turns it by the master's rotation.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "assembly/uFlatTypes.h"
#include "model/uMediaTypes.h"
#include "tools/uProcRunner.h"
#include "tools/uThread.h"

class TGenerateThread : public TWorkerThread {
 public:
  // Copies both; the thread is created suspended (call Start).
  TGenerateThread(const TGenRequests& requests, const TMediaInfo& master);
  ~TGenerateThread() override;  // asks the run to stop and waits for it

  // GUI thread: asks the run to stop; the running ffmpeg is killed.
  void Cancel() { cancel_request_ = true; }

  int RequestCount() const { return static_cast<int>(requests_.size()); }
  // Where the request in work lies on the timeline (0 outside the list), for marking the
  // mixed segment being made.
  double CurrentStartTime() const;
  double CurrentEndTime() const;

  // Written by the worker; read by the GUI thread inside the events or after the end.
  int Current() const { return current_; }
  double Progress() const { return progress_; }
  const std::string& Status() const { return status_; }
  const std::string& Error() const { return error_; }
  bool Done() const { return done_; }
  bool Cancelled() const { return cancelled_; }

  // Run on the GUI thread through Synchronize; set before Start.
  std::function<void(TGenerateThread& thread)> OnProgress;
  std::function<void(const std::string& line)> OnLog;

 protected:
  void Execute() override;

 private:
  bool CancelRequested() const { return cancel_request_ || Terminated(); }
  void Run();
  bool MakeOne(int index, const std::string& ffmpeg);
  bool Finish(const TGenRequest& request, const std::string& part, const TProcResult& result);
  TArgs CommandFor(const TGenRequest& request, const std::string& out) const;
  void SetProgress(double value);
  void Log(const std::string& line);

  const TGenRequests requests_;  // own copy, read only
  const TMediaInfo master_;      // own copy, read only

  std::atomic<int> current_{0};              // worker writes; the GUI may poll
  std::atomic<double> progress_{0};          // worker writes; the GUI may poll
  std::string status_;                       // worker writes; GUI reads in events / after end
  std::string error_;                        // worker writes; GUI reads after end
  std::atomic<bool> done_{false};            // worker writes
  std::atomic<bool> cancelled_{false};       // worker writes
  std::atomic<bool> cancel_request_{false};  // the only value the GUI thread writes
};
