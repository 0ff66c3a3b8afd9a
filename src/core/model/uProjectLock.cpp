/*
 * Marks a project as open through a lock file beside it that holds the editor's process id and
 * host name. Acquire first tries an exclusive create, and only if the file exists does it read the
 * owner and decide between refusing and replacing. Release deletes the file only while it still
 * names this process. An object holds at most one lock, since Acquire releases the previous one
 * first.
 */
#include "model/uProjectLock.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>

#include "platform/uPaths.h"

namespace {

std::string HostName() {
  // The zeroed buffer has one byte more than gethostname is told of, so even a truncated name ends
  // in a null.
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof(name) - 1) != 0) return "localhost";
  return name;
}

std::string OwnerText() { return std::to_string(::getpid()) + "\n" + HostName() + "\n"; }

// Creates the lock file only when none exists.
bool CreateExclusive(const std::string& path) {
  // O_EXCL with O_CREAT makes the open fail with EEXIST if the file is there, which Acquire looks
  // for in errno. O_CLOEXEC keeps the descriptor out of programs started later.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::string text = OwnerText();
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // close comes first in the expression so that it runs even after a short write.
  ok = ::close(fd) == 0 && ok;
  if (!ok) ::unlink(path.c_str());
  return ok;
}

struct TOwner {
  long pid = 0;
  std::string host;
};

// Text of "4242\nstudio\n" gives pid 4242 and host "studio"; the second newline may be absent.
// stol throws when there are no digits or the number overflows, and that counts as unreadable.
bool ReadOwner(const std::string& path, TOwner& owner) {
  std::string text, error;
  if (!ReadFileText(path, text, error)) return false;
  size_t line_end = text.find('\n');
  if (line_end == std::string::npos) return false;
  try {
    owner.pid = std::stol(text.substr(0, line_end));
  } catch (...) {
    return false;
  }
  size_t host_end = text.find('\n', line_end + 1);
  owner.host = text.substr(
      line_end + 1, host_end == std::string::npos ? std::string::npos : host_end - line_end - 1);
  return owner.pid > 0 && !owner.host.empty();
}

// The owner still runs and is an editor: a process id reused by another program after a
// crash does not keep the project locked. An unreadable name counts as an editor.
bool EditorRuns(long pid) {
  // Signal 0 delivers nothing and only tests for the process. EPERM means it exists but belongs to
  // another user, so it still counts as running.
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  std::string name, error;
  if (!ReadFileText("/proc/" + std::to_string(pid) + "/comm", name, error)) return true;
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  return name == "ruko";
}

}  // namespace

std::string ProjectLockPath(const std::string& project) {
  // Expanding first gives a relative and a full path to the same project the same lock file.
  const std::string full = ExpandFileName(project);
  return ExtractFilePath(full) + "." + ExtractFileName(full) + ".lock";
}

TLockOutcome TProjectLock::Acquire(const std::string& project, std::string* holder) {
  Release();
  const std::string path = ProjectLockPath(project);
  if (CreateExclusive(path)) {
    path_ = path;
    held_ = true;
    return TLockOutcome::Taken;
  }
  // Any other error, such as a folder without write permission, says nothing about another holder.
  if (errno != EEXIST) return TLockOutcome::Failed;
  TOwner owner;
  const bool readable = ReadOwner(path, owner);
  // A process id can only be tested on its own machine, so a lock from another host is never
  // treated as stale.
  if (readable && owner.host != HostName()) {
    if (holder) *holder = std::to_string(owner.pid) + "@" + owner.host;
    return TLockOutcome::HeldElsewhere;
  }
  if (readable && owner.pid != ::getpid() && EditorRuns(owner.pid)) {
    if (holder) *holder = std::to_string(owner.pid) + "@" + owner.host;
    return TLockOutcome::HeldElsewhere;
  }
  // Our own earlier lock, a dead owner, or a file a crash left half written: replace it.
  const bool ours = readable && owner.pid == ::getpid();
  ::unlink(path.c_str());
  if (!CreateExclusive(path)) return TLockOutcome::Failed;
  path_ = path;
  held_ = true;
  return ours ? TLockOutcome::Taken : TLockOutcome::TakenOverStale;
}

void TProjectLock::Release() {
  if (held_) {
    TOwner owner;
    // The owner is read again because another editor may have replaced the file since; its lock
    // must survive.
    if (ReadOwner(path_, owner) && owner.pid == ::getpid() && owner.host == HostName())
      ::unlink(path_.c_str());
  }
  held_ = false;
  path_.clear();
}
