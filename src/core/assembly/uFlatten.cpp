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

// The sorted result keeps duplicates, and FlattenKind skips the empty stretches they make. Fades
// are capped at the clip's duration, so their points stay inside it: a clip at 2 lasting 5, with
// fade_in 1 and fade_out 10, gives 2, 7, 3 and 7 - 5 = 2.
std::vector<double> BoundaryPoints(const TFlatPass& pass, double length) {
  std::vector<double> points{0};
  // The end point is needed even when this kind's clips stop earlier: the rest up to length then
  // becomes a gap.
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
  // Starts, ends and fade edges are all boundary points, so what the midpoint shows holds for the
  // whole stretch. It must be the same expression FlattenKind gives to MoveTo, or the swept sets
  // are not used.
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
    const TMediaItem* item = pass.Media(top->media);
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
  // The source must run on without a jump: a piece from 10 lasting 4 joins one that starts at 14,
  // but not one that starts at 15, where a part was cut out.
  return prev.Kind == fsClip && next.Kind == fsClip && prev.File == next.File &&
         prev.Layers.empty() && next.Layers.empty() &&
         std::fabs(prev.Volume - next.Volume) < 0.001 && prev.NeedsRender == next.NeedsRender &&
         prev.Filter == next.Filter &&
         std::fabs(prev.SourceIn + prev.Duration - next.SourceIn) <= kTimeEps;
}

// Pieces must arrive in timeline order, since only the last one kept is compared with the new one.
void Keep(TFlatSegmentArray& segments, TFlatSegment&& seg) {
  if (!segments.empty() && CanMerge(segments.back(), seg)) {
    segments.back().Duration += seg.Duration;
    // The joined piece keeps the first one's start and PreciseStart, but its end is now the new
    // piece's, so that flag has to follow.
    segments.back().PreciseEnd = seg.PreciseEnd;
    return;
  }
  segments.push_back(std::move(seg));
}

// Turns the insert paths chosen during the pass into work: each path is asked for at most once,
// and only when its file is not there yet.
TGenRequests InsertRequests(const TFlatPass& pass, const TFlatSegmentArray& segments) {
  TGenRequests requests;
  std::set<std::string> asked;
  auto ask = [&](const TGenRequest& request) {
    // The path is marked as asked before the disk is looked at, so a repeated path costs no second
    // FileExists.
    if (request.OutPath.empty() || !asked.insert(request.OutPath).second) return;
    if (!FileExists(request.OutPath)) requests.push_back(request);
  };
  for (const TFlatSegment& seg : segments) {
    if (seg.Kind == fsGap || seg.Kind == fsPicture) {
      TGenRequest request;
      request.Kind = seg.Kind == fsGap ? grBlack : grPicture;
      request.Input = seg.ImagePath;
      // Must be the same StandardLength that BlackInsert and PictureInsert put into the path's
      // request, not the piece's exact duration.
      request.Length = StandardLength(seg.Duration);
      request.OutPath = seg.File;
      ask(request);
    }
    // Layers may show a black filler or a picture through their inserts.
    for (const TSegmentLayer& layer : seg.Layers) {
      // A layer whose file is not among the pass's inserts needs no generating and is passed over.
      auto found = pass.inserts.find(layer.File);
      if (found != pass.inserts.end()) ask(found->second);
    }
  }
  return requests;
}

}  // namespace

// Keeps plain pointers and clip indexes into the project, so the project must outlive the pass and
// its tracks and clips must not change meanwhile. Only active tracks of the asked kind enter, in
// project order, which TopClip relies on.
TFlatPass::TFlatPass(const TProject& project_, TTrackKind kind_)
    : project(project_), kind(kind_), cache_dir(project_.CacheDir()) {
  for (const auto& item : project.pool) media_.emplace(item->id, item.get());
  for (const auto& track : project.tracks)
    if (track->kind == kind && IsTrackActive(project, *track)) tracks.push_back(track.get());
  for (size_t t = 0; t < tracks.size(); ++t) {
    track_index_.emplace(tracks[t], t);
    for (size_t c = 0; c < tracks[t]->clips.size(); ++c) {
      const TClip& clip = *tracks[t]->clips[c];
      starts_.push_back({clip.tl_start, t, c});
      ends_.push_back({clip.EndTime(), t, c});
    }
  }
  auto by_time = [](const TEdge& x, const TEdge& y) { return x.time < y.time; };
  std::sort(starts_.begin(), starts_.end(), by_time);
  std::sort(ends_.begin(), ends_.end(), by_time);
  active_.resize(tracks.size());
}

// Brings the active clip sets to time t. While t rises, each clip enters and leaves its track's
// set once, instead of every clip being tested at every stretch.
void TFlatPass::MoveTo(double t) {
  if (swept_ && t < position_) {  // not rising: start the sweep again
    next_start_ = next_end_ = 0;
    for (auto& clips : active_) clips.clear();
  }
  // A clip contains t when it starts at or before t and ends after it; every clip ending by t
  // has started by then, so starts are taken first.
  for (; next_start_ < starts_.size() && starts_[next_start_].time <= t; ++next_start_)
    active_[starts_[next_start_].track].insert(starts_[next_start_].clip);
  for (; next_end_ < ends_.size() && ends_[next_end_].time <= t; ++next_end_)
    active_[ends_[next_end_].track].erase(ends_[next_end_].clip);
  position_ = t;
  swept_ = true;
}

// Null means the sets do not answer for this moment or track, and the caller must scan the clips
// itself. An empty set is a real answer: no clip is there.
const std::set<size_t>* TFlatPass::SweptClips(const TTrack& track, double t) const {
  if (!swept_ || t != position_) return nullptr;
  auto found = track_index_.find(&track);
  return found == track_index_.end() ? nullptr : &active_[found->second];
}

