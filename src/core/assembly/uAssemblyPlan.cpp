#include "assembly/uAssemblyPlan.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "assembly/uSourceFacts.h"
#include "base/uAppTypes.h"

namespace {

constexpr double kEps = kTimeEps;
// How far past a cut the listing must reach: more than any reorder delay or leading picture.
constexpr double kListingMargin = 2.0;

struct TPlanContext {
  int FpsNum = 0;
  int FpsDen = 0;
  double Frame() const { return FpsNum > 0 && FpsDen > 0 ? double(FpsDen) / FpsNum : 0.04; }
  int64_t FramesIn(double seconds) const {
    return std::max<int64_t>(0, std::llround(seconds / Frame()));
  }
};

// The cut a stream copy from one keyframe can make towards a wanted end.
struct TCopyCut {
  int64_t Last = -1;          // last packet taken, decode order
  bool Exact = false;         // every frame shown before the end is taken
  double ShowEnd = 0;         // the first presentation time not taken
  double DtsLimit = 0;        // between the decode times of the last packet taken and the next
  std::vector<double> Shown;  // presentation times taken, ascending
};

int64_t Count(const TSourcePackets& packets) { return static_cast<int64_t>(packets.size()); }

// The keyframe nearest t (the earlier one on a tie), or -1.
int64_t NearestKeyframe(const TSourcePackets& packets, double t) {
  int64_t best = -1;
  for (int64_t i = 0; i < Count(packets); ++i) {
    if (!packets[i].Key) continue;
    const double d = std::fabs(packets[i].Pts - t);
    if (best < 0 || d < std::fabs(packets[best].Pts - t) - 1e-9 ||
        (std::fabs(d - std::fabs(packets[best].Pts - t)) <= 1e-9 &&
         packets[i].Pts < packets[best].Pts))
      best = i;
  }
  return best;
}

// The packet shown at t in a file of keyframes only: the last one starting at or before t.
int64_t FrameAt(const TSourcePackets& packets, double t) {
  int64_t best = -1;
  for (int64_t i = 0; i < Count(packets); ++i)
    if (packets[i].Pts <= t + kEps && (best < 0 || packets[i].Pts > packets[best].Pts)) best = i;
  return best < 0 ? 0 : best;
}

// The first keyframe shown after t, or -1.
int64_t KeyframeAfter(const TSourcePackets& packets, double t) {
  int64_t best = -1;
  for (int64_t i = 0; i < Count(packets); ++i)
    if (packets[i].Key && packets[i].Pts > t + kEps &&
        (best < 0 || packets[i].Pts < packets[best].Pts))
      best = i;
  return best;
}

// The last keyframe shown at or before t, or -1.
int64_t KeyframeAtOrBefore(const TSourcePackets& packets, double t) {
  int64_t best = -1;
  for (int64_t i = 0; i < Count(packets); ++i)
    if (packets[i].Key && packets[i].Pts <= t + kEps &&
        (best < 0 || packets[i].Pts > packets[best].Pts))
      best = i;
  return best;
}

// The presentation time of the frame on screen at t: the last one shown at or before it (t
// itself before the first frame).
double FrameOnScreen(const TSourcePackets& packets, double t) {
  double shown = -std::numeric_limits<double>::infinity();
  for (const TSourcePacket& packet : packets)
    if (packet.Pts <= t + kEps && packet.Pts > shown) shown = packet.Pts;
  return std::isfinite(shown) ? shown : t;
}

// A stretch of a source's presentation times, [Start, End).
struct TSourceRange {
  double Start = 0;
  double End = 0;
};

// What one plain piece of the edit shows of its file.
struct TShownRange {
  size_t Segment = 0;
  TSourceRange Range;
};
using TShownRanges = std::vector<TShownRange>;

// Where the source's picture ends: after its last frame when the listing reaches the end,
// else the container's length; unbounded when neither is known.
double ShownEnd(const TSourceFacts& facts, double frame) {
  if (facts.ReachesEnd && !facts.Packets.empty()) {
    double end = 0;
    for (const TSourcePacket& packet : facts.Packets)
      end = std::max(end, packet.Pts + (packet.Duration > 0 ? packet.Duration : frame));
    return end;
  }
  return facts.Duration > 0 ? facts.Duration : std::numeric_limits<double>::infinity();
}

// Leading pictures of keyframe k: packets decoded after it (before the next keyframe) but shown
// before it.
std::vector<int64_t> LeadingPictures(const TSourcePackets& packets, int64_t k) {
  std::vector<int64_t> leading;
  for (int64_t i = k + 1; i < Count(packets) && !packets[i].Key; ++i)
    if (packets[i].Pts < packets[k].Pts - kEps) leading.push_back(i);
  return leading;
}

bool Contains(const std::vector<int64_t>& list, int64_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// From keyframe first (leaving out the packets in dropped), the longest run in decode order
// that ends at a clean boundary — every packet before it shown before every packet after it —
// and shows nothing at or after end.
TCopyCut CutTowards(const TSourcePackets& packets, int64_t first, double end,
                    const std::vector<int64_t>& dropped) {
  std::vector<int64_t> run;
  for (int64_t i = first; i < Count(packets); ++i) {
    if (Contains(dropped, i)) continue;
    run.push_back(i);
    if (packets[i].Pts > end + kListingMargin) break;
  }
  const size_t n = run.size();
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> suffix_min(n + 1, inf);
  for (size_t j = n; j-- > 0;) suffix_min[j] = std::min(suffix_min[j + 1], packets[run[j]].Pts);
  size_t best = 0;
  double prefix_max = -inf;
  for (size_t j = 1; j <= n; ++j) {
    prefix_max = std::max(prefix_max, packets[run[j - 1]].Pts);
    if (prefix_max >= end - kEps) break;
    if (prefix_max < suffix_min[j]) best = j;
  }
  TCopyCut cut;
  if (best == 0) return cut;
  cut.Last = run[best - 1];
  cut.Exact = suffix_min[best] >= end - kEps;
  cut.ShowEnd = cut.Exact ? end : suffix_min[best];
  const double last_dts = packets[cut.Last].Dts;
  cut.DtsLimit = best < n ? (last_dts + packets[run[best]].Dts) / 2 : last_dts + 1.0;
  for (size_t j = 0; j < best; ++j) cut.Shown.push_back(packets[run[j]].Pts);
  std::sort(cut.Shown.begin(), cut.Shown.end());
  return cut;
}

std::vector<TPlanFrame> GridFrames(double source_start, double timeline_start, int64_t count,
                                   double frame) {
  std::vector<TPlanFrame> frames;
  for (int64_t j = 0; j < count; ++j)
    frames.push_back({source_start + j * frame, timeline_start + j * frame});
  return frames;
}

TPlanStretch MakeEncoded(const TPlanContext& context, TStretchKind kind, TPlanReason reason,
                         const std::string& file, double source_start, double timeline_start,
                         double slot) {
  TPlanStretch stretch;
  stretch.Kind = kind;
  stretch.Reason = reason;
  stretch.File = file;
  stretch.RequestedStart = source_start;
  stretch.SourceStart = source_start;
  stretch.SourceEnd = source_start + slot;
  stretch.TimelineStart = timeline_start;
  stretch.Slot = slot;
  stretch.FrameCount = context.FramesIn(slot);
  stretch.Frames = GridFrames(source_start, timeline_start, stretch.FrameCount, context.Frame());
  return stretch;
}

// Everything about planning one plain copied segment.
class TCopyPlanner {
 public:
  // rounding: how far the segment's place in the edit moved to the frame grid (its first
  // frame shows the source that much later, as the timeline does at that place).
  TCopyPlanner(const TPlanContext& context, const TFlatSegment& segment, int index,
               const TSourceFacts* facts, const TShownRanges& shown_of_file, double rounding,
               TPlanSegment& result, std::vector<std::string>& notes)
      : context_(context),
        segment_(segment),
        index_(index),
        facts_(facts),
        rounding_(rounding),
        shown_of_file_(shown_of_file),
        result_(result),
        notes_(notes) {}

  void Plan();
  double PulledShift() const { return pulled_shift_; }

 private:
  void Note(const std::string& line) { notes_.push_back(line); }
  void PlanByTime();
  // The keyframe a snap start is pulled to, or -1 when no keyframe near it can be copied from.
  int64_t PullTarget(double in, double slot) const;
  // Whether copying slot seconds from keyframe k only adds picture that the source has and
  // that no other piece of the edit shows, and a decode may begin at k.
  bool PullFits(int64_t k, double in, double slot) const;
  // The first keyframe after t a copy may start at (DecodableFrom), or -1.
  int64_t CleanKeyframeAfter(double t) const;
  // Encodes from `in` up to the next keyframe a copy may start at (or the whole slot) and
  // copies the rest from there.
  void PlanPrecise(double in, double at, double slot,
                   TPlanReason reason = TPlanReason::PreciseStart);
  // Copies from keyframe k for slot seconds shown from `at`, with an encoded tail when the
  // copy cannot reach the end; requested: where the edit asked the copy to start.
  void CopyFrom(int64_t k, double at, double slot, double requested, TPlanReason reason);
  void Encode(TPlanReason reason, double source_start, double at, double slot) {
    TPlanStretch stretch =
        MakeEncoded(context_, TStretchKind::Encode, reason, segment_.File, source_start, at, slot);
    stretch.SeekTime = DecodeStart(source_start);
    if (facts_->VariableRate) FollowSourceTimes(stretch);
    result_.Stretches.push_back(stretch);
  }
  // A source without a frame grid is encoded frame for frame: the stretch holds the source
  // frames it spans, each at its own time.
  void FollowSourceTimes(TPlanStretch& stretch) const {
    std::vector<double> shown;
    for (const TSourcePacket& packet : facts_->Packets)
      if (packet.Pts >= stretch.SourceStart - kEps && packet.Pts < stretch.SourceEnd - kEps)
        shown.push_back(packet.Pts);
    std::sort(shown.begin(), shown.end());
    stretch.Frames.clear();
    for (double pts : shown)
      stretch.Frames.push_back({pts, stretch.TimelineStart + (pts - stretch.SourceStart)});
    stretch.FrameCount = static_cast<int64_t>(stretch.Frames.size());
  }
  // A length in whole frames of the master, or as it is for a source without a frame grid.
  double Rounded(double seconds) const {
    return facts_->VariableRate ? seconds
                                : RoundToFrames(seconds, context_.FpsNum, context_.FpsDen);
  }
  // Where decoding for an encoded stretch starts: the keyframe shown at or before it (a seek
  // to any other time lands on whatever packet the container's search finds). A keyframe the
  // edit list hides lies before the file's start: the seek to the stretch finds it itself.
  // A container searched by decode time may need an earlier aim (MPEG-PS: the keyframe's own
  // decode time), never a later one: decoding from a later keyframe would lose the stretch.
  double DecodeStart(double t) const {
    const TSourcePackets& packets = facts_->Packets;
    int64_t best = -1;
    for (int64_t i = 0; i < static_cast<int64_t>(packets.size()); ++i)
      if (packets[i].Key && !packets[i].Hidden && packets[i].Pts <= t + kEps &&
          (best < 0 || packets[i].Pts > packets[best].Pts))
        best = i;
    if (best < 0) return t;
    return std::min(packets[best].Pts, CopySeekTime(*facts_, best));
  }

  const TPlanContext& context_;
  const TFlatSegment& segment_;
  const int index_;
  const TSourceFacts* facts_;
  const double rounding_;
  // What the edit's pieces show of the segment's file, this segment's own among them.
  const TShownRanges& shown_of_file_;
  TPlanSegment& result_;
  std::vector<std::string>& notes_;
  double pulled_shift_ = 0;
};

void TCopyPlanner::PlanByTime() {
  TPlanStretch stretch;
  stretch.Kind = TStretchKind::Copy;
  stretch.Reason = TPlanReason::CopyNoPackets;
  stretch.File = segment_.File;
  stretch.RequestedStart = stretch.SourceStart = stretch.SeekTime = segment_.SourceIn;
  stretch.SourceEnd = stretch.DtsLimit = segment_.SourceIn + result_.Slot;
  stretch.TimelineStart = result_.TimelineStart;
  stretch.Slot = result_.Slot;
  stretch.FrameCount = context_.FramesIn(result_.Slot);
  stretch.Frames =
      GridFrames(stretch.SourceStart, stretch.TimelineStart, stretch.FrameCount, context_.Frame());
  result_.Stretches.push_back(stretch);
  Note(
      InvariantFormat("Кусок %d: пакеты источника прочитать не удалось (%s), режу по времени — "
                      "начало и конец могут сдвинуться.",
                      index_ + 1, facts_ ? facts_->Error.c_str() : "нет данных"));
}

void TCopyPlanner::Plan() {
  if (!facts_ || !facts_->Ok) return PlanByTime();
  if (facts_->VariableRate)
    Note(
        InvariantFormat("Кусок %d: частота кадров источника переменная, кадры и длина куска "
                        "идут по его собственным временам, без сетки кадров проекта",
                        index_ + 1));
  const TSourcePackets& packets = facts_->Packets;
  // The frame the timeline shows at the segment's first output frame: the one on screen then,
  // but never one before the in point when that frame starts before the segment does.
  const double in = FrameOnScreen(packets, segment_.SourceIn + std::max(rounding_, 0.0));
  const double at = result_.TimelineStart;
  const double slot = result_.Slot;
  if (facts_->AllKeyframes)
    return CopyFrom(FrameAt(packets, in), at, slot, in, TPlanReason::CopyExact);
  const int64_t nearest = NearestKeyframe(packets, in);
  if (nearest < 0) return PlanByTime();
  const bool on_keyframe = std::fabs(packets[nearest].Pts - in) <= kEps;
  if (segment_.PreciseStart && !on_keyframe) return PlanPrecise(in, at, slot);
  if (on_keyframe && DecodableFrom(*facts_, nearest))
    return CopyFrom(nearest, at, slot, in, TPlanReason::CopyExact);
  // A keyframe the file's edit list hides is not shown: a copy from it would show frames
  // before the file's start, and a pull the other way would lose the file's first frames.
  if (packets[nearest].Hidden) return PlanPrecise(in, at, slot, TPlanReason::HiddenKeyStart);
  const int64_t target = on_keyframe ? -1 : PullTarget(in, slot);
  if (target < 0) {
    if (!DecodableFrom(*facts_, nearest))
      return PlanPrecise(in, at, slot, TPlanReason::OpenGopHead);
    Note(
        InvariantFormat("Кусок %d: опорные кадры рядом с %s не годятся (не хватило бы файла или "
                        "повторились бы кадры другого куска), режу точно",
                        index_ + 1, SecondsToText(in).c_str()));
    return PlanPrecise(in, at, slot);
  }
  const double start = packets[target].Pts;
  // The sound follows the picture's own time, not the frame it snapped to.
  pulled_shift_ = start - (segment_.SourceIn + rounding_);
  Note(InvariantFormat("Кусок %d: начало притянуто к опорному кадру, %s вместо %s (сдвиг %s с)",
                       index_ + 1, SecondsToText(start).c_str(),
                       SecondsToText(segment_.SourceIn).c_str(),
                       SecondsToText(start - segment_.SourceIn).c_str()));
  CopyFrom(target, at, slot, in, TPlanReason::CopyPulledStart);
}

int64_t TCopyPlanner::PullTarget(double in, double slot) const {
  const TSourcePackets& packets = facts_->Packets;
  const int64_t nearest = NearestKeyframe(packets, in);
  if (PullFits(nearest, in, slot)) return nearest;
  // The keyframe on the other side of the in point.
  const int64_t other =
      packets[nearest].Pts > in ? KeyframeAtOrBefore(packets, in) : KeyframeAfter(packets, in);
  return other >= 0 && PullFits(other, in, slot) ? other : -1;
}

bool TCopyPlanner::PullFits(int64_t k, double in, double slot) const {
  if (k < 0 || facts_->Packets[k].Hidden || !DecodableFrom(*facts_, k)) return false;
  const double start = facts_->Packets[k].Pts;
  if (start + slot > ShownEnd(*facts_, context_.Frame()) + kEps) return false;
  // The picture the pull adds: before the in point, or after the out point.
  const TSourceRange added =
      start < in ? TSourceRange{start, in} : TSourceRange{in + slot, start + slot};
  for (const TShownRange& other : shown_of_file_) {
    if (other.Segment == static_cast<size_t>(index_)) continue;
    const TSourceRange& shown = other.Range;
    if (std::min(added.End, shown.End) - std::max(added.Start, shown.Start) > kEps) return false;
  }
  return true;
}

int64_t TCopyPlanner::CleanKeyframeAfter(double t) const {
  int64_t next = KeyframeAfter(facts_->Packets, t);
  while (next >= 0 && !DecodableFrom(*facts_, next))
    next = KeyframeAfter(facts_->Packets, facts_->Packets[next].Pts);
  return next;
}

void TCopyPlanner::PlanPrecise(double in, double at, double slot, TPlanReason reason) {
  const TSourcePackets& packets = facts_->Packets;
  const int64_t next = CleanKeyframeAfter(in);
  const double head_end = next < 0 ? in + slot : std::min(packets[next].Pts, in + slot);
  const double head = head_end >= in + slot - kEps ? slot : std::min(Rounded(head_end - in), slot);
  const char* format = "Кусок %d: точный рез, перекодирую %s..%s (%s с), остальное копирую";
  if (reason == TPlanReason::HiddenKeyStart)
    format =
        "Кусок %d: опорный кадр перед началом скрыт списком правок файла, перекодирую %s..%s "
        "(%s с), остальное копирую";
  if (reason == TPlanReason::OpenGopHead)
    format =
        "Кусок %d: опорный кадр открытой группы H.264, копия с него декодировалась бы с "
        "ошибками, перекодирую %s..%s (%s с)";
  Note(InvariantFormat(format, index_ + 1, SecondsToText(in).c_str(),
                       SecondsToText(head_end).c_str(), SecondsToText(head_end - in).c_str()));
  Encode(reason, in, at, head);
  if (head < slot - kEps)
    CopyFrom(next, at + head, slot - head, packets[next].Pts, TPlanReason::CopyExact);
}

void TCopyPlanner::CopyFrom(int64_t k, double at, double slot, double requested,
                            TPlanReason reason) {
  const TSourcePackets& packets = facts_->Packets;
  const double start = packets[k].Pts;
  const std::vector<int64_t> leading = LeadingPictures(packets, k);
  const TCopyCut cut = CutTowards(packets, k, start + slot, leading);
  if (cut.Last < 0) return Encode(TPlanReason::SnapEndTail, start, at, slot);
  TPlanStretch stretch;
  stretch.Kind = TStretchKind::Copy;
  stretch.Reason = leading.empty() ? reason : TPlanReason::OpenGopStart;
  stretch.File = segment_.File;
  stretch.RequestedStart = requested;
  stretch.SourceStart = start;
  stretch.SourceEnd = cut.ShowEnd;
  stretch.TimelineStart = at;
  stretch.FirstPacket = k;
  stretch.LastPacket = cut.Last;
  stretch.SeekTime = CopySeekTime(*facts_, k);
  stretch.DtsLimit = cut.DtsLimit;
  for (int64_t i : leading)
    if (i <= cut.Last) stretch.DroppedPackets.push_back(i);
  for (double pts : cut.Shown) stretch.Frames.push_back({pts, at + (pts - start)});
  stretch.FrameCount = static_cast<int64_t>(stretch.Frames.size());
  // A tail shorter than half a frame has no picture of its own: the copy fills the slot.
  const double tail = Rounded(start + slot - cut.ShowEnd);
  stretch.Slot = cut.Exact || tail <= kEps ? slot : slot - tail;
  if (!stretch.DroppedPackets.empty())
    Note(InvariantFormat(
        "Кусок %d: у опорного кадра %s есть ведущие кадры (открытая группа), "
        "они показываются до него и в кусок не берутся (%d шт.)",
        index_ + 1, SecondsToText(start).c_str(), static_cast<int>(stretch.DroppedPackets.size())));
  result_.Stretches.push_back(stretch);
  if (cut.Exact || tail <= kEps) return;
  const TPlanReason tail_reason =
      segment_.PreciseEnd ? TPlanReason::PreciseEnd : TPlanReason::SnapEndTail;
  Note(InvariantFormat(
      "Кусок %d: %s, перекодирую %s..%s (%s с)", index_ + 1,
      segment_.PreciseEnd ? "точный конец" : "последние кадры ссылаются на кадры после реза",
      SecondsToText(cut.ShowEnd).c_str(), SecondsToText(start + slot).c_str(),
      SecondsToText(tail).c_str()));
  Encode(tail_reason, cut.ShowEnd, at + stretch.Slot, tail);
}

// How a stretch's decode times lie in its piece, seen from the edit: how long its first
// packet is decoded before the stretch starts, and how long before the stretch's end its last
// packet is decoded.
struct TDecodeSpan {
  double Lead = 0;
  double Lag = 0;
};

TDecodeSpan CopyDecodeSpan(const TPlanStretch& stretch, const TSourceFacts& facts, double frame) {
  const TSourcePacket& key = facts.Packets[stretch.FirstPacket];
  const TSourcePacket& last = facts.Packets[stretch.LastPacket];
  const double end = stretch.TimelineStart + stretch.Slot;
  TDecodeSpan span;
  if (!DecodeTimesDerived(facts.Format)) {
    span.Lead = key.Pts - key.Dts;
    span.Lag = end - (stretch.TimelineStart + last.Dts - key.Pts);
    return span;
  }
  // ffmpeg derives them after its seek: the keyframe waits the reorder depth in its own
  // duration, later packets are decoded that many frames before they are shown.
  const size_t depth = static_cast<size_t>(std::max(0, facts.ReorderDepth));
  span.Lead = static_cast<double>(depth) * (key.Duration > 0 ? key.Duration : frame);
  const std::vector<TPlanFrame>& frames = stretch.Frames;
  const double last_dts = frames.size() > depth ? frames[frames.size() - 1 - depth].TimelineTime
                                                : stretch.TimelineStart - span.Lead;
  span.Lag = end - last_dts;
  return span;
}

// Encoded stretches and inserts do not reorder; their decode times are moved `delay` before
// their presentation times.
TDecodeSpan PlainDecodeSpan(const TPlanStretch& stretch, double delay, double frame) {
  const double end = stretch.TimelineStart + stretch.Slot;
  const double last = stretch.Frames.empty() ? end - frame : stretch.Frames.back().TimelineTime;
  return {delay, end - last + delay};
}

// From the last stretch back: each stretch's decode times go as much earlier as it takes to
// end (1 ms) before the next stretch's first decode time.
void ShiftDecodeTimes(TAssemblyOutputPlan& plan, const TSourceFactsMap& sources, double frame) {
  std::vector<TPlanStretch*> stretches;
  for (TPlanSegment& segment : plan.Segments)
    for (TPlanStretch& stretch : segment.Stretches) stretches.push_back(&stretch);
  std::vector<TDecodeSpan> spans;
  for (const TPlanStretch* stretch : stretches) {
    auto found = sources.find(stretch->File);
    const bool listed = stretch->Kind == TStretchKind::Copy && stretch->FirstPacket >= 0 &&
                        found != sources.end() && found->second.Ok;
    spans.push_back(listed ? CopyDecodeSpan(*stretch, found->second, frame)
                           : PlainDecodeSpan(*stretch, plan.DecodeDelay, frame));
  }
  constexpr double kApart = 0.001;
  for (size_t i = stretches.size(); i-- > 1;) {
    const double needed = stretches[i]->DtsShift + spans[i].Lead - spans[i - 1].Lag + kApart;
    stretches[i - 1]->DtsShift = needed > kEps ? needed : 0;
  }
}

bool IsPlainCopy(const TFlatSegment& segment) {
  return segment.Kind == fsClip && segment.Layers.empty() && !segment.NeedsRender;
}

// What the edit's pieces show of each file, gathered once for the whole plan.
std::map<std::string, TShownRanges> ShownRangesByFile(const TFlatSegmentArray& video) {
  std::map<std::string, TShownRanges> shown;
  for (size_t j = 0; j < video.size(); ++j)
    if (video[j].Kind == fsClip)
      shown[video[j].File].push_back(
          {j, {video[j].SourceIn, video[j].SourceIn + video[j].Duration}});
  return shown;
}

}  // namespace

bool DecodableFrom(const TSourceFacts& facts, int64_t k) {
  return facts.Codec != "h264" ||
         (!facts.Packets[k].Recovery && LeadingPictures(facts.Packets, k).empty());
}

const char* PlanReasonText(TPlanReason reason) {
  switch (reason) {
    case TPlanReason::CopyExact:
      return "копия без перекодирования";
    case TPlanReason::CopyPulledStart:
      return "копия, начало притянуто к опорному кадру";
    case TPlanReason::CopyNoPackets:
      return "копия по времени: пакеты источника не прочитаны";
    case TPlanReason::PreciseStart:
      return "точный рез в начале: кадры до опорного кодируются";
    case TPlanReason::PreciseEnd:
      return "точный конец: последние кадры ссылаются на кадры после реза";
    case TPlanReason::SnapEndTail:
      return "конец куска: последние кадры ссылаются на кадры после реза";
    case TPlanReason::OpenGopStart:
      return "опорный кадр открытой группы: ведущие кадры не берутся";
    case TPlanReason::OpenGopHead:
      return "открытая группа H.264: кадры до опорного кадра без ведущих кодируются";
    case TPlanReason::HiddenKeyStart:
      return "начало файла: опорный кадр скрыт списком правок, кадры до следующего кодируются";
    case TPlanReason::Insert:
      return "вставка: пустое место или картинка";
    case TPlanReason::Blend:
      return "наложение: переход, прозрачность или затухание";
    case TPlanReason::Mismatch:
      return "файл не совпадает с проектом или у клипа есть преобразование";
  }
  return "";
}

std::vector<const TPlanStretch*> TAssemblyOutputPlan::Stretches() const {
  std::vector<const TPlanStretch*> all;
  for (const TPlanSegment& segment : Segments)
    for (const TPlanStretch& stretch : segment.Stretches) all.push_back(&stretch);
  return all;
}

double RoundToFrames(double t, int fps_num, int fps_den) {
  if (fps_num <= 0 || fps_den <= 0) return t;
  const double rate = static_cast<double>(fps_num) / fps_den;
  return std::round(t * rate) / rate;
}

std::vector<double> FrameSlots(const TFlatSegmentArray& segments, int fps_num, int fps_den,
                               const std::vector<bool>& own_times) {
  std::vector<double> slots;
  slots.reserve(segments.size());
  double position = 0;
  double done = 0;
  for (size_t i = 0; i < segments.size(); ++i) {
    const TFlatSegment& segment = segments[i];
    position += segment.Duration;
    if (fps_num <= 0 || fps_den <= 0) {
      slots.push_back(segment.Duration);
      continue;
    }
    const bool own = i < own_times.size() && own_times[i];
    const double until = own ? position : RoundToFrames(position, fps_num, fps_den);
    slots.push_back(until > done ? until - done : 0);
    done = std::max(done, until);
  }
  return slots;
}

TFlatSegmentArray WithExactStarts(TFlatSegmentArray video) {
  for (TFlatSegment& segment : video)
    if (segment.Kind == fsClip) segment.PreciseStart = true;
  return video;
}

std::map<std::string, double> SourceSpansNeeded(const TFlatSegmentArray& video) {
  std::map<std::string, double> spans;
  for (const TFlatSegment& segment : video) {
    if (!IsPlainCopy(segment) || segment.Duration <= 0) continue;
    double& until = spans[segment.File];
    until = std::max(until, segment.SourceIn + segment.Duration + kListingMargin);
  }
  return spans;
}

TAssemblyOutputPlan PlanAssemblyOutput(const TFlatSegmentArray& video, int fps_num, int fps_den,
                                       const TSourceFactsMap& sources) {
  const TPlanContext context{fps_num, fps_den};
  TAssemblyOutputPlan plan;
  std::vector<bool> own_times;
  for (const TFlatSegment& segment : video) {
    auto found = sources.find(segment.File);
    own_times.push_back(IsPlainCopy(segment) && found != sources.end() && found->second.Ok &&
                        found->second.VariableRate);
  }
  const std::vector<double> slots = FrameSlots(video, fps_num, fps_den, own_times);
  const std::map<std::string, TShownRanges> shown = ShownRangesByFile(video);
  double at = 0;       // frame-rounded place in the edit
  double edit_at = 0;  // the edit's own place (the sound segments count by it)
  for (size_t i = 0; i < video.size(); ++i) {
    const TFlatSegment& segment = video[i];
    TPlanSegment result;
    result.Segment = static_cast<int>(i);
    result.TimelineStart = at;
    result.Slot = slots[i];
    if (result.Slot > 0) {
      if (segment.Kind == fsPicture || segment.Kind == fsGap) {
        result.Stretches.push_back(MakeEncoded(context, TStretchKind::Insert, TPlanReason::Insert,
                                               segment.File, 0, at, result.Slot));
      } else if (!segment.Layers.empty()) {
        result.Stretches.push_back(MakeEncoded(context, TStretchKind::Blend, TPlanReason::Blend,
                                               segment.File, segment.SourceIn, at, result.Slot));
      } else if (segment.NeedsRender) {
        result.Stretches.push_back(MakeEncoded(context, TStretchKind::Render, TPlanReason::Mismatch,
                                               segment.File, segment.SourceIn, at, result.Slot));
      } else {
        auto found = sources.find(segment.File);
        TCopyPlanner planner(context, segment, static_cast<int>(i),
                             found == sources.end() ? nullptr : &found->second,
                             shown.at(segment.File), at - edit_at, result, plan.Notes);
        planner.Plan();
        if (found != sources.end() && found->second.Ok) {
          plan.DecodeDelay = std::max(plan.DecodeDelay, found->second.DecodeDelay);
          plan.ReorderDepth = std::max(plan.ReorderDepth, found->second.ReorderDepth);
        }
        if (std::fabs(planner.PulledShift()) > kEps) {
          TPicturePull pull;
          pull.Segment = static_cast<int>(i);
          pull.File = segment.File;
          pull.Start = edit_at;
          pull.End = edit_at + segment.Duration;
          pull.Offset = segment.SourceIn - edit_at;
          pull.Shift = planner.PulledShift();
          plan.Pulls.push_back(pull);
        }
      }
    }
    result.Copied = true;
    for (const TPlanStretch& stretch : result.Stretches) {
      plan.FrameCount += stretch.FrameCount;
      if (stretch.Kind == TStretchKind::Encode || stretch.Kind == TStretchKind::Blend ||
          stretch.Kind == TStretchKind::Render) {
        plan.EncodedLength += stretch.Slot;
        result.Copied = false;
      }
    }
    plan.Segments.push_back(result);
    at += result.Slot;
    edit_at += segment.Duration;
  }
  plan.Length = at;
  ShiftDecodeTimes(plan, sources, context.Frame());
  return plan;
}
