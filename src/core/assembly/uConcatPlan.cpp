#include "assembly/uConcatPlan.h"

#include <algorithm>

#include "assembly/uJoinInsert.h"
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

// A first entry of the source that gives no packet (its out point lies before its first decode
// time): the joined stream takes its header from the first file of the list, and the copies
// need the source's parameter sets there when the edit starts with an insert.
std::string HeaderEntry(const std::string& file, const TSourceFacts& facts) {
  const double first_dts = facts.Packets.empty() ? 0 : facts.Packets.front().Dts;
  return ConcatListLine(file) + "\noutpoint " + SecondsToText(facts.StartTime + first_dts - 1) +
         "\nduration " + SecondsToText(0) + "\n";
}

std::string InsertEntry(const std::string& path, const TPlanStretch& stretch) {
  return ConcatListLine(path) + "\nduration " + SecondsToText(stretch.Slot) + "\n";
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

std::string OnlyCopiedFile(const TAssemblyOutputPlan& plan) {
  std::string file;
  for (const TPlanStretch* stretch : plan.Stretches()) {
    if (stretch->Kind != TStretchKind::Copy) continue;
    if (!file.empty() && stretch->File != file) return {};
    file = stretch->File;
  }
  return file;
}

TSingleRunPlan PlanSingleRun(const TAssemblyOutputPlan& plan, const TSourceFactsMap& sources,
                             bool profile_active, const TInsertJoin& inserts) {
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
  // One decoder set-up for the whole stream: the pieces of several files would each need
  // their own stream parameters.
  const std::string file = OnlyCopiedFile(plan);
  if (file.empty()) {
    const bool copies = std::any_of(stretches.begin(), stretches.end(), [](const TPlanStretch* s) {
      return s->Kind == TStretchKind::Copy;
    });
    result.Why = copies ? "кусков из разных файлов несколько" : "копируемых кусков нет";
    return result;
  }
  auto found = sources.find(file);
  const TSourceFacts* facts = found == sources.end() ? nullptr : &found->second;
  std::string text;
  result.Target = inserts.Target;
  for (const TPlanStretch* stretch : stretches) {
    if (stretch->Kind == TStretchKind::Insert) {
      if (!inserts.Possible) {
        result.Why = inserts.Why;
        return result;
      }
      const TJoinInsert insert{stretch->File, std::max<int64_t>(1, stretch->FrameCount),
                               JoinInsertPath(stretch->File, stretch->FrameCount, inserts.Target)};
      if (std::find(result.Inserts.begin(), result.Inserts.end(), insert) == result.Inserts.end())
        result.Inserts.push_back(insert);
      if (text.empty() && facts) text = HeaderEntry(file, *facts);
      text += InsertEntry(insert.Path, *stretch);
      continue;
    }
    result.Why = StretchRefusal(*stretch, facts);
    if (!result.Why.empty()) return result;
    text += ListEntry(*stretch, *facts);
  }
  result.Allowed = true;
  result.ListText = text;
  return result;
}
