// One download of the dependencies window on a worker: streams url into destination with
// HttpDownloadToFile, hands every progress report to the GUI thread and stops at the next
// chunk when terminated. Created suspended and freed by the window after it has ended.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "tools/uThread.h"

class TDepDownloadThread : public TWorkerThread {
 public:
  TDepDownloadThread(std::string url, std::string destination)
      : url_(std::move(url)), destination_(std::move(destination)) {}
  ~TDepDownloadThread() override { StopAndWait(); }

  // Run on the GUI thread through the synchronous hand-over.
  std::function<void(TDepDownloadThread& thread)> OnProgress;

  const std::string& Url() const { return url_; }
  const std::string& Destination() const { return destination_; }
  int64_t Received() const { return received_; }
  int64_t Total() const { return total_; }
  // Read after the end.
  bool Ok() const { return ok_; }
  const std::string& Error() const { return error_; }

 protected:
  void Execute() override;

 private:
  const std::string url_;
  const std::string destination_;
  std::atomic<int64_t> received_{0};  // written by the worker, read on the GUI thread
  std::atomic<int64_t> total_{0};
  bool ok_ = false;  // written by the worker before it ends
  std::string error_;
};
