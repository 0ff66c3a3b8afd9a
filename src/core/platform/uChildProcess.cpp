#include "platform/uChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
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

// The child gets the pipes as 0, 1 and 2 (dup2 clears close-on-exec on the copies); every
// other descriptor is closed for it, default signal handling and an empty signal mask.
int SpawnWithPipes(const std::string& executable, const std::vector<std::string>& args,
                   const TPipe& in, const TPipe& out, const TPipe& err, pid_t& pid) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(executable.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_adddup2(&actions, in.read_fd, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err.write_fd, 2);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
  sigset_t no_signals, default_signals;
  sigemptyset(&no_signals);
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  sigaddset(&default_signals, SIGINT);
  sigaddset(&default_signals, SIGTERM);
  posix_spawnattr_setsigmask(&attr, &no_signals);
  posix_spawnattr_setsigdefault(&attr, &default_signals);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  int rc = posix_spawn(&pid, executable.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return rc;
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
