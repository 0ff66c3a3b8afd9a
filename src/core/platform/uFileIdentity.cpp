#include "platform/uFileIdentity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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

std::string TemporarySiblingName(const std::string& path, const std::string& tag) {
  static std::atomic<unsigned> counter{0};
  const std::string folder = ExtractFilePath(path);
  const std::string name = ExtractFileName(path);
  const std::string ext = ExtractFileExt(name);
  const std::string stem = name.substr(0, name.size() - ext.size());
  for (;;) {
    std::string candidate = folder + "." + stem + "." + tag + "-" +
                            std::to_string(static_cast<long>(::getpid())) + "-" +
                            std::to_string(++counter) + ext;
    struct stat info {};
    if (::lstat(candidate.c_str(), &info) != 0 && errno == ENOENT) return candidate;
  }
}

bool RenameOver(const std::string& from, const std::string& to, std::string& error) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  error = std::strerror(errno);
  return false;
}
