#include "media/uMp4EditTimes.h"

#include <algorithm>
#include <limits>

namespace {

constexpr uint32_t kNormalRate = 0x00010000;
constexpr int64_t kNoTime = std::numeric_limits<int64_t>::max();
// Edit times and lengths beyond this are implausible; it keeps all sums below in range.
constexpr int64_t kMaxEditTime = int64_t{1} << 60;

// value * to / from rounded to nearest; false when it does not fit.
bool Rescale(int64_t value, uint32_t to, uint32_t from, int64_t& result) {
  __int128 scaled = (static_cast<__int128>(value) * to + from / 2) / from;
  if (scaled > kMaxEditTime) return false;
  result = static_cast<int64_t>(scaled);
  return true;
}

// One stretch of consecutive samples that share a "stts" run and a "ctts" run, so their
// composition times form an arithmetic progression.
struct TStretch {
  int64_t First = 0;  // sample number
  int64_t Count = 0;
  int64_t Dts = 0;   // decode time of the first sample
  int64_t Cts = 0;   // composition time of the first sample
  int64_t Step = 0;  // sample duration
};

// Walks the samples from a given one on, stretch by stretch.
class TStretchWalker {
 public:
  TStretchWalker(const TSampleTables& tables, int64_t first)
      : tables_(tables), stts_(tables.Stts), ctts_(tables.Ctts), next_(first) {}

  bool Next(TStretch& stretch) {
    if (next_ > tables_.SampleCount) return false;
    int64_t dts = stts_.DecodeTime(next_);
    if (stts_.PastEnd()) return false;
    int64_t left = stts_.RunStart + tables_.Stts.Counts[stts_.Index] - next_;
    int64_t offset = ctts_.RunValue(next_);
    if (!ctts_.PastEnd())
      left = std::min<int64_t>(left, ctts_.RunStart + tables_.Ctts.Counts[ctts_.Index] - next_);
    stretch = {next_, left, dts, dts + offset, tables_.Stts.Values[stts_.Index]};
    next_ += left;
    return true;
  }

 private:
  const TSampleTables& tables_;
  TRunCursor stts_;
  TRunCursor ctts_;
  int64_t next_;
};

// The smallest composition time in [low, high) within a stretch, or kNoTime.
int64_t FirstCtsAtLeast(const TStretch& s, int64_t low, int64_t high) {
  int64_t j = 0;
  if (s.Cts < low) {
    if (s.Step == 0) return kNoTime;
    j = (low - s.Cts + s.Step - 1) / s.Step;
  }
  if (j >= s.Count) return kNoTime;
  int64_t cts = s.Cts + j * s.Step;
  return cts < high ? cts : kNoTime;
}

// The earliest composition time shown inside the edit, searching from sample first on.
int64_t FirstShownCts(const TSampleTables& tables, const TEditPlan& plan, int64_t first) {
  int64_t edit_end = plan.MediaTime + plan.Duration;
  int64_t best = kNoTime;
  TStretchWalker walker(tables, first);
  TStretch stretch;
  while (walker.Next(stretch)) {
    // Decode times only grow, so no later sample can be shown earlier than this bound.
    if (stretch.Dts + tables.MinOffset >= std::min(best, edit_end)) break;
    best = std::min(best, FirstCtsAtLeast(stretch, plan.MediaTime, edit_end));
  }
  return best;
}

// Position in Sync of the keyframe ffmpeg starts decoding the edit from: the last one with
// decode and composition time at or before the edit's media time; -1 when there is none.
int64_t EditStartKeyframe(const TSampleTables& tables, const TEditPlan& plan) {
  TRunCursor stts(tables.Stts);
  TRunCursor ctts(tables.Ctts);
  int64_t found = -1;
  for (size_t i = 0; i < tables.Sync.size(); ++i) {
    int64_t n = tables.Sync[i];
    int64_t dts = stts.DecodeTime(n);
    if (dts > plan.MediaTime) break;
    if (dts + ctts.RunValue(n) <= plan.MediaTime) found = static_cast<int64_t>(i);
  }
  return found;
}

void PlainTimes(const TSampleTables& tables, uint32_t timescale, TDoubleArray& times) {
  TRunCursor stts(tables.Stts);
  TRunCursor ctts(tables.Ctts);
  times.reserve(tables.Sync.size());
  for (uint32_t n : tables.Sync) {
    int64_t cts = stts.DecodeTime(n) + ctts.RunValue(n);
    times.push_back(static_cast<double>(cts) / timescale);
  }
}

}  // namespace

bool PlanEdit(const std::vector<TEditEntry>& edits, uint32_t movie_timescale,
              uint32_t track_timescale, TEditPlan& plan, std::string& error) {
  plan = TEditPlan();
  if (edits.empty()) return true;
  const char* kComplex = "Список правок видеодорожки слишком сложен для разбора заголовка.";
  size_t i = 0;
  int64_t empty = 0;
  for (; i < edits.size() && edits[i].MediaTime == -1; ++i) {
    if (edits[i].SegmentDuration < 0 || empty > kMaxEditTime - edits[i].SegmentDuration) {
      error = kComplex;
      return false;
    }
    empty += edits[i].SegmentDuration;
  }
  if (i + 1 != edits.size() || edits[i].MediaTime < 0 || edits[i].Rate != kNormalRate ||
      edits[i].SegmentDuration <= 0 || movie_timescale == 0 ||
      !Rescale(empty, track_timescale, movie_timescale, plan.Empty) ||
      !Rescale(edits[i].SegmentDuration, track_timescale, movie_timescale, plan.Duration) ||
      plan.Duration <= 0 || edits[i].MediaTime > kMaxEditTime) {
    error = kComplex;
    return false;
  }
  plan.MediaTime = edits[i].MediaTime;
  plan.Active = true;
  return true;
}

bool KeyframeTimes(const TSampleTables& tables, const TEditPlan& plan, uint32_t timescale,
                   TDoubleArray& times, std::string& error) {
  times.clear();
  if (!plan.Active) {
    PlainTimes(tables, timescale, times);
    return true;
  }
  int64_t start = EditStartKeyframe(tables, plan);
  if (start < 0) {
    error = "Список правок начинается раньше первого опорного кадра.";
    return false;
  }
  TRunCursor stts(tables.Stts);
  TRunCursor ctts(tables.Ctts);
  int64_t start_dts = stts.DecodeTime(tables.Sync[static_cast<size_t>(start)]);
  int64_t shown = FirstShownCts(tables, plan, tables.Sync[static_cast<size_t>(start)]);
  int64_t shift = shown == kNoTime ? start_dts : std::max(start_dts, shown);
  // ffmpeg reads past the edit's end up to the first keyframe there (with composition
  // offsets, up to the second, for trailing B-frames) and includes that keyframe.
  int64_t edit_end = plan.MediaTime + plan.Duration;
  int stops_left = tables.Ctts.Size() > 0 ? 2 : 1;
  for (size_t i = static_cast<size_t>(start); i < tables.Sync.size(); ++i) {
    int64_t n = tables.Sync[i];
    int64_t dts = stts.DecodeTime(n);
    int64_t cts = dts + ctts.RunValue(n);
    int64_t duration = n < tables.SampleCount ? tables.Stts.Values[stts.Index] : plan.Duration;
    times.push_back(static_cast<double>(plan.Empty + cts - shift) / timescale);
    if (cts + duration >= edit_end && --stops_left == 0) break;
  }
  return true;
}
