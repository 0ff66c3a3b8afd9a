/*
 * Finds pool items whose files are gone, searches a folder tree for replacements and points the
 * items at them. MarkMissingMedia sets the flags that MissingMediaNames and MissingMediaWanted
 * read. The wanted list holds plain copies, so FindRelinkMatches needs no project and can run
 * inside TRelinkThread. Each match carries the item id and the old path back to ApplyRelink, which
 * checks both against the project again, since the project may have changed while the search ran.
 */
#include "media/uRelink.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <unordered_map>

#include "media/uKeyframeIndex.h"
#include "media/uMediaProbe.h"
#include "media/uThumbs.h"
#include "media/uWaveform.h"
#include "platform/uPaths.h"

namespace {

// A folder tree picked by mistake (a whole disk) must not keep the search going for ever.
constexpr int kMaxDepth = 12;
// Counted over the whole search and not per folder, as one counter is passed down the recursion.
constexpr size_t kMaxEntries = 200000;

struct TFound {
  std::string path;
  int64_t size = 0;
};
using TFoundByName = std::unordered_map<std::string, std::vector<TFound>>;

// Collects regular files under their bare names, depth first. A folder that cannot be opened is
// skipped and the rest of the search goes on.
void Scan(const std::string& folder, int depth, TFoundByName& found, size_t& entries,
          const std::function<bool()>& cancelled) {
  // The chosen folder has depth 0, so files up to twelve folders below it are still collected.
  if (depth > kMaxDepth) return;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    // Once over the limit the counter stays there, so every outer call stops at its next entry too
    // and the whole search unwinds. It breaks and does not return, so that closedir still runs.
    if (++entries > kMaxEntries || (cancelled && cancelled())) break;
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string path = IncludeTrailingDelimiter(folder) + name;
    struct stat st {};
    // lstat describes a link itself, so a link is neither a folder nor a regular file below and is
    // passed over; a link to a parent folder cannot cause a loop.
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      Scan(path, depth + 1, found, entries, cancelled);
    else if (S_ISREG(st.st_mode))
      found[name].push_back({path, static_cast<int64_t>(st.st_size)});
  }
  closedir(dir);
}

// The one candidate that fits, or "" when none or several do.
std::string PickCandidate(const TRelinkWanted& wanted, std::vector<TFound> candidates) {
  // A known size must match even when there is only one candidate, so a different file of the same
  // name is refused.
  if (wanted.file_size > 0) {
    std::vector<TFound> same_size;
    for (const TFound& candidate : candidates)
      if (candidate.size == wanted.file_size) same_size.push_back(candidate);
    candidates = same_size;
  }
  // Probing opens each file, so it is left for ties. With a known duration of 12.00 s, a file of
  // 12.03 s stays and one of 12.06 s is dropped.
  if (candidates.size() > 1 && wanted.duration > 0) {
    std::vector<TFound> same_length;
    for (const TFound& candidate : candidates) {
      TMediaInfo info;
      std::string error;
      if (ProbeMedia(candidate.path, info, error) &&
          std::fabs(info.duration - wanted.duration) < 0.05)
        same_length.push_back(candidate);
    }
    candidates = same_length;
  }
  return candidates.size() == 1 ? candidates.front().path : std::string();
}

// False means that nothing was copied, which includes a target already there: that file is kept as
// it is. The text is read whole and written through WriteFileAtomic.
bool CopyIfAbsent(const std::string& from, const std::string& to) {
  if (from == to || !FileExists(from) || FileExists(to)) return false;
  if (!ForceDirectories(ExtractFileDir(to))) return false;
  std::string text, error;
  if (!ReadFileText(from, text, error)) return false;
  return WriteFileAtomic(to, text, error);
}

// The keyframe cache is named after path, size and time: a moved file keeps its size and time,
// so the old name is the old path with the new file's size and time.
std::string KeyframeCacheOfMovedFile(const std::string& cache, const std::string& old_path,
                                     const std::string& new_path) {
  return KeyframeCachePathFor(cache, old_path, FileSizeOf(new_path), FileAgeSeconds(new_path));
}

