#include "model/uUnsavedCache.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <vector>

#include "model/uProject.h"
#include "platform/uPaths.h"

namespace fs = std::filesystem;

namespace {

// The process id of a folder named "<pid>-<n>"; 0 for any other name.
long OwnerOf(const std::string& name) {
  const size_t dash = name.find('-');
  if (dash == 0 || dash == std::string::npos || dash + 1 == name.size()) return 0;
  for (size_t i = 0; i < name.size(); ++i)
    if (i != dash && (name[i] < '0' || name[i] > '9')) return 0;
  try {
    return std::stol(name.substr(0, dash));
  } catch (...) {
    return 0;
  }
}

// Only whether the process exists: a test run or a second editor may own a folder too, and a
// reused id merely keeps a dead editor's folder until that process has ended as well.
bool ProcessRuns(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

template <typename Pred>
void RemoveFoldersWhere(Pred remove) {
  std::error_code failure;
  for (const fs::directory_entry& entry : fs::directory_iterator(UnsavedCacheRoot(), failure)) {
    const long pid = OwnerOf(entry.path().filename().string());
    if (pid > 0 && entry.is_directory(failure) && remove(pid))
      fs::remove_all(entry.path(), failure);
  }
}

// Moves one file, by copying when the two folders lie on different file systems.
bool MoveFile(const fs::path& from, const fs::path& to) {
  std::error_code failure;
  fs::create_directories(to.parent_path(), failure);
  fs::rename(from, to, failure);
  if (!failure) return true;
  failure.clear();
  if (!fs::copy_file(from, to, failure) || failure) {
    fs::remove(to, failure);
    return false;
  }
  fs::remove(from, failure);
  return true;
}

// Every regular file under folder, relative to it.
std::vector<std::string> FilesUnder(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code failure;
  for (fs::recursive_directory_iterator it(folder, failure), end; !failure && it != end;
       it.increment(failure))
    if (it->is_regular_file(failure)) files.push_back(it->path().string().substr(folder.size()));
  return files;
}

// Moves the files of from into to, a file the target has already staying where it is unless
// it is referenced (a normalised copy): that moves beside it under a name of its own. Gives
// each moved file's new name, relative to to.
std::map<std::string, std::string> MoveFiles(const std::string& from, const std::string& to,
                                             const std::set<std::string>& referenced) {
  std::map<std::string, std::string> moved;
  std::error_code failure;
  for (const std::string& relative : FilesUnder(from)) {
    std::string name = relative;
    for (int n = 1; fs::exists(fs::path(to) / name, failure) && n < 1000; ++n)
      name = ChangeFileExt(relative, "") + "-" + std::to_string(n) + ExtractFileExt(relative);
    if (name != relative && referenced.count(relative) == 0) continue;  // made again when needed
    if (!fs::exists(fs::path(to) / name, failure) &&
        MoveFile(fs::path(from) / relative, fs::path(to) / name))
      moved.emplace(relative, name);
  }
  return moved;
}

bool Inside(const std::string& path, const std::string& folder) {
  return !folder.empty() && path.size() > folder.size() &&
         path.compare(0, folder.size(), folder) == 0;
}

}  // namespace

std::string UnsavedCacheRoot() {
  return BesideProgramFolder(TBesideKind::Cache) + "unsaved.ruko-cache" + PathDelim;
}

std::string NewUnsavedCacheDir() {
  static std::atomic<unsigned> counter{0};
  return UnsavedCacheRoot() + std::to_string(::getpid()) + "-" +
         std::to_string(counter.fetch_add(1) + 1) + PathDelim;
}

void RemoveUnsavedCache(const std::string& dir) {
  const std::string folder = ExcludeTrailingDelimiter(dir);
  if (!Inside(folder, UnsavedCacheRoot()) || OwnerOf(ExtractFileName(folder)) == 0) return;
  std::error_code failure;
  fs::remove_all(folder, failure);
}

void RemoveStaleUnsavedCaches() {
  const long own = ::getpid();
  RemoveFoldersWhere([own](long pid) { return pid != own && !ProcessRuns(pid); });
}

bool AdoptUnsavedCache(TProject& project, const std::string& unsaved_dir) {
  const std::string from = IncludeTrailingDelimiter(unsaved_dir);
  const std::string to = project.CacheDir();
  if (project.FileName.empty() || from == to || !DirectoryExists(from)) return false;
  std::set<std::string> referenced;  // the normalised copies, relative to from
  for (const auto& item : project.pool)
    if (Inside(item->normalized_path, from))
      referenced.insert(item->normalized_path.substr(from.size()));
  const std::map<std::string, std::string> moved = MoveFiles(from, to, referenced);
  bool changed = false, still_used = false;
  for (auto& item : project.pool) {
    if (!Inside(item->normalized_path, from)) continue;
    auto found = moved.find(item->normalized_path.substr(from.size()));
    if (found == moved.end()) {
      still_used = true;
      continue;
    }
    item->SetNormalizedPath(to + found->second);
    changed = true;
  }
  if (changed) project.Modified = true;
  if (!still_used) RemoveUnsavedCache(from);
  return changed;
}
