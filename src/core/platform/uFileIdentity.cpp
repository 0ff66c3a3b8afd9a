#include "platform/uFileIdentity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/uPaths.h"

bool IsSameFile(const std::string& a, const std::string& b) {
  struct stat first {
  }, second{};
  if (a.empty() || b.empty()) return false;
  if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

namespace {

int64_t Nanoseconds(const timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

}  // namespace

bool FileStampOf(const std::string& path, TFileStamp& stamp) {
  struct stat info {};
  stamp = TFileStamp{};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return false;
  stamp.Device = static_cast<uint64_t>(info.st_dev);
  stamp.Inode = static_cast<uint64_t>(info.st_ino);
  stamp.Size = static_cast<int64_t>(info.st_size);
  stamp.ModifiedNs = Nanoseconds(info.st_mtim);
  stamp.ChangedNs = Nanoseconds(info.st_ctim);
  return true;
}

namespace {

// The longest start of text that is at most bytes long and ends between two UTF-8 characters.
std::string Utf8Prefix(const std::string& text, size_t bytes) {
  if (text.size() <= bytes) return text;
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
  return text.substr(0, bytes);
}

}  // namespace

std::string TemporarySiblingName(const std::string& path, const std::string& tag) {
  static std::atomic<unsigned> counter{0};
  const std::string folder = ExtractFilePath(path);
  const std::string name = ExtractFileName(path);
  std::string ext = ExtractFileExt(name);
  if (ext.size() > 16) ext.clear();  // no format's extension is that long: it is part of the name
  const std::string stem = name.substr(0, name.size() - ext.size());
  for (;;) {
    const std::string suffix = "." + tag + "-" + std::to_string(static_cast<long>(::getpid())) +
                               "-" + std::to_string(++counter) + ext;
    // A target name near the limit still gets a sibling the system accepts: its stem is cut.
    const size_t room = NAME_MAX > 1 + suffix.size() ? NAME_MAX - 1 - suffix.size() : 0;
    const std::string candidate = folder + "." + Utf8Prefix(stem, room) + suffix;
    struct stat info {};
    if (::lstat(candidate.c_str(), &info) == 0) continue;  // taken: the next number
    // Free, or unknowable (a missing folder, no permission): the caller's own write says why.
    return candidate;
  }
}

bool RenameOver(const std::string& from, const std::string& to, std::string& error) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  error = std::strerror(errno);
  return false;
}
