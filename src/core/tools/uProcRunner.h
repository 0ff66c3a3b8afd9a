// The one place that starts child processes: an executable with an argument list (never a
// shell), stdout and stderr split into lines for the caller's handlers, a cancel query polled
// while the child runs, the child always reaped.
#pragma once

#include <cstdint>
#include <functional>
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

// The message of a child that did not do its job, for a success-flag-plus-message result: empty
// when it started, was not cancelled and exited with 0; otherwise the runner's own text (did not
// start), "Отменено." or "<tool> завершился с кодом N." followed by " " + detail when given.
std::string ProcessFailureText(const TProcResult& result, const std::string& tool,
                               const std::string& detail = "");

std::string ShellQuote(const std::string& text);
std::string ArgsToText(const std::string& executable, const TArgs& args);
