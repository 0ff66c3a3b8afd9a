// MP4 and MOV files from several makers for the tests of what is read straight from an MP4
// header: ffmpeg with and without B-frames, HEVC, picture only, sound only, an edit list from a
// cut inside a GOP and one from a start offset, GStreamer's mp4mux and qtmux, and the x264 and
// x265 command lines muxed to MP4.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

struct TMp4MakerCase {
  const char* Name;
  const char* Extension;
  // Makes path; work is a folder for intermediate files.
  std::function<bool(const std::string& path, const std::string& work, std::string& error)> Make;
};
void PrintTo(const TMp4MakerCase& c, std::ostream* os);

const std::vector<TMp4MakerCase>& Mp4MakerCases();
