// The render plan: the export's piece decisions worked out ahead of the assembly, and the
// thread that gathers the source facts they rest on.
#include "assembly/uRenderPlan.h"

#include <algorithm>
#include <cmath>

#include "assembly/uExportArgs.h"
#include "media/uKeyframeIndex.h"
#include "model/uAppTypes.h"
#include "tools/uFfmpegCmd.h"
#include "tools/uProcRunner.h"

namespace {

constexpr double kEps = 0.0005;

bool IsBlackInsert(const std::string& file) {
  return ExtractFileName(file).rfind("black_", 0) == 0;
}

// Two clips seen at once are a transition; one clip changing its level a fade; otherwise the
// layers show a clip semi-transparent.
TStretchReason LayerReason(const TSegmentLayers& layers) {
  int clips = 0;
  bool changing = false;
  for (const TSegmentLayer& layer : layers) {
    if (!IsBlackInsert(layer.File)) ++clips;
    if (std::fabs(layer.From - layer.To) > 0.001) changing = true;
  }
  if (clips >= 2) return TStretchReason::Overlap;
  return changing ? TStretchReason::Fade : TStretchReason::Opacity;
}

// The copy decision of one segment, as the export's PlanCopy makes it.
struct TCopyChoice {
  bool PreciseHead = false;
  double HeadSlot = 0;
  double Start = 0;
  double End = 0;
};

TCopyChoice ChooseCopy(const TFlatSegment& piece, bool have_index, const TKeyframeIndex& index,
                       const TMediaInfo& master) {
  TCopyChoice choice;
  const double in = piece.SourceIn;
  const double end = in + piece.Duration;
  choice.Start = have_index ? NearestKeyframe(index, in) : in;
  choice.End = choice.Start + piece.Duration;
  if (piece.PreciseStart && have_index && std::fabs(choice.Start - in) > kEps) {
    choice.PreciseHead = true;
    double next = 0;
    for (double time : index.Times)
      if (time > in + kEps) {
        next = time;
        break;
      }
    const double head_end = (next <= 0 || next >= end) ? end : next;
    choice.HeadSlot =
        std::min(RoundToFrames(head_end - in, master.fps_num, master.fps_den), piece.Duration);
    if (head_end >= end) choice.HeadSlot = piece.Duration;
    choice.Start = head_end;
    choice.End = head_end + (piece.Duration - choice.HeadSlot);
  }
  return choice;
}

class TPlanBuilder {
 public:
  TPlanBuilder(const TMediaInfo& master, const TPlanFacts& facts, TPlanNeeds* needs)
      : master_(master), facts_(facts), needs_(needs) {}

  void Segment(int i, const TFlatSegment& seg, const TFlatSegment& piece, double start, double end,
               bool last) {
    if (piece.Kind == fsPicture || piece.Kind == fsGap) {
      Add(i, start, end, TStretchKind::Insert,
          piece.Kind == fsGap ? TStretchReason::Gap : TStretchReason::Still, piece.File, 0);
    } else if (!piece.Layers.empty()) {
      Add(i, start, end, TStretchKind::Encode, LayerReason(piece.Layers), piece.File,
          piece.SourceIn);
    } else if (piece.NeedsRender) {
      Add(i, start, end, TStretchKind::Encode, TStretchReason::Mismatch, piece.File,
          piece.SourceIn);
    } else {
      Copy(i, seg, piece, start, end, last);
    }
  }

  TRenderPlan plan;

 private:
  void Add(int i, double start, double end, TStretchKind kind, TStretchReason reason,
           const std::string& file, double source_start) {
    plan.Stretches.push_back({i, start, end, kind, reason, file, source_start});
    if (kind == TStretchKind::Encode) plan.EncodedSeconds += end - start;
  }

  bool Index(const std::string& file, TKeyframeIndex& index) {
    bool ok = false;
    if (facts_.Keyframes(file, ok, index)) return ok;
    plan.Complete = false;
    if (needs_) needs_->KeyframeFiles.insert(file);
    return false;
  }

  // Unknown ends count as exact until they are found.
  TCopyEnd End(const std::string& file, double end) {
    TCopyEnd found;
    if (facts_.CopyEnd(file, end, found)) return found;
    plan.Complete = false;
    if (needs_) needs_->Ends[file].push_back(end);
    found.Found = false;
    return found;
  }

