// From the sample tables of a video track to keyframe presentation times. Without an edit
// list a time is decode time + composition offset. With one, the times follow what ffmpeg
// (and so ffprobe, mpv and every cut) presents: the track starts after the empty edits, media
// before the edit's media time is pre-roll (its keyframes get negative times), the first frame
// shown inside the edit lands on the edit's start, and the track ends at the keyframe where
// ffmpeg stops reading the edit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/uAppTypes.h"
#include "media/uMp4Tables.h"

struct TSampleTables {
  TRunTable Stts;
  TRunTable Ctts;              // empty when the track has none
  std::vector<uint32_t> Sync;  // ascending sample numbers, none past SampleCount
  int64_t SampleCount = 0;
  int64_t MinOffset = 0;  // smallest composition offset, never above 0
};

// The initial edit of a track, in track units.
struct TEditPlan {
  bool Active = false;
  int64_t Empty = 0;      // total length of the leading empty edits
  int64_t MediaTime = 0;  // where the edit starts in the media
  int64_t Duration = 0;   // length of the edit
};

// Leading empty edits then exactly one normal-speed edit; anything else is too complex for
// the header path (false with the reason).
[[nodiscard]] bool PlanEdit(const std::vector<TEditEntry>& edits, uint32_t movie_timescale,
                            uint32_t track_timescale, TEditPlan& plan, std::string& error);

// Keyframe times in seconds, in sync-table order.
[[nodiscard]] bool KeyframeTimes(const TSampleTables& tables, const TEditPlan& plan,
                                 uint32_t timescale, TDoubleArray& times, std::string& error);
