// Raw POSIX primitives behind the process runner: spawning a child with its three standard
// streams on pipes, asking a pipe how much it holds, reading it, waiting for output with a
// time limit, killing and reaping. Only tools/uProcRunner.cpp uses them.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

// A started child and the parent's ends of its output pipes. Owned by the caller of
// SpawnChild, which must end it with ReapChild (or KillChild + ReapChild).
struct TChildHandles {
  pid_t pid = -1;
  int out_fd = -1;  // parent's read end of the child's standard output
  int err_fd = -1;  // parent's read end of the child's standard error
  // Readable once the child has ended (a process descriptor), -1 where the system has none;
  // waits poll it so that an end wakes them at once.
  int exit_fd = -1;
  // Per slot (the child's descriptors 3, 4, ...): the parent's end of its pipe, non-blocking.
  std::vector<int> slot_fds;
};

// Starts executable with argv[0] = executable and the given arguments, in a process group of
// its own. Standard input is a pipe whose write end is closed at once, so the child reads end
// of file. Each slot is one more pipe, on the child's descriptor 3 + its index; the child reads
// it when slots_read says so, otherwise it writes it. All descriptors of this process are
// close-on-exec or closed for the child, so it inherits only its three pipes. The child is killed
// when the thread that started it ends (also when this process is killed), so no ffmpeg outlives
// us. False and the system's message when it cannot start.
[[nodiscard]] bool SpawnChild(const std::string& executable, const std::vector<std::string>& args,
                              TChildHandles& child, std::string& error,
                              const std::vector<bool>& slots_read = {});

// Bytes the pipe holds that can be read without blocking (0 on error or a closed descriptor).
size_t PipeBytesAvailable(int fd);
// One read of at most size bytes; returns the bytes read, 0 at end of file or on error.
size_t PipeRead(int fd, char* buffer, size_t size);
// Waits up to timeout_ms until one of the descriptors (those >= 0) can be read or has hung
// up. A descriptor that hung up with nothing left to read is closed and set to -1, so later
// waits do not wake for it again.
void WaitForOutput(int& fd_a, int& fd_b, int timeout_ms, int exit_fd = -1);
// The same for any number of readers, also waking when one of writers (those >= 0) can take
// bytes or its reader is gone.
void WaitForPipes(std::vector<int>& readers, const std::vector<int>& writers, int timeout_ms,
                  int exit_fd = -1);
// Writes what the non-blocking pipe takes now of size bytes; the bytes written (0 when it is
// full). broken is set when the reader is gone: no SIGPIPE reaches this process for it.
size_t PipeWrite(int fd, const char* data, size_t size, bool& broken);

// True (and the decoded exit code) when the child has ended; never blocks.
bool TryReapChild(pid_t pid, int& exit_code);
// Blocks until the child has ended and returns its exit code.
int ReapChild(pid_t pid);
// Sends SIGKILL to the child's process group (and the child itself).
void KillChild(pid_t pid);
void ClosePipe(int& fd);
