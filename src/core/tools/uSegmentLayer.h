// One input of a composed segment: what the blend command of the catalogue reads and what the
// flattened timeline carries for transitions, opacities, fades and sound mixes. Plain data.
#pragma once

#include <string>
#include <vector>

struct TSegmentLayer {
  std::string File;     // the layer clip's file; empty when its pool item is unknown
  double SourceIn = 0;  // position in File at the segment's start
  std::string Filter;   // picture filter to the project frame (never empty for pictures)
  double Level = 1;     // equal to From
  double From = 1;      // opacity or gain at the segment's start
  double To = 1;        // the same at the segment's end; linear in between

  bool operator==(const TSegmentLayer&) const = default;
};
using TSegmentLayers = std::vector<TSegmentLayer>;
