/*
 * Sums the sizes of the regular files directly in a folder and, when the sum passes an upper
 * limit, deletes them in order of age until a lower limit is met.
 */
#include "platform/uFolderTrim.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <tuple>
#include <vector>

#include "platform/uPaths.h"

namespace fs = std::filesystem;

namespace {

struct TCachedFile {
  int64_t Modified = 0;
  std::string Path;
  int64_t Size = 0;
};

std::vector<TCachedFile> RegularFiles(const std::string& folder) {
  std::vector<TCachedFile> files;
  std::error_code error;
  // A failed open or step sets error and ends the loop, so the caller gets the files found up to
  // then.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code entry_error;
    if (!it->is_regular_file(entry_error)) continue;
    const std::string path = it->path().string();
    const int64_t size = FileSizeOf(path);
    // The size is -1 when the file vanished since the check above.
    if (size >= 0) files.push_back({FileModifiedNs(path), path, size});
  }
  return files;
}

}  // namespace

TFolderTrim TrimFolderToSize(const std::string& folder, int64_t high, int64_t low) {
  std::vector<TCachedFile> files = RegularFiles(folder);
  TFolderTrim trim;
  for (const TCachedFile& file : files) trim.BytesBefore += file.Size;
  trim.BytesAfter = trim.BytesBefore;
  // With ten-byte files, high 100 and low 80, a sum of 100 removes nothing, while 110 removes
  // three files.
  if (trim.BytesBefore <= high) return trim;
  std::sort(files.begin(), files.end(), [](const TCachedFile& a, const TCachedFile& b) {
    return std::tie(a.Modified, a.Path) < std::tie(b.Modified, b.Path);
  });
  for (const TCachedFile& file : files) {
    if (trim.BytesAfter <= low) break;
    if (!DeleteFileIfExists(file.Path)) continue;
    trim.BytesAfter -= file.Size;
    ++trim.Removed;
  }
  return trim;
}
