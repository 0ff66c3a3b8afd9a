// The keyframe cache: one JSON file per media file version in <cache>/idx/.
#include <cmath>
#include <nlohmann/json.hpp>

#include "media/uKeyframeIndex.h"
#include "model/uJsonRead.h"
#include "platform/uPaths.h"

namespace {

// Part of every cache file's name: its times count from the container's start. Indexes cached
// before held an MPEG-TS's own clock (seconds off); their names never match, so they are
// built again rather than trusted.
constexpr const char* kTimesFromFileStart = "|from-start";

const char* SourceName(int source) {
  switch (source) {
    case ksMp4Header:
      return "mp4";
    case ksFfprobe:
      return "ffprobe";
    case ksAllFrames:
      return "all";
    default:
      return "none";
  }
}

}  // namespace

std::string KeyframeCachePath(const std::string& cache_folder, const std::string& file) {
  return KeyframeCachePathFor(cache_folder, file, FileSizeOf(file), FileAgeSeconds(file));
}

std::string KeyframeCachePathFor(const std::string& cache_folder, const std::string& file,
                                 int64_t size, int64_t time) {
  if (size < 0 || time < 0) size = time = 0;
  std::string key =
      file + "|" + std::to_string(size) + "|" + std::to_string(time) + kTimesFromFileStart;
  return IncludeTrailingDelimiter(cache_folder) + "idx" + PathDelim + Md5Hex(key) + ".json";
}

std::string KeyframeIndexToJson(const TKeyframeIndex& index) {
  nlohmann::ordered_json root;
  root["source"] = SourceName(index.Source);
  root["all_frames"] = index.AllFrames;
  root["times"] = index.Times;
  return root.dump();
}

bool KeyframeIndexFromJson(const std::string& text, TKeyframeIndex& index) {
  index = TKeyframeIndex();
  nlohmann::json root;
  std::string error;
  if (!json_read::Parse(text, root, error) || !root.is_object()) return false;
  TKeyframeIndex read;
  read.AllFrames = json_read::Bool(root, "all_frames", false);
  std::string source = json_read::String(root, "source", "");
  if (source == "mp4")
    read.Source = ksMp4Header;
  else if (source == "ffprobe")
    read.Source = ksFfprobe;
  else
    read.Source = read.AllFrames ? ksAllFrames : ksNone;
  if (const nlohmann::json* times = json_read::Array(root, "times")) {
    read.Times.reserve(times->size());
    for (const nlohmann::json& time : *times) {
      // A damaged entry makes the whole file unusable: it is rebuilt, never half-trusted.
      if (!time.is_number() || !std::isfinite(time.get<double>())) return false;
      read.Times.push_back(time.get<double>());
    }
  }
  if (!read.AllFrames && read.Times.empty()) return false;
  index = std::move(read);
  return true;
}

bool ReadKeyframeCache(const std::string& path, TKeyframeIndex& index) {
  index = TKeyframeIndex();
  std::string text;
  std::string error;
  if (!FileExists(path) || !ReadFileText(path, text, error)) return false;
  return KeyframeIndexFromJson(text, index);
}

bool WriteKeyframeCache(const std::string& path, const TKeyframeIndex& index, std::string& error) {
  if (!ForceDirectories(ExtractFileDir(path))) {
    error = "Не удалось создать каталог: " + ExtractFileDir(path);
    return false;
  }
  return WriteFileAtomic(path, KeyframeIndexToJson(index), error);
}

bool LoadKeyframeIndex(const std::string& cache_folder, const std::string& file,
                       TKeyframeIndex& index, std::string& error) {
  error.clear();
  std::string path = KeyframeCachePath(cache_folder, file);
  if (ReadKeyframeCache(path, index)) return true;
  if (!BuildKeyframeIndex(file, index, error)) return false;
  // The index is good even when the cache cannot be written; it is simply built next time.
  std::string write_error;
  (void)WriteKeyframeCache(path, index, write_error);
  return true;
}
