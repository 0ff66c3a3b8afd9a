// Probes a list of files with ffprobe off the GUI thread, one after the other, handing each
// answer to the GUI thread as it comes, so adding many files never freezes the window.
// Created suspended and owned by the main window, which starts it, may terminate it, waits
// for it and deletes it.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "model/uMediaTypes.h"
#include "tools/uThread.h"

struct TProbeResult {
  std::string Path;
  bool Ok = false;
  TMediaInfo Info;
  std::string Error;  // why the probe failed
};

class TProbeThread : public TWorkerThread {
 public:
  explicit TProbeThread(const std::vector<std::string>& paths);
  ~TProbeThread() override;

  // Called on the GUI thread (the worker waits) for every file, in list order. Set before Start.
  std::function<void(TProbeThread*, const TProbeResult&)> OnProbed;

  int Total() const { return static_cast<int>(paths_.size()); }
  int Handled() const { return handled_; }

 protected:
  void Execute() override;

 private:
  const std::vector<std::string> paths_;  // copied at creation, read by the worker only
  std::atomic<int> handled_{0};           // written by the worker, read by the GUI timer
};
