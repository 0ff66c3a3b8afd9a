// Media descriptions for tests that need a probed file without the file: one H.264 + AAC
// record that each test changes where it differs.
#pragma once

#include "model/uMediaTypes.h"

// h264 High yuv420p 160x90 at 25/1, aac 48000 Hz stereo, 4 s; valid, kind video.
inline TMediaInfo H264Info(int width = 160, int height = 90, double duration = 4,
                           bool sound = true) {
  TMediaInfo info;
  info.valid = true;
  info.kind = TMediaKind::Video;
  info.duration = duration;
  info.has_video = true;
  info.video_codec = "h264";
  info.video_profile = "High";
  info.pix_fmt = "yuv420p";
  info.width = width;
  info.height = height;
  info.fps_num = 25;
  info.fps_den = 1;
  if (sound) {
    info.has_audio = true;
    info.audio_codec = "aac";
    info.sample_rate = 48000;
    info.channels = 2;
  }
  return info;
}
