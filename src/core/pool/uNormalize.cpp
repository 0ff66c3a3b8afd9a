#include "pool/uNormalize.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "assembly/uTransformFilter.h"
#include "base/uAppTypes.h"
#include "platform/uPaths.h"
#include "tools/uFfmpegCmd.h"

std::string NormalizedCopyPath(const std::string& cache_dir, const std::string& source,
                               const TMediaInfo& master) {
  std::string name = ChangeFileExt(ExtractFileName(source), "");
  std::string full = ExpandFileName(source);
  const std::string audio_codec = master.has_audio ? master.audio_codec : "";
  const char* ext = Mp4Compatible(master.video_codec, audio_codec) ? ".mp4" : ".mkv";
  return IncludeTrailingDelimiter(cache_dir) + "norm" + PathDelim + name + "-" +
         Md5Hex(full).substr(0, 8) + ext;
}

std::string NormalizePartPath(const std::string& copy_path) {
  return ChangeFileExt(copy_path, ".part" + ExtractFileExt(copy_path));
}

std::string NormalizeFilter(const TMediaItem& item, const TMediaInfo& master) {
  const TMediaInfo& info = item.info;
  if (!info.has_video) return "";
  if (IsIdentityTransform(item.transform, info.width, info.height, master.width, master.height))
    return "";
  return TransformFilter(item.transform, info.width, info.height, master.width, master.height);
}

TArgs NormalizeCommand(const TMediaItem& item, const TMediaInfo& master,
                       const std::string& part_path) {
  std::string audio_codec = master.has_audio ? master.audio_codec : "";
  // A sound file stays without picture, whatever the project has.
  const TVideoTarget video = item.info.has_video ? VideoTargetOf(master) : TVideoTarget{};
  return NormalizeArgs(ExpandFileName(item.path), part_path, video,
                       AudioTargetOf(master, audio_codec), NormalizeFilter(item, master));
}

bool PublishNormalized(const std::string& part_path, const std::string& copy_path,
                       std::string& error) {
  if (std::rename(part_path.c_str(), copy_path.c_str()) == 0) return true;
  error = "Не удалось переименовать " + part_path + ": " + std::strerror(errno);
  DeleteFileIfExists(part_path);
  return false;
}
