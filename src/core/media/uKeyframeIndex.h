// Where a media file's keyframes are: read from the MP4/MOV header when possible, otherwise
// listed by ffprobe; cached as a small JSON file in the project's cache folder and reused while
// the file's size and modification time stay the same.
#pragma once

#include <string>

#include "media/uMp4Header.h"
#include "model/uMediaTypes.h"

// Gathers keyframe times from the lines of ffprobe's packet listing ("time,flags", each may
// carry the section prefix "packet,") and the container's start time ("format,time").
class TProbeCollector {
 public:
  void AddLine(const std::string& line);
  // The times gathered, in output order, as printed (the container's own clock); the
  // collector is empty afterwards.
  TDoubleArray Take();
  size_t Count() const { return count_; }
  // The container's start time; 0 until its line came (or when it is unknown).
  double StartTime() const { return start_time_; }

 private:
  TDoubleArray times_;  // grows by doubling, at least 64 entries
  size_t count_ = 0;
  double start_time_ = 0;
};

// The header first, then ffprobe; does not touch the cache.
[[nodiscard]] bool BuildKeyframeIndex(const std::string& file, TKeyframeIndex& index,
                                      std::string& error);

// A usable cache file, or a build that is then cached.
[[nodiscard]] bool LoadKeyframeIndex(const std::string& cache_folder, const std::string& file,
                                     TKeyframeIndex& index, std::string& error);

// Lists the packets of the first video stream with ffprobe. Times count from the container's
// start, as the project's source times and ffmpeg's input seek do (an MPEG-TS from GStreamer
// starts at 3600 s, one from ffmpeg at 1.4 s).
[[nodiscard]] bool ProbeKeyframes(const std::string& file, TKeyframeIndex& index,
                                  std::string& error);

// The cache file of a media file: <cache>/idx/<md5 of "name|size|time|from-start">.json.
std::string KeyframeCachePath(const std::string& cache_folder, const std::string& file);
// The same name for a file of the given size and time (a moved file keeps both).
std::string KeyframeCachePathFor(const std::string& cache_folder, const std::string& file,
                                 int64_t size, int64_t time);
// False when the cache file is missing, not a JSON object, or holds no usable index.
bool ReadKeyframeCache(const std::string& path, TKeyframeIndex& index);
[[nodiscard]] bool WriteKeyframeCache(const std::string& path, const TKeyframeIndex& index,
                                      std::string& error);
// The cache file's JSON text for an index, and the reverse (false when not usable).
std::string KeyframeIndexToJson(const TKeyframeIndex& index);
bool KeyframeIndexFromJson(const std::string& text, TKeyframeIndex& index);
