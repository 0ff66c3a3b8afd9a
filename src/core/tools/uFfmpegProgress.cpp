// Reading ffmpeg's "-progress" output and writing concat-demuxer list lines.
#include <charconv>
#include <cstdint>

#include "base/uAppTypes.h"
#include "tools/uFfmpegCmd.h"

namespace {

// Succeeds only when the whole text is a number: an empty text and "12x" both fail. After "12x"
// value already holds 12, so it may be used only on true.
template <typename TInt>
bool WholeInteger(const std::string& text, TInt& value) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') ++first;  // "+5" converts, as a Pascal reader allows
  auto [end, error] = std::from_chars(first, last, value);
  return error == std::errc() && end == last && first != last;
}

}  // namespace

// "00:01:02.500000" gives 0 * 3600 + 1 * 60 + 2.5 = 62.5. seconds is written only after all three
// parts have converted, so a failure leaves the caller's value alone.
bool ParseClockTime(const std::string& text, double& seconds) {
  size_t first = text.find(':');
  if (first == std::string::npos) return false;
  size_t second = text.find(':', first + 1);
  if (second == std::string::npos || text.find(':', second + 1) != std::string::npos) return false;
  int64_t hours = 0, minutes = 0;
  double secs = 0;
  if (!WholeInteger(text.substr(0, first), hours) ||
      !WholeInteger(text.substr(first + 1, second - first - 1), minutes) ||
      !InvariantToDouble(text.substr(second + 1), secs))
    return false;
  seconds = static_cast<double>(hours) * 3600 + static_cast<double>(minutes) * 60 + secs;
  return true;
}

bool ParseProgressLine(const std::string& line, double& time, bool& ended) {
  // Cleared before any test, so a refused line cannot leave an earlier end mark standing.
  ended = false;
  size_t eq = line.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  const std::string key = line.substr(0, eq);
  const std::string value = line.substr(eq + 1);
  if (key == "out_time_us") {
    int64_t us = 0;
    // A negative count or a text such as "N/A" is refused with time untouched; 1500000 gives 1.5.
    if (!WholeInteger(value, us) || us < 0) return false;
    time = static_cast<double>(us) / 1000000.0;
    return true;
  }
  if (key == "out_time") {
    double seconds = 0;
    if (!ParseClockTime(value, seconds)) return false;
    time = seconds;
    return true;
  }
  if (key == "progress") {
    ended = value == "end";
    return true;
  }
  return false;
}

bool IsTrailerFailure(const std::string& line) {
  return line.find("Error writing trailer") != std::string::npos;
}

std::string ConcatListLine(const std::string& path) {
  std::string line = "file 'file:";
  for (char c : path) {
    // Nothing can be escaped inside single quotes, so the quote is closed, an escaped apostrophe
    // added and the quote reopened: it's.mp4 becomes file 'file:it'\''s.mp4'.
    if (c == '\'')
      line += "'\\''";
    else
      line += c;
  }
  return line + "'";
}
