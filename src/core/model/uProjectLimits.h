// Sane ranges for what a project file may ask of the assembly: a hostile or damaged file must
// not make the export write gigabytes of sound or hours of black before anything is asked.
// Checked when a project file is loaded (undo snapshots are our own and are not checked).
#pragma once

#include <string>

#include "model/uProjectReader.h"

// The longest time a clip may start at, start into its source or last: 100 hours.
inline constexpr double kMaxProjectSeconds = 360000;

// False with a Russian message naming the first value out of range.
bool CheckProjectLimits(const TProjectDocument& document, std::string& error);
