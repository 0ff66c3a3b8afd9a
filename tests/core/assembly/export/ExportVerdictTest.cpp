// When a finished export counts as done (ruko-cli's exit code follows it).
#include <gtest/gtest.h>

#include "assembly/uExportReport.h"
#include "assembly/uExportVerdict.h"

// Each row fills a report by hand and states whether it counts as done. Done needs success, a
// passed check and a final packet count equal to the sum: 100 against 100 passes, while 98, 101
// and -1 all fail.
TEST(ExportVerdictTest, OnlyAPassedCheckIsDone) {
  struct Case {
    bool success, cancelled;
    int64_t sum, final_packets;
    bool check_passed;
    bool done;
  } cases[] = {{true, false, 100, 100, true, true},  {true, false, 100, 98, true, false},
               {true, false, 100, 101, true, false}, {true, false, 100, -1, true, false},
               {false, false, 0, -1, true, false},   {false, true, 0, -1, true, false},
               {true, false, 100, 100, false, false}};
  for (const Case& c : cases) {
    TExportReport report;
    report.Success = c.success;
    report.Cancelled = c.cancelled;
    report.PacketSum = c.sum;
    report.FinalPackets = c.final_packets;
    report.Output = "/v/out.mp4";
    report.Check.Passed = c.check_passed;
    if (!c.check_passed) report.Check.Failures = {"кадр 3: пакет не совпадает с источником"};
    EXPECT_EQ(AssemblyCheckPassed(report), c.done) << c.sum << " " << c.final_packets;
    // The report says so in the same words.
    bool mismatch = false, said_done = false;
    // One report can yield many lines, so both flags gather over the whole loop before they are
    // judged.
    for (const std::string& line : AssemblyReportLines(report)) {
      mismatch = mismatch || line.find("РАСХОЖДЕНИЕ") != std::string::npos ||
                 line.find("СВЕРКА НЕ ПРОЙДЕНА") != std::string::npos;
      said_done = said_done || line.rfind("Готово: ", 0) == 0;
    }
    // This holds in one direction only: a mismatch line rules out a pass, but a failed or
    // cancelled run may be refused without one.
    if (mismatch) {
      EXPECT_FALSE(AssemblyCheckPassed(report));
    }
    if (c.success) {
      EXPECT_EQ(said_done, c.done) << c.sum << " " << c.final_packets;
    }
  }
}
