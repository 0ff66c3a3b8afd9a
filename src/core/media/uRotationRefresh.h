// The rotations a project file written before they were kept could not hold: each pool file
// is asked again for its own, and the project takes that of the file it took its parameters
// from. Without this such a project would copy a phone's clips unturned.
#pragma once

#include "model/uProject.h"

// For a project read with rotations_unknown: fills every picture item's rotation from its
// file (a missing or unreadable file keeps 0) and the master's from the first item whose
// other picture parameters are the master's; clears the flag. Returns how many changed.
int RefreshRotations(TProject& project);
