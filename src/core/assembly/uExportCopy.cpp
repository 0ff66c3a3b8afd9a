// TExportThread: one stream-copied stretch of a source file, made to end exactly at the edit's
// cut (see uExportEnds for why a plain "-to" runs long with B-frames).
#include <algorithm>
#include <cmath>
#include <map>

#include "assembly/uExport.h"
#include "assembly/uExportArgs.h"
#include "assembly/uExportEnds.h"
#include "media/uKeyframeIndex.h"
#include "base/uAppTypes.h"
#include "tools/uFfmpegCmd.h"

namespace {

constexpr double kEps = kTimeEps;

TPacketTimes ParsePackets(const std::vector<std::string>& lines) {
  TPacketTimes packets;
  for (const std::string& line : lines) {
    TPacketTime packet;
    if (ParsePacketTimeLine(line, packet)) packets.push_back(packet);
  }
  return packets;
}

}  // namespace

bool TExportThread::Keyframes(const std::string& file, TKeyframeIndex& index,
                              std::string& error) {
  // Built afresh for this export (never from the project's cache), once per file.
  auto it = keyframes_.find(file);
  if (it == keyframes_.end()) {
    TKeyframeState state;
    state.Ok = BuildKeyframeIndex(file, state.Index, state.Error);
    it = keyframes_.emplace(file, state).first;
  }
  index = it->second.Index;
  error = it->second.Error;
  return it->second.Ok;
}

TCopyPlan TExportThread::PlanCopy(const TFlatSegment& segment) {
  TCopyPlan plan;
  TKeyframeIndex index;
  plan.HaveIndex = Keyframes(segment.File, index, plan.IndexError);
  const double in = segment.SourceIn;
  const double end = in + segment.Duration;
  plan.Start = plan.HaveIndex ? NearestKeyframe(index, in) : in;
  plan.End = plan.Start + segment.Duration;
  // A precise start that already lies on a keyframe (or in a file of keyframes only) is
  // copied: the copy is exact there and nothing needs re-encoding.
  if (segment.PreciseStart && plan.HaveIndex && std::fabs(plan.Start - in) > kEps) {
    plan.PreciseHead = true;
    double next = 0;
    for (double time : index.Times)
      if (time > in + kEps) {
        next = time;
        break;
      }
    plan.HeadEnd = (next <= 0 || next >= end) ? end : next;
    // The head holds the frames up to the keyframe, a whole number of them, so the copied
    // rest starts on the frame grid of the edit.
    plan.HeadSlot = std::min(RoundToFrames(plan.HeadEnd - in, master_.fps_num, master_.fps_den),
                             segment.Duration);
    if (plan.HeadEnd >= end) plan.HeadSlot = segment.Duration;
    plan.Start = plan.HeadEnd;
    plan.End = plan.HeadEnd + (segment.Duration - plan.HeadSlot);
  }
  return plan;
}

TPicturePulls TExportThread::PicturePulls() {
  // Timeline positions are the edit's own (video_), as the sound segments' are.
  TPicturePulls pulls;
  double at = 0;
  for (size_t i = 0; i < pieces_.size(); ++i) {
    const TFlatSegment& segment = pieces_[i];
    const double start = at;
    at += video_[i].Duration;
    if (segment.Kind != fsClip || !segment.Layers.empty() || segment.NeedsRender ||
        segment.Duration <= 0)
      continue;
    const TCopyPlan plan = PlanCopy(segment);
    if (plan.PreciseHead || std::fabs(plan.Start - segment.SourceIn) <= kEps) continue;
    TPicturePull pull;
    pull.Segment = static_cast<int>(i);
    pull.File = segment.File;
    pull.Start = start;
    pull.End = at;
    pull.Offset = segment.SourceIn - start;
    pull.Shift = plan.Start - segment.SourceIn;
    pulls.push_back(pull);
  }
  return pulls;
}

void TExportThread::SurveyCopyEnds() {
  std::map<std::string, std::vector<double>> ends;
  for (const TFlatSegment& segment : pieces_) {
    if (segment.Kind != fsClip || !segment.Layers.empty() || segment.NeedsRender ||
        segment.Duration <= 0)
      continue;
    const TCopyPlan plan = PlanCopy(segment);
    if (plan.PreciseHead && plan.End <= plan.Start + kEps) continue;
    ends[segment.File].push_back(plan.End);
  }
  // One listing per file for all its cuts: a process start costs about as much as a cut.
  for (const auto& [file, file_ends] : ends) {
    if (CancelRequested()) return;
    std::vector<std::string> lines;
    std::string error;
    if (!RunFfprobe(PacketSurveyArgs(file, EndWindows(file_ends)), lines, error)) continue;
    const TPacketTimes packets = MergeSurvey(ParsePackets(lines));
    for (double end : file_ends) {
      const TCopyEnd found = FindCopyEnd(WindowForEnd(packets, end), end);
      if (found.Found) copy_ends_[{file, end}] = found;
    }
  }
}

