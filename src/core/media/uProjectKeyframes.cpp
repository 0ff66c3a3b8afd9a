// TProject::KeyframesOf: the pool item's keyframe index, kept in the item after the first use.
#include "media/uKeyframeIndex.h"
#include "model/uProject.h"

bool TProject::KeyframesOf(TMediaItem* item, TKeyframeIndex& index, std::string& error) {
  error.clear();
  if (!item) {
    index = TKeyframeIndex();
    error = "Файл не задан.";
    return false;
  }
  if (item->keyframes_loaded) {
    index = item->keyframes;
    return true;
  }
  if (!LoadKeyframeIndex(CacheDir(), item->EffectivePath(), index, error)) return false;
  item->keyframes = index;
  item->keyframes_loaded = true;
  return true;
}
