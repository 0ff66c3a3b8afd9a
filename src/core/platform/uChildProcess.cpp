#include "platform/uChildProcess.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace {

int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

constexpr int kSlotPipeBytes = 1 << 20;

struct TPipe {
  int read_fd = -1;
  int write_fd = -1;
};

[[nodiscard]] bool OpenPipe(TPipe& pipe, std::string& error) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    return false;
  }
  pipe.read_fd = fds[0];
  pipe.write_fd = fds[1];
  return true;
}

void ClosePair(TPipe& pipe) {
  ClosePipe(pipe.read_fd);
  ClosePipe(pipe.write_fd);
}

void MarkDescriptorsCloseOnExec(int first) {
  if (::close_range(static_cast<unsigned>(first), ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  // An older kernel: walk the descriptors one by one.
  long limit = ::sysconf(_SC_OPEN_MAX);
  if (limit < 0 || limit > 65536) limit = 65536;
  for (int fd = first; fd < limit; ++fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

// What the child does between fork and exec: only async-signal-safe calls, no allocation.
// The pipes go to 0, 1, 2 and the slots' 3, 4, ... through copies above them all, so a pipe
// that happens to sit on a target itself cannot be overwritten before it is used; every other
// descriptor becomes close-on-exec. The child gets a process group of its own, dies with the thread
// that started it (even when this process is killed by SIGKILL), and starts with default signal
// handling and an empty mask. A failure to start is reported through report_fd.
[[noreturn]] void RunChild(const char* executable, char* const* argv, const int* source, int* copy,
                           int count, int report_fd, pid_t parent) {
  int saved = 0;
  for (int i = 0; i < count; ++i) {
    copy[i] = ::fcntl(source[i], F_DUPFD, count);
    if (copy[i] < 0) goto failed;
  }
  for (int i = 0; i < count; ++i)
    if (::dup2(copy[i], i) < 0) goto failed;
  if (::setpgid(0, 0) != 0) goto failed;
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) goto failed;
  if (::getppid() != parent) ::_exit(127);  // the parent is gone already
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigaction(sig, &action, nullptr);  // fails harmlessly for SIGKILL, SIGSTOP and the like
  }
  MarkDescriptorsCloseOnExec(count);
  {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
  }
  ::execve(executable, argv, environ);
failed:
  saved = errno;
  while (::write(report_fd, &saved, sizeof saved) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

// Forks and execs (posix_spawn cannot ask for the parent-death signal). All signals are
// blocked around the fork so that no handler of ours runs in the child before its handling
// is reset. Returns 0 or the errno of the failed start.
int SpawnWithPipes(const std::string& executable, const std::vector<std::string>& args,
                   std::vector<int> child_ends, pid_t& pid) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(executable.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  TPipe report;
  std::string ignored;
  if (!OpenPipe(report, ignored)) return errno ? errno : EMFILE;
  std::vector<int> copies(child_ends.size(), -1);
  sigset_t all, saved;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &saved);
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child == 0)
    RunChild(executable.c_str(), argv.data(), child_ends.data(), copies.data(),
             static_cast<int>(child_ends.size()), report.write_fd, parent);
  const int fork_errno = errno;
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  ClosePipe(report.write_fd);
  if (child < 0) {
    ClosePipe(report.read_fd);
    return fork_errno;
  }
  // The report pipe closes at the child's exec; anything read from it is why exec failed.
  int child_errno = 0;
  ssize_t n;
  do {
    n = ::read(report.read_fd, &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  ClosePipe(report.read_fd);
  if (n == static_cast<ssize_t>(sizeof child_errno) && child_errno != 0) {
    ReapChild(child);
    return child_errno;
  }
  pid = child;
  return 0;
}

}  // namespace

bool SpawnChild(const std::string& executable, const std::vector<std::string>& args,
                TChildHandles& child, std::string& error, const std::vector<bool>& slots_read) {
  // Per descriptor of the child (0, 1, 2, then the slots): the pipe and whether the child reads.
  std::vector<TPipe> pipes(3 + slots_read.size());
  std::vector<bool> child_reads = {true, false, false};
  child_reads.insert(child_reads.end(), slots_read.begin(), slots_read.end());
  const auto close_all = [&pipes] {
    for (TPipe& pipe : pipes) ClosePair(pipe);
  };
  for (TPipe& pipe : pipes)
    if (!OpenPipe(pipe, error)) {
      close_all();
      return false;
    }
  std::vector<int> child_ends;
  for (size_t k = 0; k < pipes.size(); ++k)
    child_ends.push_back(child_reads[k] ? pipes[k].read_fd : pipes[k].write_fd);
  pid_t pid = -1;
  const int rc = SpawnWithPipes(executable, args, child_ends, pid);
  for (size_t k = 0; k < pipes.size(); ++k)
    ClosePipe(child_reads[k] ? pipes[k].read_fd : pipes[k].write_fd);
  ClosePipe(pipes[0].write_fd);  // the child's standard input reads end of file at once
  for (size_t k = 3; k < pipes.size() && rc == 0; ++k) {
    int& parent_end = child_reads[k] ? pipes[k].write_fd : pipes[k].read_fd;
    // A roomy pipe takes a whole input at once, and lets the child write without waiting for
    // us (best effort: the system may give less).
    ::fcntl(parent_end, F_SETPIPE_SZ, kSlotPipeBytes);
    if (::fcntl(parent_end, F_SETFL, O_NONBLOCK) != 0) ClosePipe(parent_end);
  }
  if (rc != 0) {
    close_all();
    error = std::strerror(rc);
    return false;
  }
  child.pid = pid;
  child.exit_fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  child.out_fd = pipes[1].read_fd;
  child.err_fd = pipes[2].read_fd;
  child.slot_fds.clear();
  for (size_t k = 3; k < pipes.size(); ++k)
    child.slot_fds.push_back(child_reads[k] ? pipes[k].write_fd : pipes[k].read_fd);
  return true;
}

size_t PipeBytesAvailable(int fd) {
  if (fd < 0) return 0;
  int available = 0;
  if (::ioctl(fd, FIONREAD, &available) != 0 || available < 0) return 0;
  return static_cast<size_t>(available);
}

size_t PipeRead(int fd, char* buffer, size_t size) {
  if (fd < 0 || size == 0) return 0;
  for (;;) {
    ssize_t n = ::read(fd, buffer, size);
    if (n > 0) return static_cast<size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    return 0;
  }
}

void WaitForOutput(int& fd_a, int& fd_b, int timeout_ms, int exit_fd) {
  std::vector<int> readers = {fd_a, fd_b};
  WaitForPipes(readers, {}, timeout_ms, exit_fd);
  fd_a = readers[0];
  fd_b = readers[1];
}

void WaitForPipes(std::vector<int>& readers, const std::vector<int>& writers, int timeout_ms,
                  int exit_fd) {
  std::vector<pollfd> fds;
  std::vector<size_t> owners;
  for (size_t k = 0; k < readers.size(); ++k) {
    if (readers[k] < 0) continue;
    fds.push_back(pollfd{readers[k], POLLIN, 0});
    owners.push_back(k);
  }
  for (int fd : writers)
    if (fd >= 0) fds.push_back(pollfd{fd, POLLOUT, 0});
  if (exit_fd >= 0) fds.push_back(pollfd{exit_fd, POLLIN, 0});
  if (fds.empty()) {
    ::poll(nullptr, 0, timeout_ms);
    return;
  }
  if (::poll(fds.data(), fds.size(), timeout_ms) <= 0) return;
  for (size_t i = 0; i < owners.size(); ++i) {
    const bool hung_up = (fds[i].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    if (hung_up && PipeBytesAvailable(fds[i].fd) == 0) ClosePipe(readers[owners[i]]);
  }
}

size_t PipeWrite(int fd, const char* data, size_t size, bool& broken) {
  if (fd < 0 || size == 0) return 0;
  // SIGPIPE is held back for this thread while it writes; one raised by a gone reader is
  // taken off again, so its default action (ending the whole program) never comes.
  sigset_t pipe_signal, saved;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &saved);
  ssize_t n;
  do {
    n = ::write(fd, data, size);
  } while (n < 0 && errno == EINTR);
  const int write_errno = n < 0 ? errno : 0;
  if (write_errno == EPIPE) {
    const timespec none = {0, 0};
    while (::sigtimedwait(&pipe_signal, nullptr, &none) < 0 && errno == EINTR) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  if (n >= 0) return static_cast<size_t>(n);
  if (write_errno != EAGAIN && write_errno != EWOULDBLOCK) broken = true;
  return 0;
}

bool TryReapChild(pid_t pid, int& exit_code) {
  int status = 0;
  pid_t rc;
  do {
    rc = ::waitpid(pid, &status, WNOHANG);
  } while (rc < 0 && errno == EINTR);
  if (rc == pid) {
    exit_code = DecodeStatus(status);
    return true;
  }
  if (rc < 0) {  // not our child any more (reaped elsewhere): treat as ended
    exit_code = -1;
    return true;
  }
  return false;
}

int ReapChild(pid_t pid) {
  int status = 0;
  pid_t rc;
  do {
    rc = ::waitpid(pid, &status, 0);
  } while (rc < 0 && errno == EINTR);
  return rc == pid ? DecodeStatus(status) : -1;
}

void KillChild(pid_t pid) {
  if (pid <= 0) return;
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
}

void ClosePipe(int& fd) {
  if (fd < 0) return;
  ::close(fd);
  fd = -1;
}
