// The assembly report as the log shows it, line by line, from a finished export's report.
#pragma once

#include <string>
#include <vector>

#include "assembly/uExport.h"

// Cancelled: one line; failed: one line with the error; success: the report block, ending
// with "Готово: " + the output (which the editor also puts in the status line).
std::vector<std::string> AssemblyReportLines(const TExportReport& report);
