// What the preview plays for the current edit: the flattened picture with the assembly plan's
// pulled starts applied, one sound description per audible audio track (moved along with
// pulled pictures), the inserts still missing, and the render plan itself. A pure function of
// the project and the sources' listings (it only looks at the file system to see which
// inserts exist); run by the main window's rebuild on the GUI thread.
#pragma once

#include <string>
#include <vector>

#include "assembly/uFlatTypes.h"
#include "assembly/uRenderPlan.h"
#include "model/uProject.h"

struct TPreviewEdit {
  bool Ok = false;                             // flattening made picture segments
  TFlatSegmentArray Picture;                   // as the assembly will show it
  TGenRequests Requests;                       // inserts still to make, picture ones first
  std::vector<std::string> AudioDescriptions;  // one per audible audio track with clips
  std::vector<std::string> AudioTracks;        // those tracks' ids, same order
  TRenderPlan Plan;
  TPlanNeeds Needs;  // sources the plan still lacks
};

TPreviewEdit BuildPreviewEdit(const TProject& project, const TPlanFacts& facts);

// The picture's edit description. mpv drops a frame that lies exactly on a piece's start when
// it seeks into the piece (a piece from 2.0 s showed the frame of 2.04 s first), so each
// picture piece starts half a master frame early: its first frame is the one the assembly
// copies first.
std::string PictureDescription(const TFlatSegmentArray& segments, const TMediaInfo& master);
// A sound description: every piece exactly where it is.
std::string SoundDescription(const TFlatSegmentArray& segments);
