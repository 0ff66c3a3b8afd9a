// Sane ranges for what a project file may ask of the assembly: a hostile or damaged file must
// not make the export write gigabytes of sound or hours of black before anything is asked.
// Checked when a project file is loaded and before one is saved, so the editor never writes a
// file it would refuse to open (undo snapshots are our own and are not checked).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/uProjectReader.h"

// The longest time a clip may start at, start into its source or last: 100 hours.
inline constexpr double kMaxProjectSeconds = 360000;

// False with a Russian message naming the first value out of range.
bool CheckProjectLimits(const TProjectDocument& document, std::string& error);
bool CheckProjectLimits(const TMediaInfo& master,
                        const std::vector<std::unique_ptr<TTrack>>& tracks, std::string& error);

// A frame rate the master may hold: unknown (either side 0), or both sides within their
// ranges and at most 1000 frames per second.
bool FrameRateWithinLimits(int64_t num, int64_t den);

// An older probe took a variable-rate file's time base (90000/1) for its frame rate, and a
// project with such a file as its master could not be opened again. Where a pool item's record
// shows where the master's rate came from (same picture codec and size, same rate), the rate
// becomes unknown (0/0), which every user of it allows, in the master and in every pool record
// holding a rate out of range; the file's other values are kept (a rate out of range with no
// such item is left for the limits check to refuse). Returns how many records changed.
int RepairFrameRates(TProjectDocument& document);
