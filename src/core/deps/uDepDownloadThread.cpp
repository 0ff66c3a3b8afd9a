/*
 * Resolves the address, derives the target path from it, then streams the file, reporting to the
 * GUI thread along the way.
 */
#include "deps/uDepDownloadThread.h"

#include "deps/uHttpDownload.h"
#include "platform/uPaths.h"

std::string DownloadFileName(const std::string& url) {
  // The query is cut before the last slash is sought, so "a/b.zip?x=/c" gives "b.zip".
  std::string name = url.substr(0, url.find_first_of("?#"));
  size_t slash = name.rfind('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return "download.bin";
  return name;
}

void TDepDownloadThread::Execute() {
  error_.clear();
  if (!ResolveDepUrl(package_, url_, error_)) return;
  destination_ = IncludeTrailingDelimiter(folder_) + DownloadFileName(url_);
  if (OnResolved) Synchronize([this] { OnResolved(*this); });
  // The thread may have been terminated while resolving or during OnResolved.
  if (Terminated()) {
    error_ = "Загрузка остановлена.";
    return;
  }
  ForceDirectories(folder_);
  ok_ = HttpDownloadToFile(
      url_, destination_,
      [this](int64_t received, int64_t total) {
        received_ = received;
        total_ = total;
        if (OnProgress) Synchronize([this] { OnProgress(*this); });
        // Returning false stops the download.
        return !Terminated();
      },
      error_);
}
