// Moving the sound of pulled picture pieces along with them (see uExportPull.h).
#include "assembly/uExportPull.h"

#include <algorithm>
#include <cmath>

#include "base/uAppTypes.h"

namespace {

// Timeline positions and alignments come from the same flattening; they agree to far less
// than this, and the flattening drops anything shorter.
constexpr double kEps = kTimeEps;

bool SameAlignment(const TPicturePull& pull, const std::string& file, double source_in, double at) {
  return file == pull.File && std::fabs(source_in - at - pull.Offset) < kEps;
}

// Whether the pull concerns the segment lying at [start, end) at all.
bool Concerns(const TPicturePull& pull, const TFlatSegment& segment, double start, double end) {
  if (segment.Kind != fsClip || pull.End <= start + kEps || pull.Start >= end - kEps) return false;
  if (segment.Layers.empty()) return SameAlignment(pull, segment.File, segment.SourceIn, start);
  for (const TSegmentLayer& layer : segment.Layers)
    if (SameAlignment(pull, layer.File, layer.SourceIn, start)) return true;
  return false;
}

// The part [from, to) of a segment that lies at [start, end).
TFlatSegment SubSegment(const TFlatSegment& segment, double start, double end, double from,
                        double to) {
  TFlatSegment part = segment;
  part.SourceIn = segment.SourceIn + (from - start);
  part.Duration = to - from;
  const double length = end - start;
  for (TSegmentLayer& layer : part.Layers) {
    const double from_gain = layer.From + (layer.To - layer.From) * (from - start) / length;
    const double to_gain = layer.From + (layer.To - layer.From) * (to - start) / length;
    layer.SourceIn += from - start;
    layer.From = from_gain;
    layer.To = to_gain;
    layer.Level = from_gain;
  }
  return part;
}

// Moves whatever of part (lying from at) belongs to the pull.
void Follow(TFlatSegment& part, double at, TPicturePull& pull) {
  if (part.Layers.empty()) {
    if (!SameAlignment(pull, part.File, part.SourceIn, at)) return;
    part.SourceIn += pull.Shift;
    pull.Followed = true;
    return;
  }
  for (TSegmentLayer& layer : part.Layers) {
    if (!SameAlignment(pull, layer.File, layer.SourceIn, at)) continue;
    layer.SourceIn += pull.Shift;
    pull.Followed = true;
  }
}

void AppendFollowed(const TFlatSegment& segment, double start, double end, TPicturePulls& pulls,
                    TFlatSegmentArray& result) {
  std::vector<size_t> concerned;
  std::vector<double> cuts = {start, end};
  for (size_t p = 0; p < pulls.size(); ++p) {
    if (!Concerns(pulls[p], segment, start, end)) continue;
    concerned.push_back(p);
    for (double edge : {pulls[p].Start, pulls[p].End})
      if (edge > start + kEps && edge < end - kEps) cuts.push_back(edge);
  }
  if (concerned.empty()) {
    result.push_back(segment);
    return;
  }
  std::sort(cuts.begin(), cuts.end());
  // Edges closer than the flattening's own limit are one edge (two pulls meeting end to start).
  std::vector<double> edges = {start};
  for (double cut : cuts)
    if (cut - edges.back() >= kEps) edges.push_back(cut);
  if (edges.size() == 1)
    edges.push_back(end);
  else
    edges.back() = end;
  cuts = edges;
  for (size_t c = 0; c + 1 < cuts.size(); ++c) {
    TFlatSegment part = SubSegment(segment, start, end, cuts[c], cuts[c + 1]);
    const double middle = (cuts[c] + cuts[c + 1]) / 2;
    for (size_t p : concerned)
      if (pulls[p].Start <= middle && middle < pulls[p].End) Follow(part, cuts[c], pulls[p]);
    result.push_back(part);
  }
}

}  // namespace

TFlatSegmentArray FollowPictureShifts(const TFlatSegmentArray& sound, TPicturePulls& pulls) {
  TFlatSegmentArray result;
  result.reserve(sound.size());
  double at = 0;
  for (const TFlatSegment& segment : sound) {
    AppendFollowed(segment, at, at + segment.Duration, pulls, result);
    at += segment.Duration;
  }
  return result;
}
