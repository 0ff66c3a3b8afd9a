/*
 * Runs a child process to its end on the calling thread and hands its output to the caller line by
 * line. RunProcess spawns the child, gives its handles to a TRunningChild, and alternates between
 * draining both pipes and short waits until the child is reaped. The bytes pass through one
 * TLineSplitter per stream, which holds an unfinished line between reads, so Flush has to follow
 * the last drain. The remaining functions turn a command or a result into text.
 */
#include "tools/uProcRunner.h"

#include <signal.h>

#include <cstring>
#include <memory>

#include "platform/uChildProcess.h"
#include "platform/uPaths.h"
#include "tools/uPipeDrain.h"

namespace {

constexpr size_t kReadChunk = 16384;
constexpr int kIdleWaitMs = 20;

// Reads what the pipe holds now into the splitter.
size_t DrainLines(int fd, TLineSplitter& splitter, char* buffer) {
  return DrainPipe(fd, buffer, kReadChunk,
                   [&splitter](const char* bytes, size_t n) { splitter.Feed(bytes, n); });
}

// One started child from spawn to reap; the destructor makes sure no descriptor leaks and no
// zombie stays behind even when a handler throws.
class TRunningChild {
 public:
  explicit TRunningChild(const TChildHandles& handles) : h_(handles) {}
  ~TRunningChild() {
    // Reached with the child unreaped when a line handler or the cancel query throws out of
    // RunProcess. Killing first keeps ReapChild from waiting for a child that is still working.
    if (!reaped_) {
      KillChild(h_.pid);
      ReapChild(h_.pid);
    }
    ClosePipe(h_.out_fd);
    ClosePipe(h_.err_fd);
    ClosePipe(h_.exit_fd);
  }
  TRunningChild(const TRunningChild&) = delete;
  TRunningChild& operator=(const TRunningChild&) = delete;

  size_t DrainBoth(TLineSplitter& out, TLineSplitter& err, char* buffer) {
    // Both pipes are read on every call, one after the other, which is why they can share a
    // buffer. A sum of 0 means that neither had anything to give.
    size_t n = DrainLines(h_.out_fd, out, buffer);
    return n + DrainLines(h_.err_fd, err, buffer);
  }
  bool CheckEnded() {
    if (!reaped_) reaped_ = TryReapChild(h_.pid, exit_code_);
    return reaped_;
  }
  // Sleeps up to the idle interval, waking early when output arrives.
  void IdleWait() { WaitForOutput(h_.out_fd, h_.err_fd, kIdleWaitMs, h_.exit_fd); }
  void Kill() { KillChild(h_.pid); }
  int ExitCode() const { return exit_code_; }

 private:
  TChildHandles h_;
  bool reaped_ = false;
  // Stays -1 until CheckEnded has returned true.
  int exit_code_ = -1;
};

}  // namespace

void TLineSplitter::Feed(const char* data, size_t size) {
  // Without a handler nothing is stored, so an unwanted stream costs no memory.
  if (!OnLine || size == 0) return;
  const char* end = data + size;
  const char* start = data;
  const char* next_lf = static_cast<const char*>(std::memchr(start, '\n', size));
  const char* next_cr = static_cast<const char*>(std::memchr(start, '\r', size));
  while (next_lf || next_cr) {
    // The nearer of the two line ends. For "ab\r\ncd" the CR hands out "ab", the LF then finds
    // start == stop and gives no line, and "cd" waits in pending_.
    const char* stop = !next_cr   ? next_lf
                       : !next_lf ? next_cr
                                  : (next_lf < next_cr ? next_lf : next_cr);
    if (pending_.empty()) {
      if (stop > start) {
        line_.assign(start, stop);
        OnLine(line_);
      }
    } else {
      // The line began in an earlier chunk, so it is not empty even when this chunk starts with
      // the line end: "ab" followed by "\ncd" hands out "ab".
      pending_.append(start, stop);
      line_.swap(pending_);
      // Emptied before the handler runs, so a handler that throws does not leave the same text to
      // be handed out again. Swapping instead of copying lets the two strings reuse their storage.
      pending_.clear();
      OnLine(line_);
    }
    start = stop + 1;
    size_t rest = static_cast<size_t>(end - start);
    // Only the mark just used is searched for again; the other still points ahead of start. This
    // avoids rescanning the chunk for each line when one kind of line end is rare or absent.
    if (next_lf == stop) next_lf = static_cast<const char*>(std::memchr(start, '\n', rest));
    if (next_cr == stop) next_cr = static_cast<const char*>(std::memchr(start, '\r', rest));
  }
  pending_.append(start, end);
}

void TLineSplitter::Flush() {
  // Covers a last line that the stream did not end with CR or LF.
  if (pending_.empty()) return;
  line_.swap(pending_);
  pending_.clear();
  if (OnLine) OnLine(line_);
}

TProcResult RunProcess(const std::string& executable, const TArgs& args,
                       const TLineHandler& on_stdout, const TLineHandler& on_stderr,
                       const TCancelQuery& cancel) {
  TProcResult result;
  if (!FileExists(executable)) {
    result.ErrorText = "Не найден исполняемый файл: " + executable;
    return result;
  }
  TLineSplitter out_lines(on_stdout);
  TLineSplitter err_lines(on_stderr);
  TChildHandles handles;
  std::string error;
  if (!SpawnChild(executable, args, handles, error)) {
    result.ErrorText = "Не удалось запустить " + executable + ": " + error;
    return result;
  }
  result.Started = true;
  // From here the child and its descriptors belong to this object, so an exception in the loop
  // still ends and reaps the child.
  TRunningChild child(handles);
  std::unique_ptr<char[]> buffer(new char[kReadChunk]);
  bool told_to_stop = false;
  while (!child.CheckEnded()) {
    size_t read = child.DrainBoth(out_lines, err_lines, buffer.get());
    if (!told_to_stop && cancel && cancel()) {
      result.Cancelled = true;
      told_to_stop = true;
      child.Kill();
    }
    // The second check avoids sleeping when the child ended during the drain.
    if (read == 0 && !child.CheckEnded()) child.IdleWait();
  }
  // The child can leave output in the pipes when it ends, and its last lines, often the error
  // message, would be lost without this.
  while (child.DrainBoth(out_lines, err_lines, buffer.get()) > 0) {
  }
  out_lines.Flush();
  err_lines.Flush();
  result.ExitCode = child.ExitCode();
  // Killing is the stand-in for terminating with exit code 1.
  if (result.Cancelled && result.ExitCode == 128 + SIGKILL) result.ExitCode = 1;
  return result;
}

std::string ShellQuote(const std::string& text) {
  // Empty text must be quoted, or the argument would vanish from the command line; it becomes ''.
  if (!text.empty() && text.find_first_of(" '\"") == std::string::npos) return text;
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  quoted += '\'';
  return quoted;
}

std::string ArgsToText(const std::string& executable, const TArgs& args) {
  std::string text = ShellQuote(executable);
  for (const std::string& arg : args) {
    text += ' ';
    text += ShellQuote(arg);
  }
  return text;
}

std::string ProcessFailureText(const TProcResult& result, const std::string& tool,
                               const std::string& detail) {
  if (!result.Started) return result.ErrorText;
  // Tested before the exit code, since a cancelled run usually carries code 1 and would otherwise
  // be reported as a failure of the tool.
  if (result.Cancelled) return "Отменено.";
  if (result.ExitCode == 0) return "";
  std::string text = tool + " завершился с кодом " + std::to_string(result.ExitCode) + ".";
  if (!detail.empty()) text += " " + detail;
  return text;
}
