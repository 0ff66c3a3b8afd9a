#include "assembly/uExportShort.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "base/uAppTypes.h"
#include "platform/uPaths.h"

namespace {

constexpr long long kHeldFrames = 3;

}  // namespace

std::string ShortPieceMessage(const TSegmentReports& parts, const TMediaInfo& master) {
  if (master.fps_num <= 0 || master.fps_den <= 0) return {};
  const double fps = static_cast<double>(master.fps_num) / master.fps_den;
  for (const TSegmentReport& part : parts) {
    if (part.Packets < 0) continue;
    // A copied piece may stop a few frames early and hold its last frame (the frames before
    // a cut that need one after it); more than that is picture the file does not have.
    const long long asked = part.OwnFrames >= 0
                                ? static_cast<long long>(part.OwnFrames)
                                : std::llround(std::max(part.Length, part.Slot) * fps);
    if (part.Packets + kHeldFrames >= asked) continue;
    const double missing = static_cast<double>(asked - part.Packets) / fps;
    return InvariantFormat(
        "Кусок %d (%s с %s с): не хватает %s с — %lld кадров из %lld. Файл короче, чем ждёт "
        "монтаж.",
        part.Segment + 1, ExtractFileName(part.File).c_str(),
        SecondsToText(part.RequestedStart).c_str(), SecondsToText(missing).c_str(),
        static_cast<long long>(part.Packets), asked);
  }
  return {};
}

TArgs FormatDurationArgs(const std::string& file) {
  return {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file};
}

std::string PastEndMessage(const TFlatSegmentArray& video,
                           const std::function<double(const std::string& file)>& length_of) {
  std::map<std::string, double> lengths;
  for (size_t i = 0; i < video.size(); ++i) {
    const TFlatSegment& segment = video[i];
    if (segment.Kind != fsClip || segment.File.empty()) continue;
    auto known = lengths.find(segment.File);
    if (known == lengths.end())
      known = lengths.emplace(segment.File, length_of(segment.File)).first;
    const double length = known->second;
    const double end = segment.SourceIn + segment.Duration;
    // About a frame of slack: containers round their length, and a normalised copy may end a
    // frame before its original.
    if (length < 0 || end <= length + 0.05) continue;
    return InvariantFormat(
        "Кусок %d (%s с %s с): не хватает %s с — файл длится только %s с. Файл короче, чем ждёт "
        "монтаж.",
        static_cast<int>(i) + 1, ExtractFileName(segment.File).c_str(),
        SecondsToText(segment.SourceIn).c_str(),
        SecondsToText(end - std::max(length, segment.SourceIn)).c_str(),
        SecondsToText(length).c_str());
  }
  return {};
}
