/*
 * Splits and joins paths as plain text, wraps the system's file calls, and works out which folders
 * the program may use. The text helpers never touch the disk, while the file helpers ask the
 * system afresh at each call and report failure through their result. The folder lookups build on
 * both: the program folder comes from an override or the running executable, and when it is not
 * writable a per-user folder taken from the environment replaces it. The override is the only
 * state kept between calls, and a lock guards it.
 */
#include "platform/uPaths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/uThreadSafety.h"

namespace fs = std::filesystem;

namespace {

TMutex g_override_lock;
std::string g_program_folder_override GUARDED_BY(g_override_lock);

std::string SystemError(int code) { return std::strerror(code); }

std::string XdgFolder(const char* variable, const char* fallback_below_home) {
  const char* value = std::getenv(variable);
  // A relative value is ignored just like an unset or empty one.
  if (value && value[0] == '/') return IncludeTrailingDelimiter(value);
  const char* home = std::getenv("HOME");
  std::string base = home && home[0] ? home : "/tmp";
  return IncludeTrailingDelimiter(IncludeTrailingDelimiter(base) + fallback_below_home);
}

}  // namespace

std::string IncludeTrailingDelimiter(const std::string& path) {
  // An empty path becomes "/", the root, so a caller for whom empty means "none" must test for it
  // first.
  if (!path.empty() && path.back() == PathDelim) return path;
  return path + PathDelim;
}

std::string ExcludeTrailingDelimiter(const std::string& path) {
  // The size test keeps the root "/" whole. Only one delimiter goes: "a//" becomes "a/".
  if (path.size() > 1 && path.back() == PathDelim) return path.substr(0, path.size() - 1);
  return path;
}

std::string ExtractFilePath(const std::string& path) {
  size_t pos = path.rfind(PathDelim);
  return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

std::string ExtractFileDir(const std::string& path) {
  size_t pos = path.rfind(PathDelim);
  if (pos == std::string::npos) return std::string();
  // For "/a" the delimiter is itself the folder, so the result is "/" and not empty.
  return pos == 0 ? std::string(1, PathDelim) : path.substr(0, pos);
}

std::string ExtractFileName(const std::string& path) {
  size_t pos = path.rfind(PathDelim);
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string ExtractFileExt(const std::string& path) {
  std::string name = ExtractFileName(path);
  // Only the last dot counts: "a.tar.gz" gives ".gz", and ".profile" is all extension.
  size_t pos = name.rfind('.');
  return pos == std::string::npos ? std::string() : name.substr(pos);
}

std::string ChangeFileExt(const std::string& path, const std::string& ext) {
  size_t slash = path.rfind(PathDelim);
  size_t dot = path.rfind('.');
  // A dot before the last delimiter belongs to a folder: "/a.b/c" with ".txt" becomes
  // "/a.b/c.txt".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + ext;
  return path.substr(0, dot) + ext;
}

std::string ExpandFileName(const std::string& path) {
  if (path.empty()) return path;
  std::error_code ec;
  fs::path absolute = fs::absolute(fs::path(path), ec);
  if (ec) return path;
  // Works on the text alone: ".." drops the name before it even where that is a symbolic link, and
  // the file need not exist.
  return absolute.lexically_normal().string();
}

std::string LowerAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  fs::create_directories(fs::path(ExcludeTrailingDelimiter(path)), ec);
  // The folder's presence decides, not ec, so one that was there already or that another process
  // just made counts as success.
  return DirectoryExists(ExcludeTrailingDelimiter(path));
}

bool IsFolderWritable(const std::string& folder) {
  // Creating a file in a folder takes both write and search permission.
  return !folder.empty() && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

int64_t FileSizeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

int64_t FileAgeSeconds(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_mtim.tv_sec);
}

int64_t FileModifiedNs(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

bool TouchFile(const std::string& path) {
  return ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0) == 0;
}

bool DeleteFileIfExists(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return true;
  // A file that is already gone counts as deleted.
  return errno == ENOENT;
}

bool ReadFileText(const std::string& path, std::string& text, std::string& error) {
  text.clear();
  error.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = SystemError(errno);
    return false;
  }
  struct stat st {};
  // Opening a folder for reading succeeds, so it has to be caught here.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    error = SystemError(EISDIR);
    return false;
  }
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The message is taken before the close, which may change errno. Text keeps what was read so
      // far.
      error = SystemError(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

std::string ProgramFolder() {
  {
    TMutexLock guard(g_override_lock);
    if (!g_program_folder_override.empty()) return g_program_folder_override;
  }
  char buffer[PATH_MAX + 1];
  // readlink adds no terminator; the buffer's extra byte leaves room for it even at full length.
  ssize_t n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
  if (n <= 0) return IncludeTrailingDelimiter(fs::current_path().string());
  buffer[n] = '\0';
  return ExtractFilePath(buffer);
}

void SetProgramFolderOverride(const std::string& folder) {
  TMutexLock guard(g_override_lock);
  // Empty must stay empty: with a delimiter added it would become "/" and count as an override.
  g_program_folder_override = folder.empty() ? std::string() : IncludeTrailingDelimiter(folder);
}

std::string UserConfigFolder() { return XdgFolder("XDG_CONFIG_HOME", ".config"); }
std::string UserStateFolder() { return XdgFolder("XDG_STATE_HOME", ".local/state"); }
std::string UserCacheFolder() { return XdgFolder("XDG_CACHE_HOME", ".cache"); }
std::string UserDataFolder() { return XdgFolder("XDG_DATA_HOME", ".local/share"); }

std::string BesideProgramFolder(TBesideKind kind) {
  std::string program = ProgramFolder();
  // The kind matters only past this point. With HOME=/home/u and no XDG variable set, Log gives
  // "/home/u/.local/state/ruko/"; the folder is not created here.
  if (IsFolderWritable(program)) return program;
  switch (kind) {
    case TBesideKind::Log:
      return UserStateFolder() + "ruko" + PathDelim;
    case TBesideKind::Cache:
      return UserCacheFolder() + "ruko" + PathDelim;
    case TBesideKind::Data:
      return UserDataFolder() + "ruko" + PathDelim;
  }
  return program;
}
