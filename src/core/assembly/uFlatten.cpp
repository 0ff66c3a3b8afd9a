// Flattening passes: boundary points, the top clip of each stretch, gaps and pictures,
// merging of consecutive pieces, and the requests for missing inserts.
#include "assembly/uFlatten.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "assembly/uFlattenPass.h"
#include "base/uAppTypes.h"
#include "platform/uPaths.h"

namespace {

std::vector<double> BoundaryPoints(const TFlatPass& pass, double length) {
  std::vector<double> points{0};
  if (length > 0) points.push_back(length);
  for (const TTrack* track : pass.tracks)
    for (const auto& clip : track->clips) {
      points.push_back(clip->tl_start);
      points.push_back(clip->EndTime());
      if (clip->fade_in > 0)
        points.push_back(clip->tl_start + std::min(clip->fade_in, clip->duration));
      if (clip->fade_out > 0)
        points.push_back(clip->EndTime() - std::min(clip->fade_out, clip->duration));
    }
  std::sort(points.begin(), points.end());
  return points;
}

// A candidate for [a, b): a gap, a picture or a clip piece. False when it is dropped.
bool MakeCandidate(TFlatPass& pass, double a, double b, TFlatSegment& seg) {
  const TTrack* track = nullptr;
  const TClip* top = pass.TopClip((a + b) / 2, &track);
  seg = TFlatSegment{};
  seg.Duration = b - a;
  // A black filler shows the same black as an empty stretch.
  if (!top || top->kind == TClipKind::Black) {
    seg.Kind = fsGap;
    seg.File = pass.BlackInsert(b - a);
    return true;
  }
  if (top->kind == TClipKind::Image) {
    const TMediaItem* item = pass.project.FindMediaById(top->media);
    if (!item) return false;
    seg.Kind = fsPicture;
    seg.ImagePath = SourceFileOf(*item);
    seg.Volume = top->volume;
    seg.File = pass.PictureInsert(seg.ImagePath, b - a);
    return true;
  }
  return MakeClipSegment(pass, *track, *top, a, b, seg);
}

// Consecutive stretches of one file become one piece. Pieces that are rendered differently
// (another filter, or copy against re-encode) stay apart so neither loses its look.
bool CanMerge(const TFlatSegment& prev, const TFlatSegment& next) {
  return prev.Kind == fsClip && next.Kind == fsClip && prev.File == next.File &&
         prev.Layers.empty() && next.Layers.empty() &&
         std::fabs(prev.Volume - next.Volume) < 0.001 && prev.NeedsRender == next.NeedsRender &&
         prev.Filter == next.Filter &&
         std::fabs(prev.SourceIn + prev.Duration - next.SourceIn) <= kTimeEps;
}

void Keep(TFlatSegmentArray& segments, TFlatSegment&& seg) {
  if (!segments.empty() && CanMerge(segments.back(), seg)) {
    segments.back().Duration += seg.Duration;
    segments.back().PreciseEnd = seg.PreciseEnd;
    return;
  }
  segments.push_back(std::move(seg));
}

TGenRequests InsertRequests(const TFlatPass& pass, const TFlatSegmentArray& segments) {
  TGenRequests requests;
  std::set<std::string> asked;
  auto ask = [&](const TGenRequest& request) {
    if (request.OutPath.empty() || FileExists(request.OutPath)) return;
    if (!asked.insert(request.OutPath).second) return;
    requests.push_back(request);
  };
  for (const TFlatSegment& seg : segments) {
    if (seg.Kind == fsGap || seg.Kind == fsPicture) {
      TGenRequest request;
      request.Kind = seg.Kind == fsGap ? grBlack : grPicture;
      request.Input = seg.ImagePath;
      request.Length = StandardLength(seg.Duration);
      request.OutPath = seg.File;
      ask(request);
    }
    // Layers may show a black filler or a picture through their inserts.
    for (const TSegmentLayer& layer : seg.Layers) {
      auto found = pass.inserts.find(layer.File);
      if (found != pass.inserts.end()) ask(found->second);
    }
  }
  return requests;
}

}  // namespace

TFlatPass::TFlatPass(const TProject& project_, TTrackKind kind_)
    : project(project_), kind(kind_), cache_dir(project_.CacheDir()) {
  for (const auto& track : project.tracks)
    if (track->kind == kind && IsTrackActive(project, *track)) tracks.push_back(track.get());
}

std::string TFlatPass::BlackInsert(double d) {
  TGenRequest request;
  request.Kind = grBlack;
  request.Length = StandardLength(d);
  request.OutPath = InsertPath(cache_dir, request);
  inserts.emplace(request.OutPath, request);
  return request.OutPath;
}

std::string TFlatPass::PictureInsert(const std::string& picture, double d) {
  TGenRequest request;
  request.Kind = grPicture;
  request.Input = picture;
  request.Length = StandardLength(d);
  request.OutPath = InsertPath(cache_dir, request);
  inserts.emplace(request.OutPath, request);
  return request.OutPath;
}

bool TFlatPass::Counts(const TClip& clip) const {
  return kind == TTrackKind::Video || clip.kind != TClipKind::Black;
}

const TClip* TFlatPass::ClipOn(const TTrack& track, double t, const TClip* skip) const {
  for (const auto& clip : track.clips)
    if (clip.get() != skip && clip->Contains(t) && Counts(*clip)) return clip.get();
  return nullptr;
}

const TClip* TFlatPass::TopClip(double t, const TTrack** track) const {
  for (const TTrack* candidate : tracks)
    if (const TClip* clip = ClipOn(*candidate, t)) {
      *track = candidate;
      return clip;
    }
  *track = nullptr;
  return nullptr;
}

bool IsTrackActive(const TProject& project, const TTrack& track) {
  if (track.muted) return false;
  for (const auto& other : project.tracks)
    if (other->solo) return track.solo;
  return true;
}

double TimelineLength(const TProject& project) {
  double length = 0;
  for (const auto& track : project.tracks)
    if (IsTrackActive(project, *track))
      for (const auto& clip : track->clips) length = std::max(length, clip->EndTime());
  return length;
}

bool FlattenKind(const TProject& project, TTrackKind kind, double length,
                 TFlatSegmentArray& segments, TGenRequests& requests) {
  segments.clear();
  requests.clear();
  TFlatPass pass(project, kind);
  const std::vector<double> points = BoundaryPoints(pass, length);
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    const double a = points[i], b = points[i + 1];
    if (b - a < kTimeEps) continue;
    TFlatSegment seg;
    if (MakeCandidate(pass, a, b, seg)) Keep(segments, std::move(seg));
  }
  requests = InsertRequests(pass, segments);
  return !segments.empty();
}

bool FlattenTimeline(const TProject& project, TFlatSegmentArray& video, TFlatSegmentArray& audio,
                     TGenRequests& requests) {
  video.clear();
  audio.clear();
  requests.clear();
  const double length = TimelineLength(project);
  if (length <= 0) return false;
  if (!FlattenKind(project, TTrackKind::Video, length, video, requests)) return false;
  TGenRequests sound_requests;
  FlattenKind(project, TTrackKind::Audio, length, audio, sound_requests);
  // Both passes name the same black inserts for their gaps: ask for each file once.
  for (const TGenRequest& request : sound_requests) {
    const bool known = std::any_of(requests.begin(), requests.end(), [&](const TGenRequest& r) {
      return r.OutPath == request.OutPath;
    });
    if (!known) requests.push_back(request);
  }
  return true;
}
