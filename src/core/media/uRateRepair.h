// Frame rates a project holds as unknown after opening (an older probe's time base cleared on
// load, or a file that gave none) are taken from the files again, so the project's frame grid,
// inserts and comparisons use the rate the files really have.
#pragma once

#include "model/uProject.h"

// Probes again every pool item with a picture, no frame rate and its file on disk, and takes
// the rate found; a master without a rate takes the new rate of the first such item whose
// picture it shares (codec and frame size). Returns how many records changed; the project is
// marked modified when any did.
int ReprobeUnknownRates(TProject& project);