bool TExportThread::LocateCopyEnd(const std::string& file, double end, TCopyEnd& result) {
  auto known = copy_ends_.find({file, end});
  if (known != copy_ends_.end()) {
    result = known->second;
    return true;
  }
  result = TCopyEnd{};
  double from = end - 0.001;
  // A container that stores no decode times (Matroska) leaves them out for the first packets
  // after a seek; when the boundary falls there, read again from the keyframe before.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::vector<std::string> lines;
    std::string error;
    if (!RunFfprobe(PacketSurveyArgs(file, {{from, end + 1.5}}), lines, error)) {
      if (CancelRequested()) return FailCancelled();
      Log("ffprobe: " + error);
      return true;
    }
    TPacketTimes packets;
    for (const TPacketTime& packet : ParsePackets(lines))
      if (!packets.empty() || packet.Key) packets.push_back(packet);  // from a keyframe on
    if (packets.empty()) return true;
    result = FindCopyEnd(packets, end);
    if (result.Found || packets.front().Pts <= 0) return true;
    from = packets.front().Pts - 0.001;
  }
  return true;
}

bool TExportThread::CopyStretch(int index, const TFlatSegment& segment, double start,
                                double end, double requested, const std::string& suffix) {
  TCopyEnd copy_end;
  if (!LocateCopyEnd(segment.File, end, copy_end)) return false;
  if (!copy_end.Found) {
    Log(InvariantFormat("Кусок %d: пакеты у конца прочитать не удалось, режу по времени — "
                        "кусок может оказаться на пару кадров длиннее.",
                        index + 1));
    copy_end.DtsLimit = end;
    copy_end.ShowEnd = end;
    copy_end.Exact = true;
  }
  const std::string path = PiecePath(index, suffix);
  TArgs args = VideoOnly(
      CutCopyArgs(segment.File, path, start, copy_end.DtsLimit, container_.Format, 1, ""));
  const double shown = copy_end.ShowEnd - start;
  if (!RunFfmpeg("Вырезание куска " + std::to_string(index + 1), args, shown, 1, &last_frames_))
    return false;
  if (copy_end.Exact) {
    AddPart(index, segment.File, requested, start, end - start, end - start, path, false);
    return true;
  }
  if (!segment.PreciseEnd) {
    // A snap cut: nothing is re-encoded; the last copied frame stays on screen until the next
    // piece, which still starts exactly where the edit puts it.
    Log(InvariantFormat("Кусок %d: копия кончается на %s вместо %s (дальше кадры, которые "
                        "ссылаются на кадры после реза), последний кадр стоит ещё %s с",
                        index + 1, SecondsToText(copy_end.ShowEnd).c_str(),
                        SecondsToText(end).c_str(), SecondsToText(end - copy_end.ShowEnd).c_str()));
    AddPart(index, segment.File, requested, start, shown, end - start, path, false);
    return true;
  }
  AddPart(index, segment.File, requested, start, shown, shown, path, false);
  return MakePreciseTail(index, segment, copy_end.ShowEnd, end);
}

bool TExportThread::MakePreciseTail(int index, const TFlatSegment& segment, double from,
                                    double end) {
  Log(InvariantFormat("Кусок %d: точный конец, перекодирую %s..%s (%s с)", index + 1,
                      SecondsToText(from).c_str(), SecondsToText(end).c_str(),
                      SecondsToText(end - from).c_str()));
  const std::string path = PiecePath(index, "t");
  TArgs args = VideoOnly(CutEncodeArgs(segment.File, path, from, end, master_.fps_num,
                                       master_.fps_den, master_.video_codec, master_.pix_fmt, "",
                                       0, 0, container_.Format));
  if (!RunFfmpeg("Перекодирование конца куска " + std::to_string(index + 1), args, end - from, 1,
                 &last_frames_))
    return false;
  AddPart(index, segment.File, from, from, end - from, end - from, path, true);
  return true;
}
