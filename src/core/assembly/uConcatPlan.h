// Whether the picture of a plan can be made in one ffmpeg run straight from its source, and
// the concat list of that run: per copied stretch the source with "inpoint" at the planned
// keyframe, "outpoint" between the decode times of the last packet kept and the next one, and
// "duration" = the stretch's slot, so that each stretch starts where the edit puts it and no
// intermediate file is written. A pure function of the plan and the sources' facts; the export
// (uExportSingleRun.cpp) runs it, or cuts piece by piece where it is not allowed.
#pragma once

#include <string>

#include "assembly/uAssemblyPlan.h"

struct TSingleRunPlan {
  bool Allowed = false;
  std::string Why;       // Russian: why the run goes piece by piece (empty when allowed)
  std::string ListText;  // the concat list when allowed
};

// profile_active: the picture is re-encoded as a whole (the per-piece join does that).
TSingleRunPlan PlanSingleRun(const TAssemblyOutputPlan& plan, const TSourceFactsMap& sources,
                             bool profile_active);

// Whether a run that ends the copy at its outpoint (the first packet of any stream whose
// decode time reaches it) keeps every packet the stretch takes: no sound packet stored before
// the stretch's last picture packet may be decoded at or after the outpoint. False when the
// positions are not known.
bool OutpointKeepsPicture(const TSourceFacts& facts, const TPlanStretch& stretch);
