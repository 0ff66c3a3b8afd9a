// The one place that starts child processes: an executable with an argument list (never a
// shell), stdout and stderr split into lines for the caller's handlers, a cancel query polled
// while the child runs, the child always reaped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using TArgs = std::vector<std::string>;
using TLineHandler = std::function<void(const std::string& line)>;
using TCancelQuery = std::function<bool()>;

struct TProcResult {
  bool Started = false;
  bool Cancelled = false;
  int32_t ExitCode = -1;
  std::string ErrorText;
};

// Turns a byte stream into lines: every CR or LF ends a line and empty lines are skipped, so
// CR LF gives one line and a CR-only progress display gives no blank ones. One per stream.
class TLineSplitter {
 public:
  explicit TLineSplitter(TLineHandler on_line = {}) : OnLine(std::move(on_line)) {}
  void Feed(const char* data, size_t size);
  void Feed(const std::string& chunk) { Feed(chunk.data(), chunk.size()); }
  void Flush();

  TLineHandler OnLine;

 private:
  std::string pending_;  // text after the last line end
  std::string line_;     // reused buffer for the line being handed out
};

TProcResult RunProcess(const std::string& executable, const TArgs& args,
                       const TLineHandler& on_stdout = {}, const TLineHandler& on_stderr = {},
                       const TCancelQuery& cancel = {});

// A child started ahead of its work with slots: pipes on its descriptors 3, 4, ... (the
// inputs first, then the outputs, as "pipe:3" and so on name them to ffmpeg). It runs up to the
// point where it waits for what FeedProcess writes into its inputs. Ending the object kills and
// reaps a child that was never fed. Started children die with the thread that started them.
class TStartedProcess {
 public:
  TStartedProcess(std::string executable, TArgs args, int pid, int out_fd, int err_fd, int exit_fd,
                  std::vector<int> slot_fds, size_t inputs);
  ~TStartedProcess();
  TStartedProcess(const TStartedProcess&) = delete;
  TStartedProcess& operator=(const TStartedProcess&) = delete;

  const std::string& Executable() const { return executable_; }
  const TArgs& Args() const { return args_; }
  size_t Inputs() const { return inputs_; }
  size_t Outputs() const { return slot_fds_.size() - inputs_; }
  // Whether the child still waits for its work (it has neither ended nor been fed).
  bool Waiting();

 private:
  friend TProcResult FeedProcess(TStartedProcess&, const std::vector<std::string>&,
                                 std::vector<std::string>&, const TLineHandler&,
                                 const TCancelQuery&);
  std::string executable_;
  TArgs args_;
  int pid_;
  int out_fd_;
  int err_fd_;
  int exit_fd_;
  std::vector<int> slot_fds_;
  size_t inputs_;
  bool fed_ = false;
  bool reaped_ = false;
  int exit_code_ = -1;
};

// Starts executable with args and inputs + outputs slots; nullptr with the runner's message
// when it cannot start.
std::unique_ptr<TStartedProcess> StartProcess(const std::string& executable, const TArgs& args,
                                              size_t inputs, size_t outputs, std::string& error);

// Writes inputs[k] into input slot k (closing each when written, so the child reads its end),
// while collecting output slot k whole into outputs[k] and the child's standard error as lines;
// polls cancel and ends the child when it says so. The child is always reaped, and a child is
// fed once. A child that ended before taking all of its inputs fails (its exit code, or 1 when
// that was 0). inputs must have one entry per input slot.
TProcResult FeedProcess(TStartedProcess& child, const std::vector<std::string>& inputs,
                        std::vector<std::string>& outputs, const TLineHandler& on_stderr = {},
                        const TCancelQuery& cancel = {});

// The message of a child that did not do its job, for a success-flag-plus-message result: empty
// when it started, was not cancelled and exited with 0; otherwise the runner's own text (did not
// start), "Отменено." or "<tool> завершился с кодом N." followed by " " + detail when given.
std::string ProcessFailureText(const TProcResult& result, const std::string& tool,
                               const std::string& detail = "");

std::string ShellQuote(const std::string& text);
std::string ArgsToText(const std::string& executable, const TArgs& args);
