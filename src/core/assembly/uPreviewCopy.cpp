/*
 * Lets clips whose container can be sought to any packet play from stream copies kept in the
 * cache. PlayFromCopies redirects a file's clock when the copy exists and otherwise queues a
 * request for it, leaving the clock on the source, so it takes a further call after the copy is
 * made to switch over.
 */
#include "assembly/uPreviewCopy.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "base/uAppTypes.h"
#include "platform/uPaths.h"

bool StartsAnywhere(const TProject& project, const std::string& file) {
  for (const auto& item : project.pool)
    if (item->EffectivePath() == file) return SeeksToAnyPacket(item->info.format_name);
  return false;
}

// Size and modification time are part of the hashed key, so a changed source gets a new name and
// an old copy is not picked up.
std::string PreviewCopyPath(const std::string& cache_dir, const std::string& file) {
  std::error_code failure;
  const auto size = std::filesystem::file_size(file, failure);
  const auto changed = std::filesystem::last_write_time(file, failure);
  const long long ticks = failure ? 0 : changed.time_since_epoch().count();
  const std::string key =
      file + "|" + std::to_string(failure ? 0 : size) + "|" + std::to_string(ticks);
  return IncludeTrailingDelimiter(cache_dir) + "gen" + PathDelim + "copy_" +
         Md5Hex(key).substr(0, 12) + ".mkv";
}

void PlayFromCopies(const TProject& project, const TFlatSegmentArray& segments,
                    TSourceClocks& clocks, TGenRequests& copies) {
  for (const TFlatSegment& segment : segments) {
    const auto clock = clocks.find(segment.File);
    // A clock that already has PlayedFrom is left alone, which also skips further segments of a
    // file redirected earlier in this loop.
    if (segment.Kind != fsClip || clock == clocks.end() || !clock->second.PlayedFrom.empty() ||
        !StartsAnywhere(project, segment.File))
      continue;
    const std::string copy = PreviewCopyPath(project.CacheDir(), segment.File);
    if (FileExists(copy)) {
      clock->second.PlayedFrom = copy;
      clock->second.SeekRunIn = 0;
      continue;
    }
    if (std::any_of(copies.begin(), copies.end(),
                    [&](const TGenRequest& r) { return r.OutPath == copy; }))
      continue;
    TGenRequest request;
    request.Kind = grStreamCopy;
    request.Input = segment.File;
    request.OutPath = copy;
    copies.push_back(request);
  }
}