  void Copy(int i, const TFlatSegment& seg, const TFlatSegment& piece, double start, double end,
            bool last) {
    TKeyframeIndex index;
    const bool have_index = Index(piece.File, index);
    const TCopyChoice choice = ChooseCopy(piece, have_index, index, master_);
    const double in = piece.SourceIn;
    bool precise_end = piece.PreciseEnd;
    TCopyEnd copy_end;
    const bool copies = !choice.PreciseHead || choice.End > choice.Start + kEps;
    if (copies) copy_end = End(piece.File, choice.End);
    // The export makes the edit's very last end exact like a precise one.
    if (last && copies && copy_end.Found && !copy_end.Exact) precise_end = true;
    double copy_from = start;
    TStretchReason reason = TStretchReason::None;
    if (choice.PreciseHead) {
      copy_from = std::min(end, start + choice.HeadSlot);
      Add(i, start, copy_from, TStretchKind::Encode, TStretchReason::PreciseEdge, piece.File, in);
      if (!copies) return;
    } else if (std::fabs(choice.Start - in) > kEps) {
      reason = TStretchReason::PulledStart;
      TPicturePull pull;
      pull.Segment = i;
      pull.File = piece.File;
      pull.Start = start;
      pull.End = end;
      pull.Offset = seg.SourceIn - start;
      pull.Shift = choice.Start - seg.SourceIn;
      plan.Pulls.push_back(pull);
    }
    if (!copy_end.Found || copy_end.Exact) {
      Add(i, copy_from, end, TStretchKind::Copy, reason, piece.File, choice.Start);
      return;
    }
    if (!precise_end) {
      if (reason == TStretchReason::None) reason = TStretchReason::HeldEnd;
      Add(i, copy_from, end, TStretchKind::Copy, reason, piece.File, choice.Start);
      return;
    }
    const double tail = std::clamp(choice.End - copy_end.ShowEnd, 0.0, end - copy_from);
    Add(i, copy_from, end - tail, TStretchKind::Copy, reason, piece.File, choice.Start);
    Add(i, end - tail, end, TStretchKind::Encode, TStretchReason::InexactEnd, piece.File,
        copy_end.ShowEnd);
  }

  const TMediaInfo& master_;
  const TPlanFacts& facts_;
  TPlanNeeds* needs_;
};

TPacketTimes ParsePackets(const std::vector<std::string>& lines) {
  TPacketTimes packets;
  for (const std::string& line : lines) {
    TPacketTime packet;
    if (ParsePacketTimeLine(line, packet)) packets.push_back(packet);
  }
  return packets;
}

}  // namespace

std::string StretchReasonText(TStretchReason reason) {
  switch (reason) {
    case TStretchReason::None:
      return "копируется без перекодирования";
    case TStretchReason::PreciseEdge:
      return "точный рез: кадры до ближайшего опорного кодируются заново";
    case TStretchReason::Mismatch:
      return "файл не совпадает с параметрами проекта или кадр изменён: кодируется заново";
    case TStretchReason::Gap:
      return "пустое место: чёрная вставка";
    case TStretchReason::Still:
      return "картинка: готовая вставка";
    case TStretchReason::Overlap:
      return "наложение клипов (переход): кодируется заново";
    case TStretchReason::Opacity:
      return "прозрачность: кодируется заново";
    case TStretchReason::Fade:
      return "затемнение: кодируется заново";
    case TStretchReason::PulledStart:
      return "начало притянуто к опорному кадру: копия начнётся чуть раньше или позже реза";
    case TStretchReason::InexactEnd:
      return "конец копии не попадает в рез: последние кадры кодируются заново";
    case TStretchReason::HeldEnd:
      return "копия кончается на несколько кадров раньше реза: последний кадр стоит";
  }
  return "";
}

bool TPlanFacts::Keyframes(const std::string& file, bool& ok, TKeyframeIndex& index) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto found = keyframes_.find(file);
  if (found == keyframes_.end()) return false;
  ok = found->second.first;
  index = found->second.second;
  return true;
}

void TPlanFacts::SetKeyframes(const std::string& file, bool ok, const TKeyframeIndex& index) {
  std::lock_guard<std::mutex> guard(lock_);
  keyframes_[file] = {ok, index};
}

