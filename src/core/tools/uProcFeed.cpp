// The process runner's second form: a child started ahead of its work, fed through pipes of
// its own later, its outputs taken whole (bytes, not lines).
#include <signal.h>

#include <memory>

#include "platform/uChildProcess.h"
#include "platform/uPaths.h"
#include "tools/uPipeDrain.h"
#include "tools/uProcRunner.h"

namespace {

constexpr size_t kReadChunk = 65536;
constexpr int kIdleWaitMs = 20;

// Reads what the pipe holds now, appending it to bytes.
size_t DrainInto(int fd, std::string& bytes, char* buffer) {
  return DrainPipe(fd, buffer, kReadChunk,
                   [&bytes](const char* read, size_t n) { bytes.append(read, n); });
}

}  // namespace

TStartedProcess::TStartedProcess(std::string executable, TArgs args, int pid, int out_fd,
                                 int err_fd, int exit_fd, std::vector<int> slot_fds, size_t inputs)
    : executable_(std::move(executable)),
      args_(std::move(args)),
      pid_(pid),
      out_fd_(out_fd),
      err_fd_(err_fd),
      exit_fd_(exit_fd),
      slot_fds_(std::move(slot_fds)),
      inputs_(inputs) {}

TStartedProcess::~TStartedProcess() {
  // The kill must come before the reap: a child waiting for its inputs might not end on its own,
  // and ReapChild would then wait for it. Once reaped_ is set both calls are skipped, because the
  // system may have given the pid to another process.
  if (!reaped_) {
    KillChild(pid_);
    ReapChild(pid_);
  }
  ClosePipe(out_fd_);
  ClosePipe(err_fd_);
  ClosePipe(exit_fd_);
  for (int& fd : slot_fds_) ClosePipe(fd);
}

bool TStartedProcess::Waiting() {
  // Asking also collects a child that has already ended, keeping its exit code in exit_code_ for a
  // later FeedProcess, whose loop then does not run at all.
  if (!reaped_) reaped_ = TryReapChild(pid_, exit_code_);
  return !reaped_ && !fed_;
}

std::unique_ptr<TStartedProcess> StartProcess(const std::string& executable, const TArgs& args,
                                              size_t inputs, size_t outputs, std::string& error) {
  if (!FileExists(executable)) {
    error = "Не найден исполняемый файл: " + executable;
    return nullptr;
  }
  // The flags follow slot order, true for slots the child reads from: 2 inputs and 1 output give
  // {true, true, false}.
  std::vector<bool> slots_read(inputs, true);
  slots_read.resize(inputs + outputs, false);
  TChildHandles handles;
  std::string reason;
  if (!SpawnChild(executable, args, handles, reason, slots_read)) {
    error = "Не удалось запустить " + executable + ": " + reason;
    return nullptr;
  }
  return std::make_unique<TStartedProcess>(executable, args, handles.pid, handles.out_fd,
                                           handles.err_fd, handles.exit_fd, handles.slot_fds,
                                           inputs);
}

