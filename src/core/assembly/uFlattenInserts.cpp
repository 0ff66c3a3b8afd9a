// Insert names and lengths, the per-track sound lists of the preview, and the mix requests
// for layered segments.
#include <algorithm>
#include <cmath>

#include "assembly/uFlatten.h"
#include "assembly/uFlattenPass.h"
#include "base/uAppTypes.h"
#include "platform/uPaths.h"

namespace {

// The gap of d seconds in a sound list, with its request when the silence file is missing.
void AddSilence(const TProject& project, double d, TFlatSegmentArray& segments,
                TGenRequests& requests) {
  // A gap no longer than the tolerance gets no segment, so the list can end up shorter than the
  // timeline by that sliver.
  if (d <= kTimeEps) return;
  TGenRequest request;
  request.Kind = grSilence;
  request.Length = StandardLength(d);
  request.OutPath = InsertPath(project.CacheDir(), project.master, request);
  TFlatSegment seg;
  seg.Kind = fsGap;
  // The segment keeps the exact gap while its file has a standard length: a 20 s gap names the 60
  // s silence and uses 20 s of it.
  seg.Duration = d;
  seg.File = request.OutPath;
  segments.push_back(seg);
  // Gaps that round up to the same standard length share a path, so gaps of 5 s and 12 s both name
  // the 15 s file and ask for it once.
  const bool asked = std::any_of(requests.begin(), requests.end(), [&](const TGenRequest& r) {
    return r.OutPath == request.OutPath;
  });
  if (!asked && !FileExists(request.OutPath)) requests.push_back(request);
}

}  // namespace

double StandardLength(double d) {
  // The table must stay in ascending order, because the first entry that is long enough wins: 15
  // gives 15, while 16 gives 60.
  for (double length : kStandardLengths)
    if (length >= d - kTimeEps) return length;
  return kStandardLengths[std::size(kStandardLengths) - 1];
}

TVideoTarget InsertVideoTarget(const TMediaInfo& master) {
  if (master.has_video) return VideoTargetOf(master);
  // A project of sound files alone writes no picture; its preview still shows black.
  return {"h264", "yuv420p", 25, 1, 640, 360};
}

TAudioTarget InsertAudioTarget(const TMediaInfo& master) {
  return AudioTargetOf(master, master.has_audio ? master.audio_codec : "");
}

std::string InsertRecipe(const TMediaInfo& master, int kind) {
  // Raised whenever the commands' fixed settings (encoder options, filters) change, so that
  // files made by the earlier commands are not taken for the new ones.
  static constexpr const char* kCommandsVersion = "2";
  const TVideoTarget v = InsertVideoTarget(master);
  const TAudioTarget a = InsertAudioTarget(master);
  std::string picture = InvariantFormat("v=%s,%s,%dx%d,%d/%d", v.codec.c_str(), v.pix_fmt.c_str(),
                                        v.width, v.height, v.fps_num, v.fps_den);
  // A turned project's pictures are stored turned (a still fitted into the frame as shown).
  if (master.has_video && master.rotation != 0)
    picture += InvariantFormat(",turn=%d", master.rotation);
  const std::string sound =
      InvariantFormat("a=%s,%d,%d", a.codec.c_str(), a.sample_rate, a.channels);
  std::string recipe = std::string("r") + kCommandsVersion + ";";
  // Only what a kind contains goes into its recipe, so a new frame size renames black, picture and
  // mix files but leaves silence files valid. Black and picture inserts take the default branch,
  // as they carry both streams.
  switch (kind) {
    case grSilence:
      return recipe + sound;
    case grMix:  // a mix has no sound of its own
      return recipe + picture;
    default:
      return recipe + picture + ";" + sound;
  }
}

std::string InsertPath(const std::string& cache_dir, const TMediaInfo& master,
                       const TGenRequest& request) {
  // Whole milliseconds keep floating-point noise out of the name: 15 s becomes 15000.
  const long long ms = std::llrint(request.Length * 1000);
  const std::string folder = IncludeTrailingDelimiter(cache_dir) + "gen" + PathDelim;
  const std::string recipe = InsertRecipe(master, request.Kind);
  switch (request.Kind) {
    case grBlack: {
      const std::string digest = Md5Hex(recipe).substr(0, 12);
      return folder + InvariantFormat("black_%s_%lld.mkv", digest.c_str(), ms);
    }
    // The picture's path is part of the digest, since two pictures of equal length and recipe
    // would otherwise share one file.
    case grPicture: {
      const std::string digest =
          Md5Hex(request.Input + "|" + std::to_string(ms) + "|" + recipe).substr(0, 12);
      return folder + InvariantFormat("img_%s_%lld.mkv", digest.c_str(), ms);
    }
    case grSilence: {
      const std::string digest = Md5Hex(recipe).substr(0, 12);
      return folder + InvariantFormat("silence_%s_%lld.m4a", digest.c_str(), ms);
    }
    // Input holds the MixKey text here, so the name follows each layer's file, position, filter
    // and levels.
    case grMix: {
      const std::string digest = Md5Hex(request.Input + "|" + recipe).substr(0, 12);
      return folder + InvariantFormat("mix_%s_%lld.mkv", digest.c_str(), ms);
    }
    // Kinds without a case, such as grStreamCopy, get an empty path and cannot be named through
    // this function.
    default:
      return "";
  }
}

