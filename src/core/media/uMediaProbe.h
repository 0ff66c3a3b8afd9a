// What a media file contains (ffprobe's answer read into a TMediaInfo) and how it differs
// from the project's master parameters. ProbeMedia runs ffprobe on the calling thread; the
// other functions are pure.
#pragma once

#include <string>
#include <vector>

#include "model/uMediaTypes.h"

// One difference between the project and a file. Blocking rows keep the file's pieces from
// being joined by stream copy.
struct TMismatch {
  std::string Name;         // the parameter as the user reads it ("Кодек видео")
  std::string MasterValue;  // value in the project
  std::string FileValue;    // value in the file
  bool Blocking = false;
};
using TMismatches = std::vector<TMismatch>;

// Runs ffprobe on the file. On failure info stays cleared (not valid) and error says why.
[[nodiscard]] bool ProbeMedia(const std::string& path, TMediaInfo& info, std::string& error);

// Reads ffprobe's JSON answer (-show_format -show_streams) for the file at path; the path's
// extension takes part in deciding the kind. Same results and texts as ProbeMedia.
[[nodiscard]] bool ParseProbeJson(const std::string& json_text, const std::string& path,
                                  TMediaInfo& info, std::string& error);

// fps_num / fps_den, or 0 when either is 0.
double FrameRate(const TMediaInfo& info);

// The pool's one-line description; numbers use the given decimal separator.
std::string DescribeMedia(const TMediaInfo& info, char decimal_separator = '.');

// The mismatch rows of a file against the master parameters, in a fixed order.
TMismatches CompareMedia(const TMediaInfo& master, const TMediaInfo& file,
                         char decimal_separator = '.');

bool HasBlocking(const TMismatches& mismatches);
