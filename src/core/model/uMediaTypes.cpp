/*
 * Maps media kinds to their names and back, and looks up keyframes by binary search, which relies
 * on ascending times. Unrecognised names become Unknown.
 */
#include "model/uMediaTypes.h"

#include <algorithm>

const char* MediaKindName(TMediaKind kind) {
  switch (kind) {
    case TMediaKind::Video:
      return "video";
    case TMediaKind::Image:
      return "image";
    case TMediaKind::Unknown:
      break;
  }
  return "unknown";
}

TMediaKind MediaKindFromName(const std::string& name) {
  if (name == "video") return TMediaKind::Video;
  if (name == "image") return TMediaKind::Image;
  return TMediaKind::Unknown;
}

int FloorKeyframePos(const TDoubleArray& times, double t) {
  auto after = std::upper_bound(times.begin(), times.end(), t);
  return static_cast<int>(after - times.begin()) - 1;
}

double NearestKeyframe(const TKeyframeIndex& index, double t) {
  const TDoubleArray& times = index.Times;
  if (index.AllFrames || times.empty()) return t;
  int i = FloorKeyframePos(times, t);
  if (i < 0) return times.front();
  // Also guards the read of i + 1 below.
  if (i >= static_cast<int>(times.size()) - 1) return times.back();
  double before = times[static_cast<size_t>(i)];
  double after = times[static_cast<size_t>(i) + 1];
  // With times 0, 2, 4 and t = 3, both distances are 1, so the strict comparison keeps 2.
  return after - t < t - before ? after : before;
}
