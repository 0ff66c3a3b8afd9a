// Whether a finished export may be reported as done: the run succeeded and its check found
// the output holding exactly the packets of its pieces (the report says "СВЕРКА ПРОЙДЕНА").
// A result whose report says "РАСХОЖДЕНИЕ" is not done, whatever was written.
#pragma once

#include "assembly/uExport.h"

bool AssemblyCheckPassed(const TExportReport& report);
