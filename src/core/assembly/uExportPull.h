// The sound of a copied picture piece whose start was pulled to a keyframe. A stream copy can
// only start on a keyframe, so such a piece shows its file from up to half a GOP earlier or
// later than the edit asked, for its full length; the sound that belongs to it (the same file
// at the same source/timeline alignment: its linked sound clip) is taken from the same moved
// range, so lips and voice stay together. Pure functions; TExportThread uses them before it
// starts building the sound.
#pragma once

#include <string>
#include <vector>

#include "assembly/uFlatTypes.h"

// One pulled picture piece.
struct TPicturePull {
  int Segment = 0;  // index of the picture segment
  std::string File;
  double Start = 0;  // where the piece lies on the timeline
  double End = 0;
  double Offset = 0;      // SourceIn - Start: how the file lies against the timeline
  double Shift = 0;       // the actual start in File - SourceIn
  bool Followed = false;  // set when some sound was moved with it
};
using TPicturePulls = std::vector<TPicturePull>;

// The sound segments with every stretch that belongs to a pulled piece taken from the moved
// range: a plain segment, or a layer of a mixed one, of the piece's file whose alignment equals
// the piece's, over the piece's timeline span. A segment only partly under a piece is split at
// the piece's edge (a split layer keeps its gain line). Timeline positions and lengths never
// change; sound of other files or alignments is left as it is. Marks the pulls that moved
// some sound.
TFlatSegmentArray FollowPictureShifts(const TFlatSegmentArray& sound, TPicturePulls& pulls);
