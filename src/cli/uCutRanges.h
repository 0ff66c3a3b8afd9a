// The time ranges of "ruko-cli cut": read from the command line or a ranges file, then put on
// the source's frame grid as the timeline puts its edits and checked against the source, so
// that a range that cannot be cut is refused before any work.
#pragma once

#include <string>
#include <vector>

#include "model/uFrameGrid.h"

// A range as written: from start (shown) to end (the frame at end is not shown), in seconds.
struct TCutRange {
  double start = 0;
  double end = 0;
  std::string text;  // as the user wrote it, for messages
};
using TCutRanges = std::vector<TCutRange>;

// Seconds ("12.5") or hours, minutes and seconds ("1:02:03.250", "02:03.5"); never negative.
[[nodiscard]] bool ParseCutTime(const std::string& text, double& seconds);
// "A-B" or "A B"; false with a message naming the text.
[[nodiscard]] bool ParseCutRange(const std::string& text, TCutRange& range, std::string& error);
// One range per line, "#" to the line's end a comment, blank lines skipped; the message names
// the file and the line.
[[nodiscard]] bool ReadRangesFile(const std::string& path, TCutRanges& ranges, std::string& error);

// No range, empty ranges and ranges that overlap another, judged on the grid with the ends
// held to a source of this duration (0: not known yet): "" when there are none.
std::string RangesRefusal(const TCutRanges& ranges, const TFrameGrid& grid, double duration);
// A range that runs past the end of a source of this duration: "" when none does.
std::string RangesPastEndRefusal(const TCutRanges& ranges, double duration);

// The range's edges on the grid, the end never past the source's last frame boundary.
double GridStart(const TCutRange& range, const TFrameGrid& grid);
double GridEnd(const TCutRange& range, const TFrameGrid& grid, double duration);
