/*
 * Chooses a track, a length and a start for a pool item and adds the clip to the project.
 * PlaceOnTrack settles the track first, making one where needed, then tests the start against that
 * track's clips, and only then adds the clip. PlacementRefusal and PlacesSoundOnly resolve the
 * index through the same AskedTrack but change nothing, so they can be asked beforehand.
 * PlaceOnTrack does not repeat the refusal check.
 */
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
  // Probing just before the end lets a clip touch its right neighbour: start 2 and length 3 probe
  // 4.999, which is outside a clip that begins at 5.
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

namespace {

// The list owns the tracks; a const project still hands out the track it holds.
TTrack* AskedTrack(const TProject& project, int track_index) {
  // Null stands for a new track, and an empty project gives it for any index. With three tracks,
  // index 7 is cut to 2.
  if (track_index < 0 || project.tracks.empty()) return nullptr;
  int last = static_cast<int>(project.tracks.size()) - 1;
  return project.tracks[std::min(track_index, last)].get();
}

// The audio track with the same number among audio tracks as the asked video track has among
// video tracks (a new video track counts as the next number); made when missing.
TTrack* SoundTrackFor(TProject& project, const TTrack* asked, std::string& created) {
  // n counts from 0, so the present number of video tracks is the index a new one would get. For n
  // 1 and no audio tracks the loop makes A1 and A2, and created ends as A2, the last one made.
  int n = asked ? project.IndexInKind(asked) : project.CountTracks(TTrackKind::Video);
  while (project.CountTracks(TTrackKind::Audio) <= n) {
    created = "A" + std::to_string(project.CountTracks(TTrackKind::Audio) + 1);
    project.AddTrack(created, TTrackKind::Audio);
  }
  return project.TrackOfKind(TTrackKind::Audio, n);
}

}  // namespace

std::string PlacementRefusal(const TProject& project, const TMediaItem& item, int track_index) {
  const TTrack* asked = AskedTrack(project, track_index);
  if (asked && asked->kind == TTrackKind::Audio && !item.info.has_audio)
    return "В файле нет звука — на звуковую дорожку его не поставить.";
  return "";
}

bool PlacesSoundOnly(const TProject& project, const TMediaItem& item, int track_index) {
  const TTrack* asked = AskedTrack(project, track_index);
  if (asked && asked->kind == TTrackKind::Audio) return true;
  return item.info.has_audio && !item.info.has_video;
}

TPlacement PlaceOnTrack(TProject& project, const TMediaItem& item, int track_index, double time) {
  TPlacement result;
  TTrack* asked = AskedTrack(project, track_index);
  bool sound_only = item.info.has_audio && !item.info.has_video;
  if (sound_only && (!asked || asked->kind == TTrackKind::Video)) {
    result.track = SoundTrackFor(project, asked, result.created_track);
  } else if (!asked) {
    // Named before the track is added, because the name counts the video tracks already there.
    result.created_track = NewVideoTrackName(project);
    result.track = project.AddTrack(result.created_track, TTrackKind::Video);
  } else {
    result.track = asked;
  }
  double length = PlacementLength(item);
  double start = PlacementStart(*result.track, time, length, result.moved_to_end);
  result.clip = project.AddClipLinked(result.track, &item, 0, length, start);
  // Tests the track finally chosen, not the asked one, so sound redirected from a video track also
  // becomes an audio clip with a default transform.
  if (result.track->kind == TTrackKind::Audio) {
    result.clip->kind = TClipKind::Audio;
    result.clip->transform = TClipTransform{};
  }
  return result;
}
