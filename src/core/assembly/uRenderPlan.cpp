// The render plan: the assembly plan placed on the timeline with the user's reasons, the
// preview's pulled starts, and the thread that lists the sources.
#include "assembly/uRenderPlan.h"

#include <algorithm>
#include <cmath>

#include "assembly/uRecoveryPoints.h"
#include "assembly/uSourceFacts.h"
#include "base/uAppTypes.h"
#include "platform/uPaths.h"
#include "tools/uFfmpegCmd.h"
#include "tools/uProcRunner.h"

namespace {

// Calling rfind with position 0 tests the prefix alone, so "black_2.png" matches and
// "my_black_2.png" does not.
bool IsBlackInsert(const std::string& file) {
  return ExtractFileName(file).rfind("black_", 0) == 0;
}

// Two clips seen at once are a transition; one clip changing its level a fade; otherwise the
// layers show a clip semi-transparent.
TStretchReason BlendReason(const TSegmentLayers& layers) {
  // Black inserts are left out of the clip count, so a clip fading over black counts as one clip
  // and is not taken for a transition. The level check covers every layer, the black ones
  // included.
  int clips = 0;
  bool changing = false;
  for (const TSegmentLayer& layer : layers) {
    if (!IsBlackInsert(layer.File)) ++clips;
    if (std::fabs(layer.From - layer.To) > 0.001) changing = true;
  }
  // The clip count decides first: two clips are an overlap even while their levels change. With
  // one clip, 0 to 1 gives a fade and a steady 0.5 to 0.5 gives opacity.
  if (clips >= 2) return TStretchReason::Overlap;
  return changing ? TStretchReason::Fade : TStretchReason::Opacity;
}

// Most plan reasons map straight to one shown reason. Insert and Blend need the flat segment too,
// because the stretch alone does not tell a gap from a still or a transition from a fade.
TStretchReason ReasonFor(const TPlanStretch& stretch, const TFlatSegment& segment) {
  switch (stretch.Reason) {
    case TPlanReason::CopyExact:
      return TStretchReason::Copy;
    case TPlanReason::CopyPulledStart:
      return TStretchReason::PulledStart;
    case TPlanReason::CopyNoPackets:
      return TStretchReason::CopyByTime;
    case TPlanReason::PreciseStart:
    case TPlanReason::HiddenKeyStart:
      return TStretchReason::PreciseEdge;
    case TPlanReason::PreciseEnd:
    case TPlanReason::SnapEndTail:
      return TStretchReason::InexactEnd;
    case TPlanReason::OpenGopStart:
      return TStretchReason::OpenGop;
    case TPlanReason::OpenGopHead:
      return TStretchReason::OpenGopHead;
    case TPlanReason::Insert:
      return segment.Kind == fsGap ? TStretchReason::Gap : TStretchReason::Still;
    case TPlanReason::Blend:
      return BlendReason(segment.Layers);
    case TPlanReason::Mismatch:
      return TStretchReason::Mismatch;
  }
  return TStretchReason::Copy;
}

}  // namespace

std::string StretchReasonText(TStretchReason reason) {
  switch (reason) {
    case TStretchReason::Copy:
      return "копируется без перекодирования";
    case TStretchReason::PulledStart:
      return "начало притянуто к ближайшему опорному кадру: копия начнётся чуть раньше или "
             "позже реза, звук сдвинут вместе с ней";
    case TStretchReason::CopyByTime:
      return "пакеты файла прочитать не удалось: копируется по времени";
    case TStretchReason::PreciseEdge:
      return "точный рез: кадры до ближайшего опорного кодируются заново";
    case TStretchReason::OpenGop:
      return "опорный кадр открытой группы: его ведущие кадры показываются до реза и не копируются";
    case TStretchReason::OpenGopHead:
      return "открытая группа H.264: копия с этого опорного кадра декодировалась бы с ошибками, "
             "кадры до следующего подходящего кодируются заново";
    case TStretchReason::InexactEnd:
      return "конец копии не попадает в рез: последние кадры кодируются заново";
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
  }
  return "";
}

bool TPlanFacts::Has(const std::string& file) const {
  std::lock_guard<std::mutex> guard(lock_);
  return sources_.count(file) != 0;
}

// The listing and its clock are stored under one lock, so a reader that found a file in Sources()
// also finds it in a later Clocks().
void TPlanFacts::Set(const std::string& file, const TSourceFacts& facts) {
  std::lock_guard<std::mutex> guard(lock_);
  sources_[file] = facts;
  clocks_[file] = ClockOf(facts);
}

