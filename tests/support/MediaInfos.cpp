/*
 * Fills TMediaInfo records by hand, so no file or ffprobe run is needed. SilentVideoInfo starts
 * from VideoInfo and takes the sound away, so a change to the picture fields there reaches both.
 */
#include "support/MediaInfos.h"

TMediaInfo VideoInfo(double duration, int width, int height) {
  TMediaInfo info;
  info.valid = true;
  info.kind = TMediaKind::Video;
  info.format_name = "mov,mp4,m4a,3gp,3g2,mj2";
  info.duration = duration;
  info.has_video = true;
  info.video_codec = "h264";
  info.pix_fmt = "yuv420p";
  info.width = width;
  info.height = height;
  info.fps_num = 25;
  info.fps_den = 1;
  info.has_audio = true;
  info.audio_codec = "aac";
  info.sample_rate = 48000;
  info.channels = 2;
  return info;
}

TMediaInfo SilentVideoInfo(double duration, int width, int height) {
  TMediaInfo info = VideoInfo(duration, width, height);
  // The flag and the sound details are reset together, so that no stale codec or rate contradicts
  // has_audio.
  info.has_audio = false;
  info.audio_codec.clear();
  info.sample_rate = 0;
  info.channels = 0;
  return info;
}

// Duration, frame rate and sound fields keep the defaults of TMediaInfo.
TMediaInfo PictureInfo(int width, int height) {
  TMediaInfo info;
  info.valid = true;
  info.kind = TMediaKind::Image;
  info.has_video = true;
  info.video_codec = "png";
  info.width = width;
  info.height = height;
  return info;
}
