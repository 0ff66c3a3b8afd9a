#include "assembly/uSoundCopy.h"

#include <algorithm>

#include "assembly/uExportSplice.h"

namespace {

constexpr int64_t kFrame = kAacFrameSamples;

int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// The move (-512, 512] that puts the segment's source frames on the output's grid.
int64_t GridShift(int64_t ideal_offset, int64_t first_frame_pts) {
  int64_t shift = (first_frame_pts - ideal_offset) % kFrame;
  if (shift < 0) shift += kFrame;
  if (shift > kFrame / 2) shift -= kFrame;
  return shift;
}

// Output frame j shows source frame j + SourceOffset (counted from FirstFramePts) for a
// segment whose slot starts at slot_from and whose sound is placed shift samples before it.
int64_t SourceOffset(int64_t slot_from, int64_t shift, const TCopyableSound& source) {
  const int64_t offset = source.SourceSample - slot_from + shift;  // source = output + offset
  return (offset - source.FirstFramePts) / kFrame - 1;
}

// The copy run of a segment whose sound fills output [from, to); Count 0 when none fits.
TSoundCopyRun SegmentRun(size_t segment, int64_t from, int64_t to, int64_t to_source,
                         const TCopyableSound& source) {
  TSoundCopyRun run;
  run.Segment = segment;
  // Its transform spans output [(j - 1) x 1024, (j + 1) x 1024), kCopyMarginFrames clear of
  // each end; its source frame has a frame before and after it.
  const int64_t first = std::max(CeilDiv(from, kFrame) + 1 + kCopyMarginFrames, 1 - to_source);
  const int64_t last =
      std::min(FloorDiv(to, kFrame) - 1 - kCopyMarginFrames, source.FrameCount - 2 - to_source);
  if (last - first + 1 < kMinCopiedFrames) return run;
  run.FirstFrame = first;
  run.Count = last - first + 1;
  run.SourceFrame = first + to_source;
  return run;
}

// Each segment's sound at its slot less its shift, cut where the next one starts, silence in
// the gaps.
std::vector<TSoundSpan> PlaceSpans(const std::vector<int64_t>& slots,
                                   const std::vector<int64_t>& shifts) {
  std::vector<TSoundSpan> spans;
  const size_t n = shifts.size();
  const int64_t total = slots[n];
  int64_t cursor = 0;
  for (size_t k = 0; k < n; ++k) {
    const int64_t placed = slots[k] - shifts[k];
    const int64_t next = k + 1 < n ? slots[k + 1] - shifts[k + 1] : total;
    const int64_t from = std::max(placed, cursor);
    const int64_t to = std::min({slots[k + 1] - shifts[k], next, total});
    if (to <= from) continue;
    if (from > cursor) spans.push_back({-1, cursor, from, 0});
    spans.push_back({static_cast<int64_t>(k), from, to, from - placed});
    cursor = to;
  }
  if (cursor < total) spans.push_back({-1, cursor, total, 0});
  return spans;
}

// The bridge over output frames [first_frame, end_frame) (last: to the track's end) whose
// encode starts pre_frames before it.
TSoundBridge Bridge(int64_t first_frame, int64_t end_frame, int64_t total, bool last,
                    int64_t pre_frames) {
  TSoundBridge bridge;
  bridge.From = first_frame == 0 ? 0 : (first_frame - 1) * kFrame;
  bridge.To = last ? total : (end_frame - 1) * kFrame;
  bridge.Pre = std::min<int64_t>(pre_frames * kFrame, bridge.From);
  bridge.Post =
      last ? 0 : std::min<int64_t>(int64_t{kAacPostRollFrames} * kFrame, total - bridge.To);
  // Frame i of the encode shows from From - Pre + (i - 1) x 1024; frame 0 is its priming.
  bridge.KeepFirst = first_frame == 0 ? 0 : 1 + bridge.Pre / kFrame;
  bridge.KeepEnd = last ? -1 : 1 + (bridge.To - bridge.From + bridge.Pre) / kFrame;
  return bridge;
}

// The bridges over output frames [first_frame, end_frame) (end_frame < 0: to the end), cut
// into encodes of about max_samples at most (0: one) so that a long one is spread over the
// cores; where two of them join, the later one starts as far back as a stretch of the
// parallel encode does, so that the splice is as clean as one encode.
void AddBridges(std::vector<TSoundBridge>& bridges, int64_t first_frame, int64_t end_frame,
                int64_t total, int64_t max_samples) {
  const bool last = end_frame < 0;
  const int64_t max_frames = max_samples / kFrame;
  int64_t pre_frames = kBridgePreRollFrames;
  for (int64_t at = first_frame;;) {
    TSoundBridge rest = Bridge(at, end_frame, total, last, pre_frames);
    if (max_frames <= 0 || rest.To - rest.From <= max_samples + max_samples / 2) {
      rest.BeforeCopy = !last;
      bridges.push_back(rest);
      return;
    }
    bridges.push_back(Bridge(at, at + max_frames, total, false, pre_frames));
    at += max_frames;
    pre_frames = kAacPreRollFrames;
  }
}

}  // namespace

