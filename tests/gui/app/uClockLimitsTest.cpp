/*
 * Checks the clock text for times outside any real project.
 */
#include <gtest/gtest.h>

#include <limits>

#include "app/uMainForm.h"

TEST(MainFormClockLimits, AbsurdTimesGiveTextNotACrash) {
  double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(TMainForm::FormatClock(std::nan("")), "--:--:--.---");
  EXPECT_EQ(TMainForm::FormatClock(-inf), "--:--:--.---");
  EXPECT_EQ(TMainForm::FormatClock(inf), TMainForm::FormatClock(1e15));
  // 1e15 seconds leave 2800 past the last whole hour, hence 46:40.
  EXPECT_TRUE(TMainForm::FormatClock(1e300).endsWith(":46:40.000"));
}
