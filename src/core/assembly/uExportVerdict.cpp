/*
 * Combines the run's outcome, packet counts and output check into one verdict.
 */
#include "assembly/uExportVerdict.h"

bool AssemblyCheckPassed(const TExportReport& report) {
  return report.Success && !report.Cancelled && report.FinalPackets == report.PacketSum &&
         report.Check.Passed;
}
