#include "assembly/uConcatPlan.h"

#include <algorithm>

#include "base/uAppTypes.h"
#include "tools/uFfmpegCmd.h"

namespace {

bool IsMp4Format(const std::string& format_name) {
  return format_name.find("mp4") != std::string::npos ||
         format_name.find("mov") != std::string::npos;
}

// Why one copied stretch cannot be taken straight from its source, or empty.
std::string StretchRefusal(const TPlanStretch& stretch, const TSourceFacts* facts) {
  if (stretch.Kind != TStretchKind::Copy) return "есть куски, которые кодируются заново";
  if (!facts || !facts->Ok || stretch.FirstPacket < 0) return "пакеты источника не перечислены";
  if (!stretch.DroppedPackets.empty()) return "у опорного кадра есть ведущие кадры";
  // ffmpeg seeks an MP4 by presentation time and the file stores decode times: the in and
  // out points land where the listing says. Other containers seek by their own rules.
  if (!IsMp4Format(facts->Format)) return "источник не MP4/MOV";
  if (facts->OtherStreams > 0) return "в источнике есть потоки кроме картинки и звука";
  for (int64_t i = stretch.FirstPacket; i <= stretch.LastPacket; ++i)
    if (!facts->Packets[i].HasDts) return "у пакетов источника нет времени декодирования";
  if (!OutpointKeepsPicture(*facts, stretch))
    return "звук в источнике записан далеко впереди картинки";
  return {};
}

std::string ListEntry(const TPlanStretch& stretch, const TSourceFacts& facts) {
  // The listing's times count from the file's start; the concat demuxer's from its clock.
  const double inpoint = facts.StartTime + stretch.SourceStart;
  const double outpoint = facts.StartTime + stretch.DtsLimit;
  return ConcatListLine(stretch.File) + "\ninpoint " + SecondsToText(inpoint) + "\noutpoint " +
         SecondsToText(outpoint) + "\nduration " + SecondsToText(stretch.Slot) + "\n";
}

}  // namespace

bool OutpointKeepsPicture(const TSourceFacts& facts, const TPlanStretch& stretch) {
  if (stretch.FirstPacket < 0 || stretch.LastPacket >= static_cast<int64_t>(facts.Packets.size()))
    return false;
  int64_t last_pos = -1;
  for (int64_t i = stretch.FirstPacket; i <= stretch.LastPacket; ++i) {
    if (facts.Packets[i].Pos < 0) return false;
    last_pos = std::max(last_pos, facts.Packets[i].Pos);
  }
  // A millisecond of slack for the rounding of printed times.
  const double limit = stretch.DtsLimit - 0.001;
  for (const TSoundPacketAt& packet : facts.SoundPackets) {
    if (packet.Pos < 0) return false;
    if (packet.Pos < last_pos && packet.Dts >= limit) return false;
  }
  return true;
}

TSingleRunPlan PlanSingleRun(const TAssemblyOutputPlan& plan, const TSourceFactsMap& sources,
                             bool profile_active) {
  TSingleRunPlan result;
  const std::vector<const TPlanStretch*> stretches = plan.Stretches();
  if (profile_active) {
    result.Why = "картинка перекодируется целиком";
    return result;
  }
  if (stretches.empty()) {
    result.Why = "нет кусков";
    return result;
  }
  std::string text;
  for (const TPlanStretch* stretch : stretches) {
    // One decoder set-up for the whole stream: the pieces of several files would each need
    // their own stream parameters.
    if (stretch->File != stretches.front()->File) {
      result.Why = "кусков из разных файлов несколько";
      return result;
    }
    auto found = sources.find(stretch->File);
    const TSourceFacts* facts = found == sources.end() ? nullptr : &found->second;
    result.Why = StretchRefusal(*stretch, facts);
    if (!result.Why.empty()) return result;
    text += ListEntry(*stretch, *facts);
  }
  result.Allowed = true;
  result.ListText = text;
  return result;
}
