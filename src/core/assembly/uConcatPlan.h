// Whether the picture of a plan can be made in one ffmpeg run straight from its source, and
// the concat list of that run: per copied stretch the source with "inpoint" at the planned
// keyframe, "outpoint" between the decode times of the last packet kept and the next one, and
// "duration" = the stretch's slot, so that each stretch starts where the edit puts it and no
// intermediate file is written for a copy. Black gaps, stills, precise heads and tails enter the
// same list in a form made to join by copy (uJoinInsert.h). A pure function of the plan and the
// sources' facts; the export (uExportSingleRun.cpp) runs it, or cuts piece by piece where it is
// not allowed.
#pragma once

#include <string>

#include "assembly/uAssemblyPlan.h"
#include "tools/uFfmpegCmd.h"

// An insert the run takes in its joinable form (uJoinInsert.h), made first when missing.
struct TJoinInsert {
  std::string Insert;  // the generated insert file
  int64_t Frames = 0;
  std::string Path;  // its joinable form
  bool operator==(const TJoinInsert&) const = default;
};

// An encoded stretch of the source (a precise head or tail) the run takes from a piece encoded
// for this assembly in the same joinable form.
struct TJoinStretch {
  int Segment = 0;  // index into the plan's segments
  int Stretch = 0;  // index into that segment's stretches
  std::string Path;
};

struct TSingleRunPlan {
  bool Allowed = false;
  std::string Why;       // Russian: why the run goes piece by piece (empty when allowed)
  std::string ListText;  // the concat list when allowed
  // Why ffmpeg could not read ListText (the run is then only possible when written without
  // ffmpeg), or empty.
  std::string ListRefusal;
  std::vector<TJoinInsert> Inserts;   // one per different insert the list names
  std::vector<TJoinStretch> Encoded;  // the encoded stretches, in output order
  TJoinTarget Target;                 // what the joinable inserts and stretches are made for
};

// What the encoded stretches of a plan (inserts, precise heads and tails) may be joined as:
// the target of their joinable forms, or why they cannot be (Russian).
struct TJoinableForm {
  bool Possible = false;
  TJoinTarget Target;
  std::string Why = "есть куски, которые кодируются заново";
  std::string PieceFolder;  // where this assembly's encoded stretches are written
};

// profile_active: the picture is re-encoded as a whole (the per-piece join does that).
// join: whether the plan's black gaps, stills, precise heads and tails can enter the list in
// joinable form.
TSingleRunPlan PlanSingleRun(const TAssemblyOutputPlan& plan, const TSourceFactsMap& sources,
                             bool profile_active, const TJoinableForm& join = {});

// The one file a plan copies from, or empty when it copies from none or from several.
std::string OnlyCopiedFile(const TAssemblyOutputPlan& plan);

// Whether a run that ends the copy at its outpoint (the first packet of any stream whose
// decode time reaches it) keeps every packet the stretch takes: no sound packet stored before
// the stretch's last picture packet may be decoded at or after the outpoint. False when the
// positions are not known.
bool OutpointKeepsPicture(const TSourceFacts& facts, const TPlanStretch& stretch);
