// Records the project stores about a media file: what ffprobe found (TMediaInfo) and
// where its keyframes are (TKeyframeIndex), and the look-ups in an index. Probing and indexing
// live in media/.
#pragma once

#include <cstdint>
#include <string>

#include "base/uAppTypes.h"

enum class TMediaKind { Unknown = 0, Video = 1, Image = 2 };

struct TMediaInfo {
  bool valid = false;
  TMediaKind kind = TMediaKind::Unknown;
  std::string format_name;
  double duration = 0;
  bool has_video = false;
  std::string video_codec;
  std::string video_profile;
  std::string pix_fmt;
  int32_t width = 0;
  int32_t height = 0;
  int32_t fps_num = 0;
  int32_t fps_den = 0;
  int64_t video_bitrate = 0;
  // How the player turns the stored picture to show it: degrees counter-clockwise, 0..359 (a
  // phone's portrait clip is stored landscape with 90 or 270 here). width and height stay the
  // stored picture's.
  int32_t rotation = 0;
  bool has_audio = false;
  std::string audio_codec;
  int32_t sample_rate = 0;
  int32_t channels = 0;
  std::string channel_layout;
  int64_t audio_bitrate = 0;
  int32_t extra_streams = 0;

  bool operator==(const TMediaInfo&) const = default;
};

// Where a keyframe index came from.
enum TKeyframeSource : int { ksNone = 0, ksMp4Header = 1, ksFfprobe = 2, ksAllFrames = 3 };

struct TKeyframeIndex {
  TDoubleArray Times;  // presentation times in seconds, ascending
  int Source = ksNone;
  bool AllFrames = false;  // every frame is a keyframe; Times is empty

  bool operator==(const TKeyframeIndex&) const = default;
};

// t itself when every frame is a keyframe or nothing is known; otherwise the nearest keyframe
// time (the earlier one on a tie).
double NearestKeyframe(const TKeyframeIndex& index, double t);
// The largest position whose time is <= t in ascending times, or -1.
int FloorKeyframePos(const TDoubleArray& times, double t);

const char* MediaKindName(TMediaKind kind);
TMediaKind MediaKindFromName(const std::string& name);
