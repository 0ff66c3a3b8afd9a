#include "platform/uSafeFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/uPaths.h"

namespace fs = std::filesystem;

namespace {

std::string SystemError(int code) { return std::strerror(code); }

// The replacement takes over the permissions (and, where we may, the owner) of the file it
// replaces; a new file keeps what it was created with.
void KeepModeOf(const std::string& earlier, int fd) {
  struct stat st {};
  if (::stat(earlier.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
    // Not allowed to give the file away: at least keep the group when we belong to it.
    if (::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
    }
  }
  ::fchmod(fd, st.st_mode & 07777);
}

// A new empty file beside path with a short unique name (the target's own name may already
// be as long as a name can be). fd and name are set on success.
bool CreateTempBeside(const std::string& path, int& fd, std::string& name, std::string& error) {
  std::string pattern = ExtractFilePath(path) + ".ruko-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  fd = ::mkostemp(buffer.data(), O_CLOEXEC);
  if (fd < 0) {
    error = SystemError(errno);
    return false;
  }
  name.assign(buffer.data());
  return true;
}

// Flushes, closes and renames the written temporary file over path; removes it on failure.
bool FinishTemp(int fd, const std::string& temp, const std::string& path, bool ok, int code,
                std::string& error) {
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    code = errno;
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    code = errno;
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    code = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    error = SystemError(code);
  }
  return ok;
}

bool CopyInto(int out, const std::string& from, int& code) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    code = errno;
    return false;
  }
  std::vector<char> buffer(1 << 20);
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (n > 0 && !WriteAll(out, buffer.data(), static_cast<size_t>(n)))) {
      code = errno;
      ok = false;
      break;
    }
    if (n == 0) break;
  }
  ::close(in);
  return ok;
}

// An unnamed file in the folder that a kill can never leave behind (O_TMPFILE); -1 when the
// file system cannot make one.
int OpenUnnamedFile(const std::string& folder) {
  if (::access("/proc/self/fd", X_OK) != 0) return -1;  // it could not be named afterwards
  return ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
}

// Gives the unnamed file a short unique name beside path, then renames it over path. The
// name exists only between the two calls, not while the text is being written.
bool LinkUnnamedOver(int fd, const std::string& path, int& code) {
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp;
    int probe = -1;
    std::string ignored;
    if (!CreateTempBeside(path, probe, temp, ignored)) {
      code = errno;
      return false;
    }
    ::close(probe);
    ::unlink(temp.c_str());  // the name is ours to reuse; linkat refuses an existing one
    if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      code = errno;
      if (code == EEXIST) continue;
      return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
      code = errno;
      ::unlink(temp.c_str());
      return false;
    }
    return true;
  }
  code = EEXIST;
  return false;
}

}  // namespace

bool MakePrivateFolder(const std::string& parent, const std::string& prefix, std::string& folder,
                       std::string& error) {
  std::string pattern = IncludeTrailingDelimiter(parent.empty() ? "." : parent) + prefix + "XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) {
    error = SystemError(errno);
    return false;
  }
  folder = IncludeTrailingDelimiter(buffer.data());
  return true;
}

void RemoveFolderTree(const std::string& folder) {
  if (folder.empty()) return;
  std::error_code code;
  fs::remove_all(fs::path(ExcludeTrailingDelimiter(folder)), code);
}

bool IsSpecialFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

std::string NotRegularFileMessage(const std::string& path) {
  return "это не обычный файл: " + path;
}

namespace {

// The file being replaced stays open until its replacement is in place; its blocks are then
// freed by a last close on a thread of its own, since freeing gigabytes takes seconds that
// the caller need not wait for.
class TReplacedFile {
 public:
  explicit TReplacedFile(const std::string& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)) {}
  ~TReplacedFile() {
    if (fd_ < 0) return;
    const int fd = fd_;
    try {
      std::thread([fd] { ::close(fd); }).detach();
    } catch (const std::system_error&) {
      ::close(fd);
    }
  }
  TReplacedFile(const TReplacedFile&) = delete;
  TReplacedFile& operator=(const TReplacedFile&) = delete;

 private:
  int fd_;
};

// Swapping the finished file with the regular file it replaces is as atomic as a rename over
// it, without the flush of the whole new file that ext4 makes a rename over an existing file
// wait for; the old file, now under the finished one's name, is then removed. False (nothing
// changed) when there is no such file or the file system cannot swap.
bool ExchangeOver(const std::string& from, const std::string& to) {
  struct stat st {};
  if (::lstat(to.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

}  // namespace

bool WriteAll(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool PublishFile(const std::string& from, const std::string& to, std::string& error) {
  error.clear();
  if (IsSpecialFile(to)) {
    error = NotRegularFileMessage(to);
    return false;
  }
  int from_fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (from_fd >= 0) {
    KeepModeOf(to, from_fd);
    ::close(from_fd);
  }
  const TReplacedFile replaced(to);
  if (ExchangeOver(from, to) || ::rename(from.c_str(), to.c_str()) == 0) return true;
  if (errno != EXDEV) {
    error = SystemError(errno);
    return false;
  }
  // Another file system: a copy beside the target, renamed over it once complete.
  int fd = -1;
  std::string temp;
  if (!CreateTempBeside(to, fd, temp, error)) return false;
  struct stat st {};
  if (::stat(from.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
  KeepModeOf(to, fd);
  int code = 0;
  const bool copied = CopyInto(fd, from, code);
  if (!FinishTemp(fd, temp, to, copied, code, error)) return false;
  ::unlink(from.c_str());
  return true;
}

bool WriteScratchFile(const std::string& path, const std::string& bytes) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  if (std::fclose(out) == 0 && written) return true;
  std::remove(path.c_str());
  return false;
}

bool WriteFileAtomic(const std::string& path, const std::string& text, std::string& error) {
  error.clear();
  if (DirectoryExists(path)) {
    error = SystemError(EISDIR);
    return false;
  }
  if (IsSpecialFile(path)) {
    error = NotRegularFileMessage(path);
    return false;
  }
  const std::string folder = ExtractFilePath(path);
  int fd = OpenUnnamedFile(folder);
  if (fd >= 0) {
    KeepModeOf(path, fd);
    int code = 0;
    bool ok = WriteAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
    if (!ok) code = errno;
    if (ok && !LinkUnnamedOver(fd, path, code)) ok = false;
    ::close(fd);
    if (!ok) error = SystemError(code);
    return ok;
  }
  std::string temp;
  if (!CreateTempBeside(path, fd, temp, error)) return false;
  ::fchmod(fd, 0644);
  KeepModeOf(path, fd);
  const bool written = WriteAll(fd, text.data(), text.size());
  return FinishTemp(fd, temp, path, written, errno, error);
}
