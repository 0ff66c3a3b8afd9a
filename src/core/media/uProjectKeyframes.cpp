/*
 * Answers from the item's kept index when there is one, and otherwise loads and keeps it.
 */
#include "media/uProjectKeyframes.h"

#include "media/uKeyframeIndex.h"

bool KeyframesOf(const TProject& project, TMediaItem* item, TKeyframeIndex& index,
                 std::string& error) {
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
  // A failure leaves the item unmarked, so the next call tries again.
  if (!LoadKeyframeIndex(project.CacheDir(), item->EffectivePath(), index, error)) return false;
  item->keyframes = index;
  item->keyframes_loaded = true;
  return true;
}
