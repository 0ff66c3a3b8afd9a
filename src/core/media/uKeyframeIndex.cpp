// The ffprobe line collector and the header-then-ffprobe build.
#include "media/uKeyframeIndex.h"

#include <algorithm>
#include <cmath>

#include "platform/uSafeFiles.h"

// Takes "packet,12.5,K__" as a keyframe at 12.5 and drops lines without a K after the first comma.
// A format line only sets the start time, which is not subtracted here.
void TProbeCollector::AddLine(const std::string& whole) {
  constexpr std::string_view kPacket = "packet,";
  constexpr std::string_view kFormat = "format,";
  std::string_view line = whole;
  if (line.substr(0, kFormat.size()) == kFormat) {
    double start = 0;
    if (InvariantToDouble(line.substr(kFormat.size()), start) && std::isfinite(start))
      start_time_ = start;
    return;
  }
  if (line.substr(0, kPacket.size()) == kPacket) line.remove_prefix(kPacket.size());
  size_t comma = line.find(',');
  if (comma == std::string::npos || comma == 0) return;
  if (line.find('K', comma + 1) == std::string::npos) return;
  double time = 0;
  if (!InvariantToDouble(line.substr(0, comma), time)) return;
  // times_ may be longer than count_; only its first count_ entries are real.
  if (count_ == times_.size()) times_.resize(std::max<size_t>(64, times_.size() * 2));
  times_[count_++] = time;
}

TDoubleArray TProbeCollector::Take() {
  // Cuts off the spare entries, which would otherwise pass for keyframes at time 0. The start time
  // survives the call.
  times_.resize(count_);
  times_.shrink_to_fit();
  TDoubleArray result = std::move(times_);
  times_.clear();
  count_ = 0;
  return result;
}

bool BuildKeyframeIndex(const std::string& file, TKeyframeIndex& index, std::string& error) {
  index = TKeyframeIndex();
  // A FIFO or a device would keep both the header reader and ffprobe waiting for ever.
  if (IsSpecialFile(file)) {
    error = "Источник — " + NotRegularFileMessage(file);
    return false;
  }
  std::string header_error;
  if (ParseMp4Header(file, index, header_error)) {
    error.clear();
    return true;
  }
  std::string probe_error;
  if (ProbeKeyframes(file, index, probe_error)) {
    error.clear();
    return true;
  }
  // Clears whatever the failed attempts left, so failure gives an empty index along with both
  // error texts.
  index = TKeyframeIndex();
  error = "Разбор заголовка: " + header_error + "\r\n" + "ffprobe: " + probe_error;
  return false;
}