// The copy is made while the lock is held; a returned reference would be read while the gatherer
// thread writes the map.
TSourceFactsMap TPlanFacts::Sources() const {
  std::lock_guard<std::mutex> guard(lock_);
  return sources_;
}

TSourceClocks TPlanFacts::Clocks() const {
  std::lock_guard<std::mutex> guard(lock_);
  return clocks_;
}

TRenderPlan BuildRenderPlan(const TFlatSegmentArray& video, const TMediaInfo& master,
                            const TPlanFacts& facts, TPlanNeeds* needs) {
  TRenderPlan plan;
  plan.Complete = true;
  // One snapshot serves both the completeness check and the plan, so a listing that arrives
  // meanwhile cannot make Complete disagree with the stretches.
  TSourceFactsMap sources = facts.Sources();
  for (const auto& [file, until] : SourceSpansNeeded(video)) {
    (void)until;
    // Presence alone counts: a file whose listing failed is also in the map, so it is not
    // requested again.
    if (sources.count(file)) continue;
    plan.Complete = false;
    // Names are appended and needs is not cleared first, so the caller should pass an empty one.
    if (needs) needs->Files.push_back(file);
  }
  const TAssemblyOutputPlan output =
      PlanAssemblyOutput(video, master.fps_num, master.fps_den, sources);
  for (const TPlanSegment& segment : output.Segments) {
    // The plan's segment number indexes video directly, which holds because the plan was made from
    // this same array.
    const TFlatSegment& flat = video[segment.Segment];
    for (const TPlanStretch& stretch : segment.Stretches) {
      TRenderStretch placed;
      placed.Segment = segment.Segment;
      placed.Start = stretch.TimelineStart;
      placed.End = stretch.TimelineStart + stretch.Slot;
      placed.Kind = stretch.Kind;
      placed.PlanReason = stretch.Reason;
      placed.Reason = ReasonFor(stretch, flat);
      placed.File = stretch.File;
      placed.SourceStart = stretch.SourceStart;
      plan.Stretches.push_back(placed);
    }
  }
  plan.EncodedSeconds = output.EncodedLength;
  plan.TotalSeconds = output.Length;
  plan.Pulls = output.Pulls;
  return plan;
}

TFlatSegmentArray PreviewPicture(const TFlatSegmentArray& video, const TRenderPlan& plan) {
  TFlatSegmentArray picture = video;
  // Pulls refer to segments by index, so video must be the array the plan was built from; the
  // range check only skips indexes beyond it. Shift is added with its sign: SourceIn 10.00 with
  // Shift -0.04 plays from 9.96.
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
  for (const std::string& file : needs_.Files) {
    // Stopping between files keeps the listings already stored.
    if (Terminated()) return;
    TSourceFacts facts;
    TPacketFraming framing;
    const TProbeRun probe = [this](const TArgs& args, std::string& answer) {
      const TProcResult run = RunProcess(
          FfprobePath(), args, [&answer](const std::string& line) { answer += line + "\n"; }, {},
          [this] { return Terminated(); });
      return ProcessFailureText(run, "ffprobe").empty();
    };
    if (ListSourceFromHeader(file, probe, facts, framing)) {
      // The recovery points must be marked before Set, which stores a copy: later changes to the
      // local facts would not reach it.
      MarkRecoveryPoints(file, facts);
      facts_->Set(file, facts);
      continue;
    }
    // The header attempt may have failed because the thread was being stopped; this avoids
    // starting another ffprobe then.
    if (Terminated()) return;
    std::string json;
    TProcResult result = RunProcess(
        FfprobePath(), SourceListingArgs(file, 0),
        [&json](const std::string& line) { json += line + "\n"; }, {},
        [this] { return Terminated(); });
    // A cancelled run leaves before Set. Stored as a failure, it would count as listed and later
    // plans would not ask for the file again.
    if (result.Cancelled || Terminated()) return;
    facts.Error = ProcessFailureText(result, "ffprobe");
    if (!facts.Error.empty()) {
      facts.Ok = false;
    } else {
      ParseSourceListing(json, 0, facts);
      MarkRecoveryPoints(file, facts);
    }
    // Failures are stored too, with their Error text, so that a rebuild does not request the same
    // unreadable file over and over.
    facts_->Set(file, facts);
  }
}