std::string MixKey(double duration, const TSegmentLayers& layers) {
  std::string key = SecondsToText(duration);
  // Layers are added in list order, so the same layers in another order make a different key.
  for (const TSegmentLayer& layer : layers)
    key += "|" + layer.File + "@" + SecondsToText(layer.SourceIn) + "#" + layer.Filter + "*" +
           SecondsToText(layer.Level) + ">" + SecondsToText(layer.From) + "<" +
           SecondsToText(layer.To);
  return key;
}

bool FlattenAudioTrack(const TProject& project, const TTrack& track, double length,
                       TFlatSegmentArray& segments, TGenRequests& requests) {
  segments.clear();
  requests.clear();
  std::vector<const TClip*> clips;
  // Black clips make no sound; leaving them out lets their stretch be filled as a gap.
  for (const auto& clip : track.clips)
    if (clip->kind != TClipKind::Black) clips.push_back(clip.get());
  // Clips that start together keep their track order, so the earlier one in the track is placed
  // first.
  std::stable_sort(clips.begin(), clips.end(),
                   [](const TClip* x, const TClip* y) { return x->tl_start < y->tl_start; });
  // End of the sound placed so far. Where clips overlap, the one that starts first plays to its
  // end and the next gives up its covered beginning.
  double p = 0;
  bool any_clip = false;
  for (const TClip* clip : clips) {
    // A clip that ends inside the sound already placed adds nothing.
    if (clip->EndTime() <= p + kTimeEps) continue;
    if (clip->tl_start > p) AddSilence(project, clip->tl_start - p, segments, requests);
    const TMediaItem* item = project.FindMediaById(clip->media);
    if (!item) continue;
    TFlatSegment seg;
    seg.Kind = fsClip;
    seg.File = SourceFileOf(*item);
    // With p at 10, a clip spanning 8 to 15 enters 2 s past its src_in and lasts 5 s.
    seg.SourceIn = std::max(p - clip->tl_start, 0.0) + clip->src_in;
    seg.Duration = clip->EndTime() - std::max(clip->tl_start, p);
    seg.Volume = clip->volume;
    segments.push_back(seg);
    p = clip->EndTime();
    any_clip = true;
  }
  // The length only pads the tail; clips that reach beyond it are not cut.
  if (length > p) AddSilence(project, length - p, segments, requests);
  // A track without a placed clip still yields its silence, but the result is false.
  return any_clip;
}

TGenRequests MixRequests(const TProject& project, TFlatSegmentArray& segments) {
  TGenRequests requests;
  double position = 0;
  for (TFlatSegment& seg : segments) {
    const double start = position;
    // Advanced before the layer check, because segments without layers also take up timeline and
    // later start times depend on them.
    position += seg.Duration;
    if (seg.Layers.empty()) continue;
    TGenRequest request;
    request.Kind = grMix;
    request.Input = MixKey(seg.Duration, seg.Layers);
    request.Length = seg.Duration;
    request.Layers = seg.Layers;
    request.StartTime = start;
    request.EndTime = position;
    request.OutPath = InsertPath(project.CacheDir(), project.master, request);
    if (FileExists(request.OutPath)) {
      // The mix covers exactly this segment, so it is read from 0 and needs no further rendering.
      // Segments whose file is still missing keep their layers, so a later call can swap them once
      // the files exist.
      seg.File = request.OutPath;
      seg.SourceIn = 0;
      seg.ImagePath.clear();
      seg.NeedsRender = false;
      seg.Layers.clear();
    } else if (std::none_of(requests.begin(), requests.end(),
                            [&](const TGenRequest& r) { return r.OutPath == request.OutPath; })) {
      // Equal compositions share one file, so one request makes it for all of them.
      requests.push_back(request);
    }
  }
  return requests;
}

TGenRequests StandardInsertRequests(const TProject& project) {
  if (!project.master.has_video) return {};  // no picture yet: its black would be guessed
  TGenRequest request;
  request.Kind = grBlack;
  // Only the shortest step is requested here, giving a name that ends in _15000.mkv.
  request.Length = kStandardLengths[0];
  request.OutPath = InsertPath(project.CacheDir(), project.master, request);
  if (FileExists(request.OutPath)) return {};
  return {request};
}
