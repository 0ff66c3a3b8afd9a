/*
 * Probes again the pool's valid video items that have no known rate and whose file exists, and
 * copies over just the rate, provided the new probe shows the same codec and size.
 */
#include "media/uRateRepair.h"

#include "media/uMediaProbe.h"
#include "platform/uPaths.h"

namespace {

bool RateKnown(const TMediaInfo& info) { return info.fps_num > 0 && info.fps_den > 0; }

bool NeedsRate(const TMediaItem& item) {
  return item.info.valid && item.info.kind == TMediaKind::Video && item.info.has_video &&
         !RateKnown(item.info) && FileExists(item.path);
}

bool SamePicture(const TMediaInfo& master, const TMediaInfo& info) {
  return master.has_video && master.video_codec == info.video_codec && master.width == info.width &&
         master.height == info.height;
}

}  // namespace

int ReprobeUnknownRates(TProject& project) {
  int changed = 0;
  for (const auto& item : project.pool) {
    if (!NeedsRate(*item)) continue;
    TMediaInfo probed;
    std::string error;
    if (!ProbeMedia(item->path, probed, error) || !RateKnown(probed) ||
        !SamePicture(item->info, probed))
      continue;
    // The first match makes the master's rate known, so later items leave it alone. It counts as a
    // change of its own: one repaired item can add 2.
    if (!RateKnown(project.master) && SamePicture(project.master, item->info)) {
      project.master.fps_num = probed.fps_num;
      project.master.fps_den = probed.fps_den;
      ++changed;
    }
    item->info.fps_num = probed.fps_num;
    item->info.fps_den = probed.fps_den;
    ++changed;
  }
  if (changed > 0) project.Modified = true;
  return changed;
}
