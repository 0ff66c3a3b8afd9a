#include "platform/uChildProcess.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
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

void MarkDescriptorsCloseOnExec() {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  // An older kernel: walk the descriptors one by one.
  long limit = ::sysconf(_SC_OPEN_MAX);
  if (limit < 0 || limit > 65536) limit = 65536;
  for (int fd = 3; fd < limit; ++fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

// What the child does between fork and exec: only async-signal-safe calls, no allocation.
// The pipes go to 0, 1 and 2 through copies above them, so a pipe that happens to be 0..2
// itself cannot be overwritten before it is used; every other descriptor becomes
// close-on-exec. The child gets a process group of its own, dies with the thread that
// started it (even when this process is killed by SIGKILL), and starts with default signal
// handling and an empty mask. A failure to start is reported through report_fd.
[[noreturn]] void RunChild(const char* executable, char* const* argv, const TPipe& in,
                           const TPipe& out, const TPipe& err, int report_fd, pid_t parent) {
  int saved = 0;
  const int source[3] = {in.read_fd, out.write_fd, err.write_fd};
  int copy[3];
  for (int i = 0; i < 3; ++i) {
    copy[i] = ::fcntl(source[i], F_DUPFD, 3);
    if (copy[i] < 0) goto failed;
  }
  for (int i = 0; i < 3; ++i)
    if (::dup2(copy[i], i) < 0) goto failed;
  if (::setpgid(0, 0) != 0) goto failed;
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) goto failed;
  if (::getppid() != parent) ::_exit(127);  // the parent is gone already
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigaction(sig, &action, nullptr);  // fails harmlessly for SIGKILL, SIGSTOP and the like
  }
  MarkDescriptorsCloseOnExec();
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
                   const TPipe& in, const TPipe& out, const TPipe& err, pid_t& pid) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(executable.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  TPipe report;
  std::string ignored;
  if (!OpenPipe(report, ignored)) return errno ? errno : EMFILE;
  sigset_t all, saved;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &saved);
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child == 0) RunChild(executable.c_str(), argv.data(), in, out, err, report.write_fd, parent);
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
                TChildHandles& child, std::string& error) {
  TPipe in, out, err;
  if (!OpenPipe(in, error) || !OpenPipe(out, error) || !OpenPipe(err, error)) {
    ClosePair(in);
    ClosePair(out);
    ClosePair(err);
    return false;
  }
  pid_t pid = -1;
  int rc = SpawnWithPipes(executable, args, in, out, err, pid);
  ClosePair(in);  // the child's standard input reads end of file at once
  ClosePipe(out.write_fd);
  ClosePipe(err.write_fd);
  if (rc != 0) {
    ClosePipe(out.read_fd);
    ClosePipe(err.read_fd);
    error = std::strerror(rc);
    return false;
  }
  child.pid = pid;
  child.out_fd = out.read_fd;
  child.err_fd = err.read_fd;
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

void WaitForOutput(int& fd_a, int& fd_b, int timeout_ms) {
  pollfd fds[2];
  int* owners[2];
  nfds_t count = 0;
  for (int* fd : {&fd_a, &fd_b}) {
    if (*fd < 0) continue;
    fds[count] = pollfd{*fd, POLLIN, 0};
    owners[count++] = fd;
  }
  if (count == 0) {
    ::poll(nullptr, 0, timeout_ms);
    return;
  }
  if (::poll(fds, count, timeout_ms) <= 0) return;
  for (nfds_t i = 0; i < count; ++i) {
    bool hung_up = (fds[i].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    if (hung_up && PipeBytesAvailable(fds[i].fd) == 0) ClosePipe(*owners[i]);
  }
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
