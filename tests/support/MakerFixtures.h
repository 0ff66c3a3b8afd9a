// Tiny media files made the way other programs make them, for tests of what users really
// bring: GStreamer's muxers (mp4mux, qtmux, matroskamux, mpegtsmux, fragmented mp4mux) driven
// by gst-launch-1.0, and the x264 / x265 command-line encoders muxed by mkvmerge. Each file is
// a second or two of small frames; the picture is ffmpeg's testsrc2 (every frame different, so
// a decoded frame can be told from its neighbours) with a white frame at every whole second,
// and the sound beeps during the first 40 ms of every whole second, so sync can be read back
// with the flash-and-beep checks of ExportChecks.h. The raw picture and sound are drawn by
// ffmpeg; encoding and muxing are the other maker's.
#pragma once

#include <string>
#include <vector>

enum class TMaker {
  GstMp4,            // x264enc + voaacenc into mp4mux
  GstMov,            // x264enc + voaacenc into qtmux
  GstMkv,            // x264enc + voaacenc into matroskamux
  GstTs,             // x264enc + voaacenc into mpegtsmux (its clock starts at 3600 s)
  GstFragmentedMp4,  // x264enc + voaacenc into mp4mux with 0.5 s fragments
  GstHevcMp4,        // x265enc (open GOPs when open_gop) + voaacenc into mp4mux
  X264Mkvmerge,      // the x264 command line, AAC by ffmpeg, muxed by mkvmerge
  X265Mkvmerge,      // the x265 command line (open GOPs unless closed_gop), muxed by mkvmerge
  X264Mp4,           // as X264Mkvmerge, then into MP4 by ffmpeg's muxer at a 90 kHz time scale
};

struct TMakerSpec {
  int width = 160;
  int height = 96;  // a multiple of 4, so interlaced 4:2:0 fields stay whole
  double duration = 2.0;
  std::string rate = "25";  // frames per second: "25", "30000/1001"
  int gop = 25;             // keyframe distance in frames
  int bframes = 2;          // consecutive B-frames; 0 = none
  bool open_gop = false;    // x264, x265 and x265enc: keyframes with leading pictures
  bool interlaced = false;  // x264 only: top field first, interlaced coding
  int rotation = 0;         // display rotation in degrees, written into the finished file
  bool sound = true;        // AAC, 48 kHz stereo
  // mp4mux/qtmux only: seconds of each stream stored together (0: the muxer's default of
  // 0.25 s); with sound, its pad is linked first, so the file stores the sound ahead.
  double interleave = 0;
  double sound_delay = 0;  // mkvmerge only: the sound starts this much after the picture
  // mkvmerge only: variable frame rate. Presentation time of every frame in seconds (the
  // frame count follows from it; duration and rate are then ignored for the picture).
  std::vector<double> frame_times;
  // MP4 only: the finished file is cut from this time by a stream copy (ffmpeg -ss edit_cut
  // -c copy, as phone and web tools cut), so its edit list hides the first frames of its first
  // GOP and its first shown frame lies inside that GOP. 0: not cut.
  double edit_cut = 0;
  // The raw picture's lavfi source instead of testsrc2 with its white flashes (such as the
  // numbered frames of FrameCode.h, made at rate for the picture's length); empty: testsrc2.
  std::string picture_source;
};

// Makes path with the maker. The container follows from the maker (name path accordingly).
bool MakeMakerFile(const std::string& path, TMaker maker, const TMakerSpec& spec,
                   std::string& error);

// Whether gst-launch-1.0, x264, x265 and mkvmerge are installed; missing names them.
bool MakerToolsPresent(std::string& missing);

// A short name of the maker for test names ("gst_mp4", "x265_mkvmerge", ...).
const char* MakerName(TMaker maker);
