/*
 * Turns wanted cut ends into decode-time limits for stream copies, using short packet listings
 * instead of a listing of the whole file. EndWindows and PacketSurveyArgs prepare the ffprobe
 * request, ParsePacketTimeLine reads its output, MergeSurvey joins the ranges, WindowForEnd
 * narrows the list for one end and FindCopyEnd picks the boundary. The functions share no state,
 * but the order of packets matters: the last two steps expect decode order.
 */
#include "assembly/uExportEnds.h"

#include <algorithm>
#include <limits>
#include <map>

#include "base/uAppTypes.h"

namespace {

// A range starts just before its end (so its seek lands on the keyframe before the cut) and
// reaches past it by more than any B-frame reorder delay.
constexpr double kBefore = 0.001;
constexpr double kAfter = 1.5;

std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t comma = line.find(',', start);
    fields.push_back(line.substr(start, comma == std::string::npos ? std::string::npos
                                                                   : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // Empty or blank fields at the end are dropped, so a trailing comma does not hide the flags:
  // "1.0,0.9,4096,K_," still ends in "K_".
  while (!fields.empty() && fields.back().find_first_not_of(' ') == std::string::npos)
    fields.pop_back();
  return fields;
}

bool IsFlags(const std::string& text) {
  return !text.empty() && text.find_first_not_of("KDC_") == std::string::npos;
}

}  // namespace

bool ParsePacketTimeLine(const std::string& line, TPacketTime& packet) {
  const std::vector<std::string> fields = SplitFields(line);
  if (fields.size() < 3 || !IsFlags(fields.back())) return false;
  double pts = 0;
  if (!InvariantToDouble(fields[0], pts)) return false;
  packet = TPacketTime{};
  packet.Pts = pts;
  // A missing decode time does not reject the line; HasDts records it, and FindCopyEnd decides
  // whether that packet's time is needed.
  packet.HasDts = InvariantToDouble(fields[1], packet.Dts);
  packet.Key = fields.back().find('K') != std::string::npos;
  double pos = 0;
  if (fields.size() >= 4 && InvariantToDouble(fields[2], pos) && pos >= 0)
    packet.Pos = static_cast<int64_t>(pos);
  return true;
}

std::vector<TTimeRange> EndWindows(std::vector<double> ends) {
  std::sort(ends.begin(), ends.end());
  std::vector<TTimeRange> ranges;
  for (double end : ends) {
    TTimeRange range{std::max(end - kBefore, 0.0), end + kAfter};
    // Comparing with the last range alone is enough because the ends are sorted. Ends 10 and 11
    // give 9.999 to 11.5 and 10.999 to 12.5, merged into 9.999 to 12.5.
    if (!ranges.empty() && range.From <= ranges.back().To)
      ranges.back().To = std::max(ranges.back().To, range.To);
    else
      ranges.push_back(range);
  }
  return ranges;
}

TArgs PacketSurveyArgs(const std::string& path, const std::vector<TTimeRange>& ranges) {
  std::string intervals;
  for (const TTimeRange& range : ranges) {
    if (!intervals.empty()) intervals += ",";
    intervals += SecondsToText(range.From) + "%" + SecondsToText(range.To);
  }
  return {"-v", "error", "-select_streams", "v:0", "-read_intervals", intervals,
          "-show_entries", "packet=pts_time,dts_time,pos,flags", "-of", "csv=p=0", path};
}

TPacketTimes MergeSurvey(const TPacketTimes& listed) {
  std::map<int64_t, TPacketTime> by_pos;
  for (const TPacketTime& packet : listed) {
    if (packet.Pos < 0) return {};
    auto [it, inserted] = by_pos.emplace(packet.Pos, packet);
    if (!inserted && !it->second.HasDts && packet.HasDts) it->second = packet;
  }
  TPacketTimes merged;
  merged.reserve(by_pos.size());
  for (const auto& [pos, packet] : by_pos) merged.push_back(packet);
  return merged;
}

TPacketTimes WindowForEnd(const TPacketTimes& packets, double end) {
  size_t start = packets.size();
  // The loop does not stop at the first match, so start ends on the latest suitable keyframe in
  // the list.
  for (size_t i = 0; i < packets.size(); ++i)
    if (packets[i].Key && packets[i].Pts <= end - kBefore) start = i;
  if (start == packets.size()) return {};
  return TPacketTimes(packets.begin() + static_cast<std::ptrdiff_t>(start), packets.end());
}

TCopyEnd FindCopyEnd(const TPacketTimes& packets, double end) {
  TCopyEnd result;
  const size_t n = packets.size();
  if (n == 0) return result;
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> suffix_min(n + 1, inf);
  for (size_t i = n; i-- > 0;) suffix_min[i] = std::min(suffix_min[i + 1], packets[i].Pts);

  // Boundary j lies between packets j-1 and j; the largest clean one whose packets before it
  // are all shown before the end.
  size_t best = 0;
  // With Pts 0 3 1 2 6 4 5 in decode order and end 5, the boundary after four packets is clean: 3
  // is the latest before it, 4 the earliest after it. Packet 6 stops the search, so ShowEnd is 4
  // and the result is not exact. With end 4 the same boundary is exact.
  double prefix_max = -inf;
  for (size_t j = 1; j <= n; ++j) {
    prefix_max = std::max(prefix_max, packets[j - 1].Pts);
    if (prefix_max >= end - kTimeEps) break;
    if (prefix_max < suffix_min[j]) best = j;
  }
  if (best == n) {  // the stream ends before the wanted end: copy all of it
    result.Found = true;
    result.Exact = true;
    result.ShowEnd = end;
    result.DtsLimit = std::max(end, packets[n - 1].HasDts ? packets[n - 1].Dts : end) + 1.0;
    return result;
  }
  const TPacketTime& next = packets[best];
  // The limit is computed from the decode times on both sides of the boundary, so without them the
  // result stays not Found.
  if (!next.HasDts) return result;
  if (best > 0 && !packets[best - 1].HasDts) return result;
  result.Found = true;
  result.Exact = suffix_min[best] >= end - kTimeEps;
  result.ShowEnd = result.Exact ? end : suffix_min[best];
  // Halfway between two decode times, small rounding of the limit cannot move a packet across it.
  // When no packet may be kept, the limit falls just before the first one.
  result.DtsLimit = best > 0 ? (packets[best - 1].Dts + next.Dts) / 2 : next.Dts - kTimeEps;
  return result;
}
