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

// Turns a byte stream into lines (CR, LF and CR LF each end a line).
class TLineSplitter {
 public:
  explicit TLineSplitter(TLineHandler on_line = {}) : OnLine(std::move(on_line)) {}
  void Feed(const char* data, size_t size);
  void Feed(const std::string& chunk) { Feed(chunk.data(), chunk.size()); }
  void Flush();

  TLineHandler OnLine;

 private:
  std::string pending_;
  bool last_was_cr_ = false;
};

TProcResult RunProcess(const std::string& executable, const TArgs& args,
                       const TLineHandler& on_stdout = {}, const TLineHandler& on_stderr = {},
                       const TCancelQuery& cancel = {});

std::string ShellQuote(const std::string& text);
std::string ArgsToText(const std::string& executable, const TArgs& args);
