// Placing a pool item on a track as a clip: which track (a new video track below the last
// one when asked), how long the clip is, and where it starts when the place is taken. The
// caller asks the mismatch question and takes the undo snapshot first. GUI thread.
#pragma once

#include <string>

#include "model/uProject.h"

// 5 s for a picture or a file without a positive duration, else the file's duration.
double PlacementLength(const TMediaItem& item);

// The start for a clip of this length asked for at time (never below 0). When a clip of the
// track contains the start or the point 0.001 s before the clip's end, the clip goes to the
// track's end and moved_to_end is set.
double PlacementStart(const TTrack& track, double time, double length, bool& moved_to_end);

// Name of the video track a negative track index asks for ("V" + video tracks + 1).
std::string NewVideoTrackName(const TProject& project);

struct TPlacement {
  TClip* clip = nullptr;      // the main clip (its linked sound clip is made too)
  TTrack* track = nullptr;    // where it went
  std::string created_track;  // name of the track made for it; empty when none was made
  bool moved_to_end = false;  // the asked place was taken
};

// Why the item cannot go to that track ("" when it can): a file without sound has nothing to
// put on an audio track.
std::string PlacementRefusal(const TProject& project, const TMediaItem& item, int track_index);

// The clip made would be a sound clip alone (an audio track, or a file without picture): the
// sound is rebuilt from every source at assembly, so no parameter of the file hinders it.
bool PlacesSoundOnly(const TProject& project, const TMediaItem& item, int track_index);

// Makes the clip (and the track when track_index < 0; an index past the last track means
// the last). On an audio track the clip is the file's sound (kind "audio", no link); a file
// with sound but no picture asked onto a video track goes to the audio track of the same
// number, made when missing. No snapshot is taken here.
TPlacement PlaceOnTrack(TProject& project, const TMediaItem& item, int track_index, double time);
