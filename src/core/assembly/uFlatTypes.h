// Records of the flattened timeline: the flat segments that the export and the preview walk,
// the layers of a composed segment (their type is the catalogue's, tools/uSegmentLayer.h), and
// the requests for generated insert files. Plain data, copied freely between the GUI thread
// and the workers.
#pragma once

#include <string>
#include <vector>

#include "tools/uSegmentLayer.h"

// TFlatSegment::Kind
inline constexpr int fsClip = 0;     // a piece of a clip's file
inline constexpr int fsPicture = 1;  // a still picture (File is its generated insert)
inline constexpr int fsGap = 2;      // black in the picture list, silence in a sound list

// TGenRequest::Kind
inline constexpr int grBlack = 1;
inline constexpr int grPicture = 2;
inline constexpr int grSilence = 3;
inline constexpr int grMix = 4;
inline constexpr int grStreamCopy = 5;  // the preview's Matroska copy of a source (uPreviewCopy.h)

// One piece of the flattened timeline, in timeline order.
struct TFlatSegment {
  std::string File;       // source file, or the insert file of a picture or a gap
  double SourceIn = 0;    // start inside File (0 for inserts)
  double Duration = 0;    // length in seconds
  int Kind = fsClip;      // fsClip, fsPicture, fsGap
  std::string ImagePath;  // fsPicture: the picture's own file
  // Begins at the start of a clip whose edge_in is precise, or inside a clip (after a fade,
  // an overlap or an overlay ended there): the cut must land exactly on SourceIn.
  bool PreciseStart = false;
  // Ends at the end of a clip whose edge_out is precise, so the export can make that end
  // frame-exact instead of stopping at whatever frame the stream copy reaches.
  bool PreciseEnd = false;
  double Volume = 1;         // the clip's volume; 1 for inserts
  bool NeedsRender = false;  // cannot be stream-copied (mismatch, transform or layers)
  std::string Filter;        // picture filter to the project frame; empty when not needed
  // fsClip: how the source's pictures are turned for display (degrees, as the probe reads
  // them); Filter expects them turned upright, as ffmpeg decodes them.
  int SourceRotation = 0;
  TSegmentLayers Layers;  // bottom first; empty for a plain piece

  bool operator==(const TFlatSegment&) const = default;
};
using TFlatSegmentArray = std::vector<TFlatSegment>;

// One insert file to generate.
struct TGenRequest {
  int Kind = grBlack;     // grBlack, grPicture, grSilence, grMix
  std::string Input;      // grPicture: the picture's file; grMix: the mix key;
                          // grStreamCopy: the source
  double Length = 0;      // seconds
  std::string OutPath;    // full path of the insert file
  TSegmentLayers Layers;  // grMix: the layers to mix
  double StartTime = 0;   // grMix: where the mixed segment lies on the timeline
  double EndTime = 0;

  bool operator==(const TGenRequest&) const = default;
};
using TGenRequests = std::vector<TGenRequest>;
