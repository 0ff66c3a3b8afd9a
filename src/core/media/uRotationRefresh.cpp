#include "media/uRotationRefresh.h"

#include "media/uMediaProbe.h"
#include "platform/uPaths.h"

namespace {

// The project's parameters were copied from one of its files when it was added first.
bool SamePicture(const TMediaInfo& a, const TMediaInfo& b) {
  return a.has_video && b.has_video && a.video_codec == b.video_codec && a.width == b.width &&
         a.height == b.height && a.pix_fmt == b.pix_fmt && a.fps_num == b.fps_num &&
         a.fps_den == b.fps_den;
}

}  // namespace

int RefreshRotations(TProject& project) {
  if (!project.rotations_unknown) return 0;
  project.rotations_unknown = false;
  int changed = 0;
  const TMediaItem* master_source = nullptr;
  for (const auto& item : project.pool) {
    if (!item->info.has_video) continue;
    TMediaInfo probed;
    std::string ignored;
    const std::string path = ExpandFileName(item->path);
    if (FileExists(path) && ProbeMedia(path, probed, ignored) &&
        probed.rotation != item->info.rotation) {
      item->info.rotation = probed.rotation;
      ++changed;
    }
    if (!master_source && SamePicture(item->info, project.master)) master_source = item.get();
  }
  if (master_source && master_source->info.rotation != project.master.rotation) {
    project.master.rotation = master_source->info.rotation;
    ++changed;
  }
  // Saved again, the file keeps them and is not asked next time.
  if (changed > 0) project.Modified = true;
  return changed;
}