const TMediaItem* TFlatPass::Media(const std::string& id) const {
  auto found = media_.find(id);
  return found == media_.end() ? nullptr : found->second;
}

// Tracks come in project order, clips within one by rising index, on both paths. Black fillers are
// included, as Counts is not applied here.
std::vector<const TClip*> TFlatPass::ClipsAt(double t) const {
  std::vector<const TClip*> clips;
  for (const TTrack* track : tracks) {
    if (const std::set<size_t>* swept = SweptClips(*track, t)) {
      for (size_t index : *swept) clips.push_back(track->clips[index].get());
      continue;
    }
    for (const auto& clip : track->clips)
      if (clip->Contains(t)) clips.push_back(clip.get());
  }
  return clips;
}

std::string TFlatPass::BlackInsert(double d) {
  TGenRequest request;
  request.Kind = grBlack;
  request.Length = StandardLength(d);
  request.OutPath = InsertPath(cache_dir, project.master, request);
  // Remembered by path so that InsertRequests can find the request when the insert appears only as
  // a layer's file.
  inserts.emplace(request.OutPath, request);
  return request.OutPath;
}

std::string TFlatPass::PictureInsert(const std::string& picture, double d) {
  TGenRequest request;
  request.Kind = grPicture;
  request.Input = picture;
  request.Length = StandardLength(d);
  request.OutPath = InsertPath(cache_dir, project.master, request);
  inserts.emplace(request.OutPath, request);
  return request.OutPath;
}

// In a picture pass a black filler hides the tracks after it; in a sound pass it is looked
// through.
bool TFlatPass::Counts(const TClip& clip) const {
  return kind == TTrackKind::Video || clip.kind != TClipKind::Black;
}

// Where clips overlap on a track, the lowest index wins. Passing a found clip as skip reveals
// another one at the same moment; null skips nothing.
const TClip* TFlatPass::ClipOn(const TTrack& track, double t, const TClip* skip) const {
  if (const std::set<size_t>* swept = SweptClips(track, t)) {
    for (size_t index : *swept) {
      const TClip* clip = track.clips[index].get();
      if (clip != skip && Counts(*clip)) return clip;
    }
    return nullptr;
  }
  for (const auto& clip : track.clips)
    if (clip.get() != skip && clip->Contains(t) && Counts(*clip)) return clip.get();
  return nullptr;
}

// The first track in project order with a counting clip wins. The track pointer is always written,
// so it must not be null.
const TClip* TFlatPass::TopClip(double t, const TTrack** track) const {
  for (const TTrack* candidate : tracks)
    if (const TClip* clip = ClipOn(*candidate, t)) {
      *track = candidate;
      return clip;
    }
  *track = nullptr;
  return nullptr;
}

// Mute beats solo. One solo track of either kind switches off all tracks without solo, in both
// passes.
bool IsTrackActive(const TProject& project, const TTrack& track) {
  if (track.muted) return false;
  for (const auto& other : project.tracks)
    if (other->solo) return track.solo;
  return true;
}

// Measured over both kinds, so that pictures and sound cover the same span: with pictures to 10
// and sound to 12, the picture list gets a gap from 10 to 12.
double TimelineLength(const TProject& project) {
  double length = 0;
  for (const auto& track : project.tracks)
    if (IsTrackActive(project, *track))
      for (const auto& clip : track->clips) length = std::max(length, clip->EndTime());
  return length;
}

// False means either cancelled or nothing produced; requests are empty after a cancel.
bool FlattenKind(const TProject& project, TTrackKind kind, double length,
                 TFlatSegmentArray& segments, TGenRequests& requests,
                 const std::function<bool()>& cancelled) {
  segments.clear();
  requests.clear();
  TFlatPass pass(project, kind);
  const std::vector<double> points = BoundaryPoints(pass, length);
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    // Asked at stretch 0, 1024, 2048 and so on, to keep the callback cheap on long timelines.
    if (cancelled && i % 1024 == 0 && cancelled()) {
      segments.clear();
      return false;
    }
    const double a = points[i], b = points[i + 1];
    if (b - a < kTimeEps) continue;
    // Must come before MakeCandidate, whose lookups use the sets of this moment.
    pass.MoveTo((a + b) / 2);
    TFlatSegment seg;
    if (MakeCandidate(pass, a, b, seg)) Keep(segments, std::move(seg));
  }
  requests = InsertRequests(pass, segments);
  return !segments.empty();
}

bool FlattenTimeline(const TProject& project, TFlatSegmentArray& video, TFlatSegmentArray& audio,
                     TGenRequests& requests, const std::function<bool()>& cancelled) {
  video.clear();
  audio.clear();
  requests.clear();
  const double length = TimelineLength(project);
  if (length <= 0) return false;
  if (!FlattenKind(project, TTrackKind::Video, length, video, requests, cancelled)) return false;
  TGenRequests sound_requests;
  FlattenKind(project, TTrackKind::Audio, length, audio, sound_requests, cancelled);
  // The sound pass's result is not looked at, so a cancel during it is noticed here; cancelled
  // must therefore keep answering true once it has.
  if (cancelled && cancelled()) {
    video.clear();
    audio.clear();
    requests.clear();
    return false;
  }
  // Both passes name the same black inserts for their gaps: ask for each file once.
  std::set<std::string> known;
  for (const TGenRequest& request : requests) known.insert(request.OutPath);
  for (const TGenRequest& request : sound_requests)
    if (known.insert(request.OutPath).second) requests.push_back(request);
  return true;
}
