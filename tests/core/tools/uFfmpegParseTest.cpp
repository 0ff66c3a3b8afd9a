/*
 * Checks the two text parsers that turn ffmpeg's progress output into numbers. A table drives
 * ParseProgressLine, which takes one key=value line and updates a time in seconds and an end flag
 * through references. A second table drives ParseClockTime on bare hours:minutes:seconds text. The
 * cases are pure strings, so no process is started.
 */
#include <gtest/gtest.h>

#include <string>

#include "tools/uFfmpegCmd.h"

namespace {

struct TProgressCase {
  const char* line;
  bool is_progress;
  double time_after;  // starting from 7.0
  bool ended;
};

void PrintTo(const TProgressCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }

class ProgressLines : public ::testing::TestWithParam<TProgressCase> {};

TEST_P(ProgressLines, AreReadByKey) {
  const TProgressCase& c = GetParam();
  double time = 7.0;
  // Starts as true while nearly every row expects false, so the parser has to write the flag even
  // for a line it refuses; the time, in contrast, must keep its 7.0 then.
  bool ended = true;
  EXPECT_EQ(ParseProgressLine(c.line, time, ended), c.is_progress) << c.line;
  EXPECT_DOUBLE_EQ(time, c.time_after) << c.line;
  EXPECT_EQ(ended, c.ended) << c.line;
}

// out_time_us counts microseconds, so 1500000 gives 1.5, and 00:01:02.500000 gives 62 + 0.5 =
// 62.5. A number with trailing letters is refused whole, not read up to the letters.
INSTANTIATE_TEST_SUITE_P(
    Table, ProgressLines,
    ::testing::Values(TProgressCase{"out_time_us=1500000", true, 1.5, false},
                      TProgressCase{"out_time_us=0", true, 0, false},
                      TProgressCase{"out_time_us=-40000", false, 7, false},
                      TProgressCase{"out_time_us=N/A", false, 7, false},
                      TProgressCase{"out_time_us=12abc", false, 7, false},
                      TProgressCase{"out_time_us=", false, 7, false},
                      TProgressCase{"out_time=00:01:02.500000", true, 62.5, false},
                      TProgressCase{"out_time=01:00:00.000000", true, 3600, false},
                      TProgressCase{"out_time=N/A", false, 7, false},
                      TProgressCase{"out_time_ms=2000000", false, 7, false},
                      TProgressCase{"progress=continue", true, 7, false},
                      TProgressCase{"progress=end", true, 7, true},
                      TProgressCase{"frame=25", false, 7, false},
                      TProgressCase{"=5", false, 7, false},
                      TProgressCase{"no equals sign", false, 7, false},
                      TProgressCase{"", false, 7, false}));

struct TClockCase {
  const char* text;
  bool ok;
  double seconds;
};

TEST(ClockTime, ParsesThreeParts) {
  // 01:02:03.25 is 3600 + 120 + 3.25 = 3723.25. Exactly three parts are needed, and only the last
  // may have a fraction, written with a point.
  const TClockCase cases[] = {{"00:00:01.5", true, 1.5},
                              {"01:02:03.25", true, 3723.25},
                              {"10:00:00", true, 36000},
                              {"0:0:0", true, 0},
                              {"00:01", false, 0},
                              {"00:00:00:01", false, 0},
                              {"aa:00:01", false, 0},
                              {"00:0.5:01", false, 0},
                              {"00:00:1,5", false, 0},
                              {"00:00:", false, 0},
                              {"", false, 0}};
  for (const TClockCase& c : cases) {
    double seconds = -1;
    EXPECT_EQ(ParseClockTime(c.text, seconds), c.ok) << c.text;
    // What a refused text leaves in seconds is not pinned down.
    if (c.ok) {
      EXPECT_DOUBLE_EQ(seconds, c.seconds) << c.text;
    }
  }
}

}  // namespace
