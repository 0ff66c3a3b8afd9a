#include "assembly/uConcatPlan.h"

#include <algorithm>

#include "assembly/uJoinInsert.h"
#include "assembly/uSourceFacts.h"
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
  // The in point is both where the demuxer seeks and where the entry's times start.
  if (!SeekFindsKeyframe(*facts, stretch.FirstPacket, stretch.SourceStart))
    return "поиск по времени показа не находит опорный кадр куска";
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

// Why an insert or an encoded stretch cannot enter the list in joinable form, or empty.
std::string JoinRefusal(const TPlanStretch& stretch, bool last, const std::string& file,
                        const TSourceFacts* facts, const TJoinableForm& join) {
  if (!join.Possible) return join.Why;
  if (!facts || !facts->Ok) return "пакеты источника не перечислены";
  // x264 delays the decode times by its reorder depth only when it has more frames than that;
  // the decode times of a shorter piece would step back where the next one starts.
  if (!last && stretch.FrameCount <= join.Target.reorder_depth)
    return "перекодируемый кусок короче задержки декодирования источника";
  if (stretch.Kind != TStretchKind::Encode) return {};
  if (stretch.File != file) return "кусков из разных файлов несколько";
  // x264 would have to code fields the way the source does.
  if (!facts->FieldOrder.empty() && facts->FieldOrder != "progressive" &&
      facts->FieldOrder != "unknown")
    return "источник чересстрочный, а часть кусков кодируется заново";
  return {};
}

std::string PieceEntry(const std::string& path, const TPlanStretch& stretch) {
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
                             bool profile_active, const TJoinableForm& join) {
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
  result.Target = join.Target;
  for (size_t s = 0; s < plan.Segments.size(); ++s)
    for (size_t j = 0; j < plan.Segments[s].Stretches.size(); ++j) {
      const TPlanStretch& stretch = plan.Segments[s].Stretches[j];
      const bool joined =
          stretch.Kind == TStretchKind::Insert || stretch.Kind == TStretchKind::Encode;
      if (joined) {
        result.Why = JoinRefusal(stretch, &stretch == stretches.back(), file, facts, join);
        if (!result.Why.empty()) return result;
        // The joined stream takes its header from the first file of the list.
        if (text.empty()) text = HeaderEntry(file, *facts);
      }
      if (stretch.Kind == TStretchKind::Insert) {
        const int64_t frames = std::max<int64_t>(1, stretch.FrameCount);
        const TJoinInsert insert{stretch.File, frames,
                                 JoinInsertPath(stretch.File, frames, join.Target)};
        if (std::find(result.Inserts.begin(), result.Inserts.end(), insert) == result.Inserts.end())
          result.Inserts.push_back(insert);
        text += PieceEntry(insert.Path, stretch);
      } else if (stretch.Kind == TStretchKind::Encode) {
        const TJoinStretch encoded{
            static_cast<int>(s), static_cast<int>(j),
            join.PieceFolder + InvariantFormat("join_%.3d_%c.mp4", plan.Segments[s].Segment,
                                               static_cast<char>('a' + j))};
        result.Encoded.push_back(encoded);
        text += PieceEntry(encoded.Path, stretch);
      } else {
        result.Why = StretchRefusal(stretch, facts);
        if (!result.Why.empty()) return result;
        // ffmpeg cannot open a list that yields a single packet: nothing to learn the stream's
        // timing from.
        if (stretches.size() == 1 && stretch.FirstPacket == stretch.LastPacket)
          result.ListRefusal = "в ролике один кадр";
        text += ListEntry(stretch, *facts);
      }
    }
  result.Allowed = true;
  result.ListText = text;
  return result;
}
