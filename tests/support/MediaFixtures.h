// Tiny media files for tests, generated on demand with ffmpeg's lavfi sources (testsrc2,
// sine) into a folder the test owns. Every generator takes its size, length, rate and GOP as
// parameters, so the media, assembly and timeline tests can share them. Nothing here is
// committed as binary media.
#pragma once

#include <string>
#include <vector>

#include "tools/uProcRunner.h"

// A picture (and sound) file. The container follows from the output's extension.
struct TVideoSpec {
  int width = 64;
  int height = 36;
  double duration = 2.0;
  std::string rate = "25";  // frames per second as ffmpeg reads it: "25", "30000/1001"
  int gop = 50;             // keyframe distance in frames (fixed: no scene-cut keyframes)
  int bframes = 2;          // consecutive B-frames; 0 = none (x264 and x265 only)
  std::string video_codec = "libx264";  // encoder: "libx264", "libx265", "mjpeg", ...
  std::string pix_fmt = "yuv420p";
  int audio_streams = 1;  // 0 = no sound
  std::string audio_codec = "aac";
  int sample_rate = 48000;
  int channels = 2;
  bool subtitle = false;  // adds one text subtitle stream (mov_text, or srt in Matroska)
  std::string movflags;   // e.g. "+frag_keyframe+empty_moov" for a fragmented MP4
  TArgs extra_args;       // appended just before the output path
  // The lavfi picture source; empty: testsrc2 of the size, rate and length above (see
  // FrameCode.h for pictures that carry their frame number).
  std::string picture_source;
};

// Presets of the common fixtures (adjust fields after taking one).
TVideoSpec H264Spec();        // H.264 with B-frames, GOP 50, AAC sound (MP4, MOV, MKV)
TVideoSpec HevcSpec();        // HEVC with B-frames, GOP 50, AAC sound
TVideoSpec MjpegSpec();       // MJPEG, every frame a keyframe, no sound (put it in a .mov)
TVideoSpec FragmentedSpec();  // H.264 in a fragmented MP4 (samples in moof fragments)

struct TAudioSpec {
  double duration = 2.0;
  int sample_rate = 48000;
  int channels = 2;
  std::string codec = "aac";  // "pcm_s16le" for .wav
  double frequency = 440;
  double volume = 1.0;  // gain on ffmpeg's sine, which peaks at 1/8 of full scale
};

bool MakeVideo(const std::string& path, const TVideoSpec& spec, std::string& error);
bool MakeAudio(const std::string& path, const TAudioSpec& spec, std::string& error);
// A still picture; PNG or JPEG by the extension.
bool MakePicture(const std::string& path, int width, int height, std::string& error);
// A GIF of the given number of frames at 10 frames per second (1 frame = a still GIF).
bool MakeGif(const std::string& path, int width, int height, int frames, std::string& error);

// Paths of the installed tools (the folders of PATH), empty when missing.
std::string FixtureFfmpeg();
std::string FixtureFfprobe();
// Runs ffmpeg with "-hide_banner -nostdin -loglevel error -y" and the arguments; false with
// the exit code and what ffmpeg wrote to standard error.
bool RunFixtureFfmpeg(const TArgs& args, std::string& error);
// Runs ffprobe with the arguments; its standard output lines in out.
bool RunFixtureFfprobe(const TArgs& args, std::vector<std::string>& out, std::string& error);

// What ffprobe itself reports for the first video stream: presentation times of the packets
// flagged as keyframes, and the number of packets.
bool FfprobeKeyframes(const std::string& path, std::vector<double>& times, int& packets,
                      std::string& error);
