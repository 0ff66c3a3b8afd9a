// When a finished export counts as done (ruko-cli's exit code follows it).
#include <gtest/gtest.h>

#include "assembly/uExportReport.h"
#include "assembly/uExportVerdict.h"

TEST(ExportVerdictTest, OnlyAPassedCheckIsDone) {
  struct Case {
    bool success, cancelled;
    int64_t sum, final_packets;
    bool done;
  } cases[] = {{true, false, 100, 100, true},  {true, false, 100, 98, false},
               {true, false, 100, 101, false}, {true, false, 100, -1, false},
               {false, false, 0, -1, false},   {false, true, 0, -1, false}};
  for (const Case& c : cases) {
    TExportReport report;
    report.Success = c.success;
    report.Cancelled = c.cancelled;
    report.PacketSum = c.sum;
    report.FinalPackets = c.final_packets;
    report.Output = "/v/out.mp4";
    EXPECT_EQ(AssemblyCheckPassed(report), c.done) << c.sum << " " << c.final_packets;
    // The report says so in the same words.
    bool mismatch = false;
    for (const std::string& line : AssemblyReportLines(report))
      mismatch = mismatch || line.find("РАСХОЖДЕНИЕ") != std::string::npos;
    if (mismatch) {
      EXPECT_FALSE(AssemblyCheckPassed(report));
    }
  }
}
