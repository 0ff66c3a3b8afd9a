// A clip's piece of the flattened timeline: where it comes from, whether it can be copied,
// the picture filter it needs, and its layers (transition, opacity, fades, sound mix).
#include <algorithm>
#include <cmath>

#include "assembly/uFlattenPass.h"
#include "assembly/uTransformFilter.h"
#include "media/uDisplayRotation.h"
#include "media/uMediaProbe.h"
#include "platform/uPaths.h"

namespace {

// How a clip's picture reaches the project frame.
struct TClipLook {
  bool blocking = false;     // its file cannot be stream-copied into the edit
  bool transformed = false;  // its transform changes the picture
  std::string filter;        // the chain to the frame when either is set (may be empty)
};

TClipLook LookOf(const TFlatPass& pass, const TClip& clip, const TMediaItem& item) {
  const TMediaInfo& master = pass.project.master;
  TClipLook look;
  // Sizes as shown: ffmpeg decodes every source turned upright, and the chain ends with the
  // turn that stores the picture as the master's are stored.
  int W = 0, H = 0;
  ShownFrame(master, W, H);
  int sw = 0, sh = 0;
  DisplayedSize(item.info.width, item.info.height, item.info.rotation, sw, sh);
  if (!item.normalized_path.empty()) {
    // The normalised copy already has the project's parameters and the item's transform;
    // only a clip transform of its own still has to be applied, to a frame-sized picture.
    if (clip.transform == item.transform) return look;
    sw = W;
    sh = H;
  } else {
    look.blocking = HasBlocking(CompareMedia(master, item.info));
  }
  look.transformed = !IsIdentityTransform(clip.transform, sw, sh, W, H);
  if (look.blocking || look.transformed)
    look.filter = StoredAsMaster(TransformFilter(clip.transform, sw, sh, W, H), master.rotation);
  return look;
}

// The envelope of a clip's fades at timeline position t: 0..1.
double FadeGain(const TClip& clip, double t) {
  double gain = 1;
  if (clip.fade_in > 0) gain = std::min(gain, (t - clip.tl_start) / clip.fade_in);
  if (clip.fade_out > 0) gain = std::min(gain, (clip.EndTime() - t) / clip.fade_out);
  return std::clamp(gain, 0.0, 1.0);
}

// One layer showing `clip` (nullptr: black) over [a, b) with the given levels.
TSegmentLayer Layer(TFlatPass& pass, const TClip* clip, double a, double b, double from,
                    double to) {
  const TMediaInfo& master = pass.project.master;
  TSegmentLayer layer;
  layer.From = layer.Level = from;
  layer.To = to;
  layer.Filter = LetterboxFilter(master.width, master.height);
  if (!clip || clip->kind == TClipKind::Black) {
    layer.File = pass.BlackInsert(b - a);
    return layer;
  }
  const TMediaItem* item = pass.Media(clip->media);
  if (clip->kind == TClipKind::Image) {
    // A still picture takes part through its generated clip, already in the project frame.
    if (item) layer.File = pass.PictureInsert(SourceFileOf(*item), b - a);
    return layer;
  }
  layer.SourceIn = a - clip->tl_start + clip->src_in;
  if (!item) return layer;
  layer.File = SourceFileOf(*item);
  const TClipLook look = LookOf(pass, *clip, *item);
  // The inserts are stored as the output stores its pictures; a clip decodes upright.
  int W = 0, H = 0;
  ShownFrame(master, W, H);
  layer.Filter =
      look.filter.empty() ? StoredAsMaster(LetterboxFilter(W, H), master.rotation) : look.filter;
  return layer;
}

// The two clips of a same-track overlap, the earlier-starting one first.
void OrderPair(const TClip& top, const TClip& partner, const TClip*& first, const TClip*& second) {
  const bool top_first = top.tl_start <= partner.tl_start;
  first = top_first ? &top : &partner;
  second = top_first ? &partner : &top;
}

// How far [a, b) lies into the overlap of a same-track pair: 0 at the overlap's start, 1 at its
// end. A transition split by another track's boundary goes on where the previous piece
// stopped instead of starting again.
void OverlapShare(const TClip& first, const TClip& second, double a, double b, double& at_a,
                  double& at_b) {
  const double start = second.tl_start;
  const double length = std::min(first.EndTime(), second.EndTime()) - start;
  at_a = 0;
  at_b = 1;
  if (length < kTimeEps) return;
  at_a = std::clamp((a - start) / length, 0.0, 1.0);
  at_b = std::clamp((b - start) / length, 0.0, 1.0);
}

// The first counting clip containing t on an active track below `track`.
const TClip* ClipBelow(const TFlatPass& pass, const TTrack& track, double t) {
  auto at = std::find(pass.tracks.begin(), pass.tracks.end(), &track);
  if (at == pass.tracks.end()) return nullptr;
  for (++at; at != pass.tracks.end(); ++at)
    if (const TClip* clip = pass.ClipOn(**at, t)) return clip;
  return nullptr;
}

// Picture layers by precedence: transition, opacity, fade-in, fade-out.
TSegmentLayers PictureLayers(TFlatPass& pass, const TTrack& track, const TClip& top, double a,
                             double b) {
  const double m = (a + b) / 2;
  if (const TClip* partner = pass.ClipOn(track, m, &top)) {
    const TClip *first, *second;
    OrderPair(top, *partner, first, second);
    double at_a, at_b;
    OverlapShare(*first, *second, a, b, at_a, at_b);
    return {Layer(pass, first, a, b, 1 - at_a, 1 - at_b), Layer(pass, second, a, b, at_a, at_b)};
  }
  if (top.opacity < 0.999) {
    // Over an empty stretch the clip shows against black, as everywhere else.
    return {Layer(pass, ClipBelow(pass, track, m), a, b, 1, 1),
            Layer(pass, &top, a, b, top.opacity, top.opacity)};
  }
  if (top.fade_in > 0 && b <= top.tl_start + top.fade_in + kTimeEps)
    return {Layer(pass, &top, a, b, (a - top.tl_start) / top.fade_in,
                  (b - top.tl_start) / top.fade_in)};
  if (top.fade_out > 0 && top.EndTime() - top.fade_out - kTimeEps <= a)
    return {Layer(pass, &top, a, b, (top.EndTime() - a) / top.fade_out,
                  (top.EndTime() - b) / top.fade_out)};
  return {};
}

// A sound layer of `clip` at its volume, shaped by its own fades.
TSegmentLayer SoundLayer(TFlatPass& pass, const TClip& clip, double a, double b, double from_share,
                         double to_share) {
  return Layer(pass, &clip, a, b, clip.volume * FadeGain(clip, a) * from_share,
               clip.volume * FadeGain(clip, b) * to_share);
}

// Sound layers: a same-track crossfade or the top clip, then every other clip that sounds
// at the same time. A single layer stays only when it changes level (a fade).
TSegmentLayers SoundLayers(TFlatPass& pass, const TTrack& track, const TClip& top, double a,
                           double b) {
  const double m = (a + b) / 2;
  TSegmentLayers layers;
  const TClip* partner = pass.ClipOn(track, m, &top);
  if (partner) {
    const TClip *first, *second;
    OrderPair(top, *partner, first, second);
    double at_a, at_b;
    OverlapShare(*first, *second, a, b, at_a, at_b);
    layers.push_back(SoundLayer(pass, *first, a, b, 1 - at_a, 1 - at_b));
    layers.push_back(SoundLayer(pass, *second, a, b, at_a, at_b));
  } else {
    layers.push_back(SoundLayer(pass, top, a, b, 1, 1));
  }
  for (const TClip* clip : pass.ClipsAt(m))
    if (clip != &top && clip != partner && pass.Counts(*clip))
      layers.push_back(SoundLayer(pass, *clip, a, b, 1, 1));
  if (layers.size() == 1) {
    const TSegmentLayer& only = layers.front();
    if (std::fabs(only.From - only.To) < 0.001 && std::fabs(only.From - top.volume) < 0.001)
      layers.clear();
  }
  return layers;
}

bool FadeApplies(const TClip& top, double a, double b) {
  return (top.fade_in > 0 && b <= top.tl_start + top.fade_in + kTimeEps) ||
         (top.fade_out > 0 && top.EndTime() - top.fade_out - kTimeEps <= a);
}

}  // namespace