// The results are ignored because these files can be computed again; a failed copy does not stop
// the relink. The files of the old path stay in place.
void MoveDerivedFiles(const std::string& cache, const std::string& old_path,
                      const std::string& new_path) {
  CopyIfAbsent(KeyframeCacheOfMovedFile(cache, old_path, new_path),
               KeyframeCachePath(cache, new_path));
  CopyIfAbsent(PeaksCachePath(cache, old_path), PeaksCachePath(cache, new_path));
  CopyIfAbsent(ThumbPath(cache, old_path), ThumbPath(cache, new_path));
}

}  // namespace

// A size already recorded is left alone, even if the file now differs. A negative result of
// FileSizeOf is stored as 0, which means not known.
int MarkMissingMedia(TProject& project) {
  int missing = 0;
  for (const auto& item : project.pool) {
    item->missing = !FileExists(item->path);
    if (item->missing)
      ++missing;
    else if (item->file_size <= 0)
      item->file_size = std::max<int64_t>(0, FileSizeOf(item->path));
  }
  return missing;
}

std::vector<std::string> MissingMediaNames(const TProject& project) {
  std::vector<std::string> names;
  for (const auto& item : project.pool)
    if (item->missing) names.push_back(ExtractFileName(item->path));
  return names;
}

TRelinkWantedList MissingMediaWanted(const TProject& project) {
  TRelinkWantedList wanted;
  for (const auto& item : project.pool)
    if (item->missing)
      wanted.push_back({item->id, item->path, item->file_size, item->info.duration});
  return wanted;
}

TRelinkMatches FindRelinkMatches(const std::string& folder, const TRelinkWantedList& wanted,
                                 const std::function<bool()>& cancelled) {
  TRelinkMatches matches;
  if (wanted.empty()) return matches;
  TFoundByName found;
  size_t entries = 0;
  // The tree is walked once for all wanted items; each is then looked up by its exact file name,
  // upper and lower case being distinct.
  Scan(ExcludeTrailingDelimiter(folder), 0, found, entries, cancelled);
  for (const TRelinkWanted& item : wanted) {
    // Cancelling here still returns the matches found so far.
    if (cancelled && cancelled()) break;
    auto it = found.find(ExtractFileName(item.path));
    if (it == found.end()) continue;
    // The candidates are passed by value, so a second wanted item of the same name still sees the
    // full list.
    std::string path = PickCandidate(item, it->second);
    if (!path.empty()) matches.push_back({item.item_id, item.path, path});
  }
  return matches;
}

int ApplyRelink(TProject& project, const TRelinkMatches& matches) {
  // Changes are gathered first, so the undo step is pushed before any item is altered and not at
  // all when no match still applies. The entries point into matches, which must stay alive until
  // the loop ends.
  std::vector<std::pair<TMediaItem*, const TRelinkMatch*>> changes;
  for (const TRelinkMatch& match : matches) {
    TMediaItem* item = project.FindMediaById(match.item_id);
    if (item && item->path == match.old_path && match.new_path != match.old_path)
      changes.push_back({item, &match});
  }
  if (changes.empty()) return 0;
  project.PushUndo();
  std::string cache = project.CacheDir();
  for (auto& [item, match] : changes) {
    MoveDerivedFiles(cache, match->old_path, match->new_path);
    item->path = match->new_path;
    item->missing = false;
    if (item->file_size <= 0) item->file_size = std::max<int64_t>(0, FileSizeOf(item->path));
  }
  return static_cast<int>(changes.size());
}

TRelinkThread::TRelinkThread(const std::string& folder, const TRelinkWantedList& wanted)
    : folder_(folder), wanted_(wanted) {}

// The worker uses this object's members, so it must have ended before they are destroyed.
TRelinkThread::~TRelinkThread() { StopAndWait(); }

void TRelinkThread::Execute() {
  matches_ = FindRelinkMatches(folder_, wanted_, [this] { return Terminated(); });
}