TProcResult FeedProcess(TStartedProcess& child, const std::vector<std::string>& inputs,
                        std::vector<std::string>& outputs, const TLineHandler& on_stderr,
                        const TCancelQuery& cancel) {
  TProcResult result;
  result.Started = true;
  // Set before any work, so Waiting() answers false from here on even if a handler throws halfway.
  child.fed_ = true;
  outputs.assign(child.Outputs(), std::string());
  TLineSplitter err_lines(on_stderr);
  std::unique_ptr<char[]> buffer(new char[kReadChunk]);
  // Bytes of each input already handed over, so that a partial write resumes where it stopped on
  // the next pass.
  std::vector<size_t> written(child.inputs_, 0);
  bool short_fed = false;
  bool told_to_stop = false;
  // The readers: every output slot, then standard output (read and dropped) and error.
  std::vector<int> readers(child.slot_fds_.begin() + static_cast<std::ptrdiff_t>(child.inputs_),
                           child.slot_fds_.end());
  readers.push_back(child.out_fd_);
  readers.push_back(child.err_fd_);
  // The readers own them now: a descriptor closed twice could be another thread's file by then.
  child.out_fd_ = child.err_fd_ = -1;
  for (size_t k = child.inputs_; k < child.slot_fds_.size(); ++k) child.slot_fds_[k] = -1;
  std::string dropped, errors;
  const auto drain = [&] {
    size_t read = 0;
    for (size_t k = 0; k < readers.size(); ++k) {
      // The index picks the target by the order in which readers was filled. With 2 outputs, 0 and
      // 1 go to outputs, 2 (standard output) to dropped and 3 (standard error) to errors.
      std::string& into = k < outputs.size() ? outputs[k] : k == outputs.size() ? dropped : errors;
      read += DrainInto(readers[k], into, buffer.get());
    }
    // Standard output is read so that the child cannot block on a full pipe; clearing it on each
    // pass keeps a talkative child from growing memory.
    dropped.clear();
    err_lines.Feed(errors);
    errors.clear();
    return read;
  };
  const auto write_inputs = [&] {
    for (size_t k = 0; k < child.inputs_; ++k) {
      int& fd = child.slot_fds_[k];
      if (fd < 0) continue;
      const std::string& input = k < inputs.size() ? inputs[k] : std::string();
      bool broken = false;
      // A pipe may take less than is offered. If 100000 bytes are due and 65536 are taken,
      // written[k] becomes 65536 and the next pass offers the remaining 34464. An empty input has
      // nothing left at once, so its slot is closed on the first pass.
      written[k] += PipeWrite(fd, input.data() + written[k], input.size() - written[k], broken);
      if (broken) short_fed = true;
      if (broken || written[k] == input.size()) ClosePipe(fd);
    }
  };
  const auto ended = [&] {
    if (!child.reaped_) child.reaped_ = TryReapChild(child.pid_, child.exit_code_);
    return child.reaped_;
  };
  // Writing and draining alternate in one loop because the child may stop reading its inputs until
  // its own outputs are emptied; writing an input to its end first could leave both sides waiting.
  while (!ended()) {
    write_inputs();
    const size_t read = drain();
    // After a cancel the loop keeps running until the killed child is reaped; told_to_stop keeps
    // the query and the kill from being repeated.
    if (!told_to_stop && cancel && cancel()) {
      result.Cancelled = told_to_stop = true;
      KillChild(child.pid_);
    }
    // Sleep only after a pass that read nothing, and not if the child ended meanwhile. The input
    // slots are passed too, so that room for more input can end the wait.
    if (read == 0 && !ended())
      WaitForPipes(
          readers,
          std::vector<int>(child.slot_fds_.begin(),
                           child.slot_fds_.begin() + static_cast<std::ptrdiff_t>(child.inputs_)),
          kIdleWaitMs, child.exit_fd_);
  }
  // Bytes written just before the child ended can still be in the pipes, so drain until a whole
  // pass reads nothing.
  while (drain() > 0) {
  }
  for (int& fd : readers) ClosePipe(fd);
  for (size_t k = 0; k < child.inputs_; ++k) {
    // A slot still open here was not written to its end before the child ended. This also covers a
    // child that was gone before the first pass, when no input was written.
    if (child.slot_fds_[k] >= 0) short_fed = true;
    ClosePipe(child.slot_fds_[k]);
  }
  err_lines.Flush();
  result.ExitCode = child.exit_code_;
  // SIGKILL is 9, so the killed child's 137 becomes 1. A cancelled child that managed to exit by
  // itself keeps its own code.
  if (result.Cancelled && result.ExitCode == 128 + SIGKILL) result.ExitCode = 1;
  // Outputs made of part of the inputs are not the job's.
  if (short_fed && result.ExitCode == 0) result.ExitCode = 1;
  return result;
}
