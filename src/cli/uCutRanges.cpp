/*
 * Reads ranges from option text or a file and decides whether they can be cut. Text becomes a
 * TCutRange holding both times in seconds plus its own wording, which the messages quote. The
 * refusal functions return an empty string when all is well, and they measure ranges by GridStart
 * and GridEnd, the same functions that later place the clips, so what was checked is what gets
 * cut.
 */
#include "uCutRanges.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/uAppTypes.h"

namespace {

// The first character must be a digit or a point, because strtod alone would also take leading
// spaces, signs, "inf" and "nan". The end pointer then rejects trailing text such as "12s".
bool ParseNumber(const std::string& text, bool whole, double& value) {
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.'))
    return false;
  if (whole && text.find_first_not_of("0123456789") != std::string::npos) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && std::isfinite(value);
}

std::vector<std::string> SplitAt(const std::string& text, char delimiter) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream stream(text);
  while (std::getline(stream, part, delimiter)) parts.push_back(part);
  // getline yields no last empty part after a final delimiter; without this "5:" would pass as 5
  // seconds instead of being refused.
  if (!text.empty() && text.back() == delimiter) parts.emplace_back();
  return parts;
}

// Also strips the carriage return that getline leaves on files with Windows line endings.
std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::string Quoted(const TCutRange& range) { return "«" + range.text + "»"; }

}  // namespace

bool ParseCutTime(const std::string& text, double& seconds) {
  const std::vector<std::string> fields = SplitAt(text, ':');
  if (fields.empty() || fields.size() > 3) return false;
  seconds = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    // Only the last field may have a fraction: "1:30.5" is accepted, "1.5:30" is not.
    const bool last = i + 1 == fields.size();
    double value = 0;
    if (!ParseNumber(fields[i], !last, value)) return false;
    // Minutes and seconds below an hour or minute field count up to 59 only.
    if (i > 0 && value >= 60) return false;
    // Each step moves the sum up one unit: "1:02:03.5" goes 1, then 62, then 3723.5. The first
    // field has no upper limit, so "90:30" is 5430 seconds.
    seconds = seconds * 60 + value;
  }
  return true;
}

bool ParseCutRange(const std::string& text, TCutRange& range, std::string& error) {
  range.text = Trim(text);
  std::string spaced = range.text;
  // Turning the dash into a space lets "10-20", "10 - 20" and "10 20" share one path.
  std::replace(spaced.begin(), spaced.end(), '-', ' ');
  std::istringstream words(spaced);
  std::string start, end, extra;
  const bool two = static_cast<bool>(words >> start >> end) && !(words >> extra);
  // Counted in the original text, since "10--20" splits into two good words and would otherwise
  // pass.
  const size_t dashes = std::count(range.text.begin(), range.text.end(), '-');
  if (!two || dashes > 1 || !ParseCutTime(start, range.start) || !ParseCutTime(end, range.end)) {
    error = "Неверный отрезок " + Quoted(range) +
            ": нужно НАЧАЛО-КОНЕЦ или НАЧАЛО КОНЕЦ, время в секундах или ЧЧ:ММ:СС.ммм";
    return false;
  }
  return true;
}

bool ReadRangesFile(const std::string& path, TCutRanges& ranges, std::string& error) {
  std::ifstream file(path);
  if (!file) {
    error = "Не удалось прочитать файл отрезков " + path;
    return false;
  }
  int number = 0;
  for (std::string line; std::getline(file, line);) {
    // Blank and comment lines are counted too, so the number in a message matches the one an
    // editor shows.
    ++number;
    // With no "#" find gives npos and the whole line is kept.
    const std::string text = Trim(line.substr(0, line.find('#')));
    if (text.empty()) continue;
    TCutRange range;
    if (!ParseCutRange(text, range, error)) {
      error = path + ":" + std::to_string(number) + ": " + error;
      return false;
    }
    ranges.push_back(range);
  }
  return true;
}

double GridStart(const TCutRange& range, const TFrameGrid& grid) { return grid.Round(range.start); }

double GridEnd(const TCutRange& range, const TFrameGrid& grid, double duration) {
  const double end = grid.Round(range.end);
  // A duration of 0 means unknown and leaves the end unclamped. On a valid grid the limit is the
  // duration brought down to the grid, so a partial last frame is not promised.
  return duration > 0 ? std::min(end, grid.Valid() ? grid.Floor(duration) : duration) : end;
}

// A range with its end before its start has a negative length and is refused as empty. Each pair
// is compared, since ranges may come in any order: 0-6 and 5-10 share one second and are refused,
// while 0-5 and 5-10 only touch and pass.
std::string RangesRefusal(const TCutRanges& ranges, const TFrameGrid& grid, double duration) {
  if (ranges.empty()) return "Не задано ни одного отрезка (--range или --ranges-file)";
  for (const TCutRange& range : ranges)
    if (GridEnd(range, grid, duration) - GridStart(range, grid) < kTimeEps)
      return "Пустой отрезок " + Quoted(range) + ": в нём нет ни одного кадра";
  for (size_t i = 0; i < ranges.size(); ++i)
    for (size_t j = i + 1; j < ranges.size(); ++j) {
      const double from = std::max(GridStart(ranges[i], grid), GridStart(ranges[j], grid));
      const double to =
          std::min(GridEnd(ranges[i], grid, duration), GridEnd(ranges[j], grid, duration));
      if (to - from > kTimeEps)
        return "Отрезки " + Quoted(ranges[i]) + " и " + Quoted(ranges[j]) + " перекрываются";
    }
  return {};
}

// Uses the time as typed, before any rounding or clamping, with kTimeEps of tolerance for an end
// given as the file's own length.
std::string RangesPastEndRefusal(const TCutRanges& ranges, double duration) {
  for (const TCutRange& range : ranges)
    if (range.end > duration + kTimeEps)
      return "Отрезок " + Quoted(range) + " выходит за конец файла (его длина " +
             SecondsToText(duration) + " с)";
  return {};
}
