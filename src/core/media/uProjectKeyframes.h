// The keyframe index of a pool item, built or read from the project's cache once and then kept
// in the item, so later cuts and trims of the same file do not read the file again.
#pragma once

#include <string>

#include "model/uProject.h"

// Fills index from the item's kept index, or loads it (cache first, then the file) and keeps it.
// False with the message when the item is null or the index cannot be built.
[[nodiscard]] bool KeyframesOf(const TProject& project, TMediaItem* item, TKeyframeIndex& index,
                               std::string& error);