bool TPlanFacts::CopyEnd(const std::string& file, double end, TCopyEnd& result) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto found = ends_.find({file, end});
  if (found == ends_.end()) return false;
  result = found->second;
  return true;
}

void TPlanFacts::SetCopyEnd(const std::string& file, double end, const TCopyEnd& result) {
  std::lock_guard<std::mutex> guard(lock_);
  ends_[{file, end}] = result;
}

void TPlanFacts::Clear() {
  std::lock_guard<std::mutex> guard(lock_);
  keyframes_.clear();
  ends_.clear();
}

TRenderPlan BuildRenderPlan(const TFlatSegmentArray& video, const TMediaInfo& master,
                            const TPlanFacts& facts, TPlanNeeds* needs) {
  TPlanBuilder builder(master, facts, needs);
  builder.plan.Complete = true;
  const std::vector<double> slots = FrameSlots(video, master.fps_num, master.fps_den);
  int last = static_cast<int>(video.size()) - 1;
  while (last >= 0 && slots[last] <= 0) --last;
  double at = 0;
  for (int i = 0; i < static_cast<int>(video.size()); ++i) {
    const double start = at;
    at += video[i].Duration;
    if (slots[i] <= 0) continue;  // shorter than half a frame: no piece of its own
    TFlatSegment piece = video[i];
    piece.Duration = slots[i];
    builder.Segment(i, video[i], piece, start, at, i == last);
  }
  builder.plan.TotalSeconds = at;
  return builder.plan;
}

TFlatSegmentArray PreviewPicture(const TFlatSegmentArray& video, const TRenderPlan& plan) {
  TFlatSegmentArray picture = video;
  for (const TPicturePull& pull : plan.Pulls)
    if (pull.Segment >= 0 && pull.Segment < static_cast<int>(picture.size()))
      picture[pull.Segment].SourceIn += pull.Shift;
  return picture;
}

TFlatSegmentArray PreviewSound(const TFlatSegmentArray& sound, const TRenderPlan& plan) {
  if (plan.Pulls.empty()) return sound;
  TPicturePulls pulls = plan.Pulls;
  return FollowPictureShifts(sound, pulls);
}

TRenderPlanThread::TRenderPlanThread(std::shared_ptr<TPlanFacts> facts, TPlanNeeds needs)
    : facts_(std::move(facts)), needs_(std::move(needs)) {}

void TRenderPlanThread::Execute() {
  for (const std::string& file : needs_.KeyframeFiles) {
    if (Terminated()) return;
    TKeyframeIndex index;
    std::string error;
    const bool ok = BuildKeyframeIndex(file, index, error);
    facts_->SetKeyframes(file, ok, index);
  }
  for (const auto& [file, ends] : needs_.Ends) {
    if (Terminated()) return;
    FindEnds(file, ends);
  }
}

// One listing per file for all its ends, as the export reads them; an end the listing cannot
// settle is read again from just before it.
void TRenderPlanThread::FindEnds(const std::string& file, const std::vector<double>& ends) {
  auto list = [this, &file](const std::vector<TTimeRange>& ranges, TPacketTimes& packets) {
    std::vector<std::string> lines;
    TProcResult result = RunProcess(
        FfprobePath(), PacketSurveyArgs(file, ranges),
        [&lines](const std::string& line) { lines.push_back(line); }, {},
        [this] { return Terminated(); });
    packets = ParsePackets(lines);
    return result.Started && !result.Cancelled && result.ExitCode == 0;
  };
  TPacketTimes packets;
  const bool listed = list(EndWindows(ends), packets);
  if (Terminated()) return;
  packets = MergeSurvey(packets);
  for (double end : ends) {
    TCopyEnd found = listed ? FindCopyEnd(WindowForEnd(packets, end), end) : TCopyEnd{};
    if (!found.Found) {
      TPacketTimes near;
      if (list({{end - 0.001, end + 1.5}}, near)) {
        TPacketTimes from_key;
        for (const TPacketTime& packet : near)
          if (!from_key.empty() || packet.Key) from_key.push_back(packet);
        if (!from_key.empty()) found = FindCopyEnd(from_key, end);
      }
    }
    // An end that cannot be settled is cut by time, as the export does.
    if (!found.Found) {
      found.Exact = true;
      found.ShowEnd = end;
      found.DtsLimit = end;
    }
    found.Found = true;
    facts_->SetCopyEnd(file, end, found);
  }
}
