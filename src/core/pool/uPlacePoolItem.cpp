#include "pool/uPlacePoolItem.h"

#include <algorithm>

namespace {

constexpr double kDefaultLength = 5.0;
constexpr double kEndProbe = 0.001;

}  // namespace

double PlacementLength(const TMediaItem& item) {
  if (item.info.kind == TMediaKind::Image) return kDefaultLength;
  return item.info.duration > 0 ? item.info.duration : kDefaultLength;
}

double PlacementStart(const TTrack& track, double time, double length, bool& moved_to_end) {
  double start = std::max(0.0, time);
  double last_point = start + length - kEndProbe;
  moved_to_end = false;
  for (const auto& clip : track.clips) {
    if (clip->Contains(start) || clip->Contains(last_point)) {
      moved_to_end = true;
      return track.EndTime();
    }
  }
  return start;
}

std::string NewVideoTrackName(const TProject& project) {
  return "V" + std::to_string(project.CountTracks(TTrackKind::Video) + 1);
}

TPlacement PlaceOnTrack(TProject& project, const TMediaItem& item, int track_index, double time) {
  TPlacement result;
  if (track_index < 0 || project.tracks.empty()) {
    result.created_track = NewVideoTrackName(project);
    result.track = project.AddTrack(result.created_track, TTrackKind::Video);
  } else {
    int last = static_cast<int>(project.tracks.size()) - 1;
    result.track = project.tracks[std::min(track_index, last)].get();
  }
  double length = PlacementLength(item);
  double start = PlacementStart(*result.track, time, length, result.moved_to_end);
  result.clip = project.AddClipLinked(result.track, &item, 0, length, start);
  return result;
}
