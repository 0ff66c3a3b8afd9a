// A source's own clock as the preview needs it. The project's source times count from the
// file's start (as ffmpeg's input seek does), but mpv reads an edit description's start on the
// file's own time stamps, which for MPEG-TS and MPEG-PS start anywhere (ffmpeg's muxer at
// 1.4 s, GStreamer's at 3600 s, camcorders where the recording began). And those containers
// seek by any packet, not by keyframe, so an exact seek must send mpv's demuxer far enough
// ahead of its target for the decoder to meet the keyframe before it.
#pragma once

#include <map>
#include <string>

#include "assembly/uAssemblyPlan.h"

struct TSourceClock {
  double Start = 0;      // the container's start time, which the listing's times leave out
  double SeekRunIn = 0;  // how far before a target its demuxer must seek; 0: by keyframe
  // The preview's Matroska copy it plays from (uPreviewCopy.h); empty: the file itself.
  std::string PlayedFrom;
  bool operator==(const TSourceClock&) const = default;
};
using TSourceClocks = std::map<std::string, TSourceClock>;  // by file

// Whether ffmpeg's demuxer of the container (ffprobe's format_name) seeks to any packet
// rather than to a keyframe: MPEG-TS and MPEG-PS.
bool SeeksToAnyPacket(const std::string& format_name);

// The clock of a listed source: its start, and for a container that seeks to any packet the
// longest distance between two of its keyframes with the reorder delay and a margin.
TSourceClock ClockOf(const TSourceFacts& facts);

// A source time of file (counted from the file's start) on the file's own clock; a file
// without a clock counts as starting at 0.
double OnFileClock(const TSourceClocks& clocks, const std::string& file, double source_time);
