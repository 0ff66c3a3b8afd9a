#include "deps/uDepDownloadThread.h"

#include "deps/uHttpDownload.h"

void TDepDownloadThread::Execute() {
  error_.clear();
  ok_ = HttpDownloadToFile(
      url_, destination_,
      [this](int64_t received, int64_t total) {
        received_ = received;
        total_ = total;
        if (OnProgress) Synchronize([this] { OnProgress(*this); });
        return !Terminated();
      },
      error_);
}
