#include "media/uThumbs.h"

#include <cstdio>

#include "base/uAppTypes.h"
#include "platform/uPaths.h"
#include "tools/uFfmpegCmd.h"

std::string ThumbPath(const std::string& cache_folder, const std::string& key) {
  return IncludeTrailingDelimiter(cache_folder) + "thumbs" + PathDelim + Md5Hex(key) + ".png";
}

double ThumbTime(double duration) {
  if (!(duration > 0)) return 0;
  double tenth = duration / 10;
  return tenth < 5 ? tenth : 5;
}

TThumbThread::TThumbThread(const TThumbRequests& requests) : requests_(requests) {}

TThumbThread::~TThumbThread() { StopAndWait(); }

// ffmpeg writes a temporary PNG that is renamed into place only when complete, so a
// cancelled or failed run never leaves a thumbnail that would later count as existing.
bool TThumbThread::MakeThumb(const TThumbRequest& request) {
  if (!ForceDirectories(ExtractFileDir(request.ThumbFile))) return false;
  std::string part = ChangeFileExt(request.ThumbFile, ".part.png");
  // An absolute path can never be taken for an option or a protocol by ffmpeg.
  TArgs args =
      ThumbnailArgs(ExpandFileName(request.Source), part, request.Time, kThumbWidth, kThumbHeight);
  TProcResult result = RunProcess(FfmpegPath(), args, {}, {}, [this] { return Terminated(); });
  bool ok = result.Started && !result.Cancelled && result.ExitCode == 0 && FileExists(part) &&
            std::rename(part.c_str(), request.ThumbFile.c_str()) == 0;
  DeleteFileIfExists(part);
  return ok && FileExists(request.ThumbFile);
}

void TThumbThread::Execute() {
  std::string message;
  if (!CheckTools(message)) return;
  for (size_t i = 0; i < requests_.size(); ++i) {
    if (Terminated()) break;
    current_ = static_cast<int>(i);
    const TThumbRequest& request = requests_[i];
    if (FileExists(request.ThumbFile) || MakeThumb(request)) {
      if (OnThumb)
        Synchronize([this, &request] { OnThumb(this, request.Source, request.ThumbFile); });
    }
    handled_ = static_cast<int>(i) + 1;
  }
}
