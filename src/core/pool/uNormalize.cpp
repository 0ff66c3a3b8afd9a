#include "pool/uNormalize.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "assembly/uMatroskaRotation.h"
#include "assembly/uTransformFilter.h"
#include "base/uAppTypes.h"
#include "media/uDisplayRotation.h"
#include "platform/uPaths.h"
#include "tools/uFfmpegCmd.h"

std::string NormalizedCopyPath(const std::string& cache_dir, const std::string& source,
                               const TMediaInfo& master) {
  std::string name = ChangeFileExt(ExtractFileName(source), "");
  std::string full = ExpandFileName(source);
  const std::string audio_codec = master.has_audio ? master.audio_codec : "";
  // ffmpeg writes no rotation into an MP4 whose picture it encodes; a Matroska copy takes the
  // master's when it is published.
  const bool mp4 = Mp4Compatible(master.video_codec, audio_codec) && master.rotation == 0;
  const char* ext = mp4 ? ".mp4" : ".mkv";
  return IncludeTrailingDelimiter(cache_dir) + "norm" + PathDelim + name + "-" +
         Md5Hex(full).substr(0, 8) + ext;
}

std::string NormalizePartPath(const std::string& copy_path) {
  return ChangeFileExt(copy_path, ".part" + ExtractFileExt(copy_path));
}

std::string NormalizeFilter(const TMediaItem& item, const TMediaInfo& master) {
  const TMediaInfo& info = item.info;
  if (!info.has_video) return "";
  // ffmpeg decodes the source turned upright; the copy is stored as the master's pictures are
  // and carries the master's rotation (PublishNormalized writes it).
  int W = 0, H = 0, sw = 0, sh = 0;
  ShownFrame(master, W, H);
  DisplayedSize(info.width, info.height, info.rotation, sw, sh);
  if (info.rotation == master.rotation && info.rotation == 0 &&
      IsIdentityTransform(item.transform, sw, sh, W, H))
    return "";
  return StoredAsMaster(TransformFilter(item.transform, sw, sh, W, H), master.rotation);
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
                       int master_rotation, std::string& error) {
  // ffmpeg's Matroska muxer writes no rotation; the copy's pieces must show as the master's.
  if (master_rotation != 0 && !WriteMatroskaRotation(part_path, master_rotation, error)) {
    error = "Не удалось записать поворот в " + part_path + ": " + error;
    DeleteFileIfExists(part_path);
    return false;
  }
  if (std::rename(part_path.c_str(), copy_path.c_str()) == 0) return true;
  error = "Не удалось переименовать " + part_path + ": " + std::strerror(errno);
  DeleteFileIfExists(part_path);
  return false;
}
