#include "assembly/uSourceClock.h"

#include <algorithm>
#include <vector>

namespace {

// Beyond the longest keyframe distance: the packet a seek lands on may lie a little before
// its time, and the decoder needs the packets up to the keyframe's own.
constexpr double kRunInMargin = 0.25;

}  // namespace

bool SeeksToAnyPacket(const std::string& format_name) {
  return format_name == "mpegts" || format_name == "mpeg" || format_name == "mpegtsraw";
}

TSourceClock ClockOf(const TSourceFacts& facts) {
  TSourceClock clock;
  clock.Start = facts.StartTime;
  if (!SeeksToAnyPacket(facts.Format) || facts.Packets.empty()) return clock;
  std::vector<double> keys;
  double first = facts.Packets.front().Pts, last = first;
  for (const TSourcePacket& packet : facts.Packets) {
    if (packet.Key) keys.push_back(packet.Pts);
    first = std::min(first, packet.Pts);
    last = std::max(last, packet.Pts);
  }
  std::sort(keys.begin(), keys.end());
  // With one keyframe only, the whole listing is its group of pictures.
  double longest = keys.size() < 2 ? last - first : 0;
  for (size_t i = 1; i < keys.size(); ++i) longest = std::max(longest, keys[i] - keys[i - 1]);
  clock.SeekRunIn = longest + facts.DecodeDelay + kRunInMargin;
  return clock;
}

double OnFileClock(const TSourceClocks& clocks, const std::string& file, double source_time) {
  const auto it = clocks.find(file);
  return it == clocks.end() ? source_time : source_time + it->second.Start;
}