std::string SourceFileOf(const TMediaItem& item) { return ExpandFileName(item.EffectivePath()); }

bool MakeClipSegment(TFlatPass& pass, const TTrack& track, const TClip& top, double a, double b,
                     TFlatSegment& seg) {
  const TMediaItem* item = pass.Media(top.media);
  if (!item) return false;
  seg.Kind = fsClip;
  seg.File = SourceFileOf(*item);
  // A normalised copy is stored turned as the project is.
  seg.SourceRotation =
      item->normalized_path.empty() ? item->info.rotation : pass.project.master.rotation;
  seg.SourceIn = a - top.tl_start + top.src_in;
  seg.Duration = b - a;
  seg.Volume = top.volume;
  // A segment that begins inside its clip starts at a boundary of the edit's own making (the
  // end of a fade, an overlap or an overlay): it must continue the clip frame for frame, so it
  // is cut exactly there, like a precise edge, instead of jumping to a nearby keyframe.
  const bool at_clip_start = std::fabs(a - top.tl_start) < kTimeEps;
  seg.PreciseStart = at_clip_start ? top.edge_in == TEdgeMode::Precise : true;
  seg.PreciseEnd = top.edge_out == TEdgeMode::Precise && std::fabs(b - top.EndTime()) < kTimeEps;
  const TClipLook look = LookOf(pass, top, *item);
  if (look.blocking || look.transformed) {
    seg.NeedsRender = true;
    seg.Filter = look.filter;
  }
  const double remainder = item->info.duration - seg.SourceIn;
  // Only a clip that runs past its source is shortened; one that ends exactly at the source's
  // end keeps its last frame.
  if (item->info.duration > 0 && remainder > 0 && seg.Duration > remainder + kTimeEps)
    seg.Duration = std::max(remainder, 0.001);
  if (pass.kind == TTrackKind::Video) {
    seg.Layers = PictureLayers(pass, track, top, a, b);
  } else {
    if (FadeApplies(top, a, b)) seg.NeedsRender = true;
    seg.Layers = SoundLayers(pass, track, top, a, b);
  }
  if (!seg.Layers.empty()) seg.NeedsRender = true;
  return true;
}
