// The preview's picture filter: one branch per distinct piece chain, each laid over the stored
// picture only where its pieces play. mpv hands its filters the edit's own time, so a piece is
// found by the time of its frames; abs() keeps that true in backward play, where the times the
// filters see are negated.
#include "assembly/uPreviewFilter.h"

#include <charconv>
#include <map>
#include <vector>

#include "assembly/uTransformFilter.h"
#include "base/uAppTypes.h"

namespace {

// A piece's first frame stands at its start or up to the description's lead after it, never
// before; the previous piece's last frame a frame earlier. One piece's chain hands over to the
// next one's this much before their boundary.
constexpr double kBoundaryGuard = 0.00025;

// A time as the edit description writes it: the player places the pieces by these numbers.
double AsWritten(double seconds) {
  const std::string text = SecondsToText(seconds);
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

void Append(std::string& chain, const std::string& step) {
  if (step.empty()) return;
  if (!chain.empty()) chain += ",";
  chain += step;
}

struct TBranch {
  std::string chain;
  std::string enable;    // the sum of the stretches where it shows
  double open_end = -1;  // the end of its last stretch, to merge a neighbour into
  double open_start = 0;
};

void CloseStretch(TBranch& branch) {
  if (branch.open_end < 0) return;
  if (!branch.enable.empty()) branch.enable += "+";
  branch.enable +=
      InvariantFormat("gte(abs(t),%s)*lt(abs(t),%s)", SecondsToText(branch.open_start).c_str(),
                      SecondsToText(branch.open_end).c_str());
  branch.open_end = -1;
}

void AddStretch(TBranch& branch, double from, double to) {
  if (branch.open_end >= 0 && branch.open_end == from) {
    branch.open_end = to;
    return;
  }
  CloseStretch(branch);
  branch.open_start = from;
  branch.open_end = to;
}

// The branches of the pieces whose chain is not empty, in order of first appearance.
std::vector<TBranch> Branches(const TFlatSegmentArray& picture, const TSourceFactsMap& sources) {
  std::vector<TBranch> branches;
  std::map<std::string, size_t> index;
  double start = 0;
  for (const TFlatSegment& segment : picture) {
    const double end = start + AsWritten(segment.Duration);
    const std::string chain = PieceChain(segment, sources);
    if (!chain.empty()) {
      auto [at, added] = index.emplace(chain, branches.size());
      if (added) branches.push_back({chain, "", -1, 0});
      AddStretch(branches[at->second], start - kBoundaryGuard, end - kBoundaryGuard);
    }
    start = end;
  }
  for (TBranch& branch : branches) CloseStretch(branch);
  return branches;
}

}  // namespace

std::string UprightSteps(int rotation) {
  switch (((rotation % 360) + 360) % 360) {
    case 90:
      return "transpose=cclock";
    case 180:
      return "hflip,vflip";
    case 270:
      return "transpose=clock";
    default:
      return "";
  }
}

std::string PieceChain(const TFlatSegment& segment, const TSourceFactsMap& sources) {
  // Only a piece rendered from its source is decoded upright and filtered; an insert that
  // replaced a blend is already in the project frame.
  if (segment.Kind != fsClip || !segment.NeedsRender || !segment.Layers.empty()) return "";
  std::string chain;
  // A piece that is only rendered is not listed: the flattening knows its source's turn.
  auto facts = sources.find(segment.File);
  const int rotation = facts != sources.end() ? facts->second.Rotation : segment.SourceRotation;
  Append(chain, UprightSteps(rotation));
  Append(chain, segment.Filter);
  return chain;
}

int OutputRotation(const TRenderPlan& plan, const TSourceFactsMap& sources) {
  for (const TRenderStretch& stretch : plan.Stretches) {
    if (stretch.Kind != TStretchKind::Copy) continue;
    auto facts = sources.find(stretch.File);
    if (facts != sources.end() && facts->second.Ok) return facts->second.Rotation;
  }
  return 0;
}

std::string PreviewPictureFilter(const TFlatSegmentArray& picture, const TRenderPlan& plan,
                                 const TSourceFactsMap& sources, const TMediaInfo& master) {
  const std::vector<TBranch> branches = Branches(picture, sources);
  const std::string turn = UprightSteps(OutputRotation(plan, sources));
  if (branches.empty()) return turn;
  // The stored pictures are in the project frame already; the fit only guards the overlays'
  // size against a piece that is not.
  const int count = static_cast<int>(branches.size());
  std::string graph = InvariantFormat("split=%d", count + 1);
  for (int i = 0; i <= count; ++i) graph += InvariantFormat("[p%d]", i);
  const std::string fit = LetterboxFilter(master.width, master.height);
  graph += ";[p0]" + (fit.empty() ? std::string("null") : fit) + "[m0]";
  for (int i = 1; i <= count; ++i)
    graph += InvariantFormat(";[p%d]%s[b%d]", i, branches[i - 1].chain.c_str(), i);
  for (int i = 1; i <= count; ++i) {
    graph +=
        InvariantFormat(";[m%d][b%d]overlay=enable='%s'", i - 1, i, branches[i - 1].enable.c_str());
    if (i < count) graph += InvariantFormat("[m%d]", i);
  }
  if (!turn.empty()) graph += "," + turn;
  return graph;
}