TSoundCopyPlan PlanSoundCopy(const std::vector<int64_t>& budgets,
                             const std::vector<TCopyableSound>& sources, int workers,
                             int64_t min_split) {
  TSoundCopyPlan plan;
  const size_t n = budgets.size();
  plan.Shifts.assign(n, 0);
  std::vector<int64_t> slots(n + 1, 0);
  for (size_t k = 0; k < n; ++k) slots[k + 1] = slots[k] + budgets[k];
  // A segment moves only when a run is worth copying from it.
  for (size_t k = 0; k < n && k < sources.size(); ++k) {
    if (!sources[k].Copyable) continue;
    const int64_t shift = GridShift(sources[k].SourceSample - slots[k], sources[k].FirstFramePts);
    const TSoundCopyRun run = SegmentRun(k, slots[k] - shift, slots[k + 1] - shift,
                                         SourceOffset(slots[k], shift, sources[k]), sources[k]);
    if (run.Count > 0) plan.Shifts[k] = shift;
  }
  plan.Spans = PlaceSpans(slots, plan.Shifts);
  for (const TSoundSpan& span : plan.Spans) {
    const size_t k = static_cast<size_t>(span.Segment);
    if (span.Segment < 0 || k >= sources.size() || !sources[k].Copyable) continue;
    const TSoundCopyRun run = SegmentRun(
        k, span.From, span.To, SourceOffset(slots[k], plan.Shifts[k], sources[k]), sources[k]);
    if (run.Count == 0) continue;
    plan.Copies.push_back(run);
    plan.CopiedFrames += run.Count;
  }
  if (plan.Copies.empty()) return plan;
  const int64_t encoded = slots[n] - plan.CopiedFrames * kFrame;
  const int64_t max_bridge = workers > 1 ? std::max(encoded / workers, min_split) : 0;
  int64_t next = 0;  // the first output frame not yet placed
  for (const TSoundCopyRun& run : plan.Copies) {
    AddBridges(plan.Bridges, next, run.FirstFrame, slots[n], max_bridge);
    next = run.FirstFrame + run.Count;
  }
  AddBridges(plan.Bridges, next, -1, slots[n], max_bridge);
  return plan;
}

namespace {

// The first run that starts after sample.
std::vector<TAacRun>::const_iterator RunAfter(const TSourceAacFrames& source, int64_t sample) {
  return std::upper_bound(source.Runs.begin(), source.Runs.end(), sample,
                          [](int64_t at, const TAacRun& run) { return at < run.Pts; });
}

}  // namespace

const TAacRun* RunHolding(const TSourceAacFrames& source, int64_t sample) {
  const auto after = RunAfter(source, sample);
  if (after == source.Runs.begin()) return nullptr;
  const TAacRun& run = *(after - 1);
  return sample < run.Pts + run.Count * kFrame ? &run : nullptr;
}

std::vector<TSoundUnit> SplitAtRuns(size_t segment, int64_t start, int64_t budget,
                                    const TSourceAacFrames& source) {
  std::vector<TSoundUnit> units;
  const int64_t end = start + budget;
  for (int64_t at = start; at < end;) {
    // The run holding at, and where the next one starts (the gap before it stays with this one).
    const auto next = RunAfter(source, at);
    const TAacRun* run = RunHolding(source, at);
    const int64_t until = std::min(end, next == source.Runs.end() ? end : next->Pts);
    TSoundUnit unit;
    unit.Segment = segment;
    unit.Skip = at - start;
    unit.Budget = until - at;
    if (run) {
      unit.Run = *run;
      unit.Copy = {true, at, run->Pts, run->Count};
    }
    units.push_back(unit);
    at = until;
  }
  return units;
}

bool IsPlainAacLc(const std::vector<uint8_t>& config, int sample_rate, int channels) {
  static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                               22050, 16000, 12000, 11025, 8000,  7350};
  // Object type (5 bits), rate index (4), channel configuration (4) and the general audio
  // flags (3); then nothing, or (as ffmpeg writes it) an explicit "no SBR": the sync word
  // 0x2B7, object type 5 and a cleared presence flag. Anything else signals SBR, PS or
  // other extensions.
  if (config.size() != 2 && config.size() != 5) return false;
  const unsigned bits = (static_cast<unsigned>(config[0]) << 8) | config[1];
  const unsigned object = bits >> 11;
  const unsigned rate_index = (bits >> 7) & 0xF;
  const unsigned channel_config = (bits >> 3) & 0xF;
  const unsigned flags = bits & 7;  // 960-sample frames, core coder, extension
  if (config.size() == 5) {
    const unsigned tail = (static_cast<unsigned>(config[2]) << 16) |
                          (static_cast<unsigned>(config[3]) << 8) | config[4];
    if ((tail >> 13) != 0x2B7 || ((tail >> 8) & 0x1F) != 5 || (tail & 0xFF) != 0) return false;
  }
  return object == 2 && rate_index < 13 && kRates[rate_index] == sample_rate &&
         channel_config >= 1 && channel_config <= 6 &&
         static_cast<int>(channel_config) == channels && flags == 0;
}
