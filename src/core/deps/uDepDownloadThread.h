// One download of the dependencies window on a worker: asks for the package's address
// (ResolveDepUrl may ask the release service, so it runs here and not on the GUI thread),
// streams it into the folder it is given with HttpDownloadToFile, hands every progress report to
// the GUI thread and stops at the next chunk when terminated. Created suspended and freed by
// the window after it has ended.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "deps/uDeps.h"
#include "tools/uThread.h"

// The file name a download is stored under: the address's last segment (without a query),
// "download.bin" when that is empty or not a plain name.
std::string DownloadFileName(const std::string& url);

class TDepDownloadThread : public TWorkerThread {
 public:
  TDepDownloadThread(TDepPackage package, std::string folder)
      : package_(std::move(package)), folder_(std::move(folder)) {}
  ~TDepDownloadThread() override { StopAndWait(); }

  // Both run on the GUI thread through the synchronous hand-over.
  std::function<void(TDepDownloadThread& thread)> OnResolved;
  std::function<void(TDepDownloadThread& thread)> OnProgress;

  const TDepPackage& Package() const { return package_; }
  // Set before OnResolved; read on the GUI thread from then on.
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
  const TDepPackage package_;
  const std::string folder_;
  std::string url_;                   // written by the worker before OnResolved
  std::string destination_;           // likewise
  std::atomic<int64_t> received_{0};  // written by the worker, read on the GUI thread
  std::atomic<int64_t> total_{0};
  bool ok_ = false;  // written by the worker before it ends
  std::string error_;
};
