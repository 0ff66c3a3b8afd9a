// Reading and writing the project document (.ruko files and undo snapshots).
#include <cmath>

#include "model/uJsonRead.h"
#include "model/uProjectJson.h"

using nlohmann::ordered_json;
using TJson = nlohmann::json;

namespace {

ordered_json ClipToJson(const TClip& clip) {
  ordered_json out;
  out["id"] = clip.id;
  out["media"] = clip.media;
  out["src_in"] = clip.src_in;
  out["tl_start"] = clip.tl_start;
  out["duration"] = clip.duration;
  out["edge_in"] = EdgeModeName(clip.edge_in);
  out["edge_out"] = EdgeModeName(clip.edge_out);
  out["kind"] = ClipKindName(clip.kind);
  out["group"] = clip.group;
  out["volume"] = clip.volume;
  out["opacity"] = clip.opacity;
  out["fade_in"] = clip.fade_in;
  out["fade_out"] = clip.fade_out;
  out["transform"] = TransformToJson(clip.transform);
  return out;
}

ordered_json TrackToJson(const TTrack& track) {
  ordered_json out;
  out["id"] = track.id;
  out["name"] = track.name;
  out["kind"] = track.kind == TTrackKind::Audio ? "audio" : "video";
  out["muted"] = track.muted;
  out["solo"] = track.solo;
  ordered_json clips = ordered_json::array();
  for (const auto& clip : track.clips) clips.push_back(ClipToJson(*clip));
  out["clips"] = std::move(clips);
  return out;
}

ordered_json PoolItemToJson(const TMediaItem& item) {
  ordered_json out;
  out["id"] = item.id;
  out["path"] = item.path;
  out["normalized_path"] = item.normalized_path;
  out["info"] = MediaInfoToJson(item.info);
  out["transform"] = TransformToJson(item.transform);
  return out;
}

TEdgeMode EdgeFromText(const std::string& text) {
  return text == "precise" ? TEdgeMode::Precise : TEdgeMode::Snap;
}

TClipKind ClipKindFromText(const std::string& text) {
  if (text == "image") return TClipKind::Image;
  if (text == "black") return TClipKind::Black;
  if (text == "audio") return TClipKind::Audio;
  return TClipKind::Video;
}

// Times and lengths that cannot be negative read as 0 when a damaged file says otherwise.
double NonNegative(const TJson& object, const char* key, double fallback) {
  double value = json_read::Double(object, key, fallback);
  return value < 0 ? 0 : value;
}

std::unique_ptr<TClip> ClipFromJson(const TJson& object, const TProject& project) {
  auto clip = std::make_unique<TClip>();
  clip->id = json_read::String(object, "id", "");
  clip->media = json_read::String(object, "media", "");
  clip->src_in = NonNegative(object, "src_in", 0);
  clip->tl_start = NonNegative(object, "tl_start", 0);
  clip->duration = NonNegative(object, "duration", 0);
  clip->edge_in = EdgeFromText(json_read::String(object, "edge_in", ""));
  clip->edge_out = EdgeFromText(json_read::String(object, "edge_out", ""));
  clip->kind = ClipKindFromText(json_read::String(object, "kind", ""));
  clip->group = json_read::String(object, "group", "");
  clip->volume = json_read::Double(object, "volume", 1);
  clip->opacity = json_read::Double(object, "opacity", 1);
  clip->fade_in = NonNegative(object, "fade_in", 0);
  clip->fade_out = NonNegative(object, "fade_out", 0);
  if (const TJson* transform = json_read::Object(object, "transform")) {
    clip->transform = TransformFromJson(*transform);
  } else if (object.contains("transform")) {
    clip->transform = TClipTransform{};  // present but of another type: read as missing object
  } else if (const TMediaItem* item = project.FindMediaById(clip->media)) {
    clip->transform = item->transform;
  }
  return clip;
}

std::unique_ptr<TTrack> TrackFromJson(const TJson& object, const TProject& project) {
  auto track = std::make_unique<TTrack>();
  track->id = json_read::String(object, "id", "");
  track->name = json_read::String(object, "name", "");
  track->kind = json_read::String(object, "kind", "") == "audio" ? TTrackKind::Audio
                                                                 : TTrackKind::Video;
  track->muted = json_read::Bool(object, "muted", false);
  track->solo = json_read::Bool(object, "solo", false);
  if (const TJson* clips = json_read::Array(object, "clips"))
    for (const TJson& clip : *clips)
      if (clip.is_object()) track->clips.push_back(ClipFromJson(clip, project));
  return track;
}

std::unique_ptr<TMediaItem> PoolItemFromJson(const TJson& object) {
  auto item = std::make_unique<TMediaItem>();
  item->id = json_read::String(object, "id", "");
  item->path = json_read::String(object, "path", "");
  item->normalized_path = json_read::String(object, "normalized_path", "");
  if (const TJson* info = json_read::Object(object, "info")) item->info = MediaInfoFromJson(*info);
  if (const TJson* transform = json_read::Object(object, "transform"))
    item->transform = TransformFromJson(*transform);
  return item;
}

void ReadRippleSettings(const TJson& settings, TProject& project) {
  project.ripple_mode = json_read::String(settings, "ripple_mode", "") == "all"
                            ? TRippleMode::All
                            : TRippleMode::Current;
  if (json_read::Bool(settings, "ripple_all_tracks", false)) project.ripple_mode = TRippleMode::All;
  project.ripple_enabled = json_read::Bool(settings, "ripple_enabled", false);
}

}  // namespace

ordered_json MediaInfoToJson(const TMediaInfo& info) {
  ordered_json out;
  out["valid"] = info.valid;
  out["kind"] = MediaKindName(info.kind);
  out["format_name"] = info.format_name;
  out["duration"] = info.duration;
  out["has_video"] = info.has_video;
  out["video_codec"] = info.video_codec;
  out["video_profile"] = info.video_profile;
  out["pix_fmt"] = info.pix_fmt;
  out["width"] = info.width;
  out["height"] = info.height;
  out["fps_num"] = info.fps_num;
  out["fps_den"] = info.fps_den;
  out["video_bitrate"] = info.video_bitrate;
  out["has_audio"] = info.has_audio;
  out["audio_codec"] = info.audio_codec;
  out["sample_rate"] = info.sample_rate;
  out["channels"] = info.channels;
  out["channel_layout"] = info.channel_layout;
  out["audio_bitrate"] = info.audio_bitrate;
  out["extra_streams"] = info.extra_streams;
  return out;
}

TMediaInfo MediaInfoFromJson(const TJson& object) {
  TMediaInfo info;
  info.valid = json_read::Bool(object, "valid", false);
  info.kind = MediaKindFromName(json_read::String(object, "kind", ""));
  info.format_name = json_read::String(object, "format_name", "");
  info.duration = NonNegative(object, "duration", 0);
  info.has_video = json_read::Bool(object, "has_video", false);
  info.video_codec = json_read::String(object, "video_codec", "");
  info.video_profile = json_read::String(object, "video_profile", "");
  info.pix_fmt = json_read::String(object, "pix_fmt", "");
  info.width = json_read::Int(object, "width", 0);
  info.height = json_read::Int(object, "height", 0);
  info.fps_num = json_read::Int(object, "fps_num", 0);
  info.fps_den = json_read::Int(object, "fps_den", 0);
  info.video_bitrate = json_read::Int64(object, "video_bitrate", 0);
  info.has_audio = json_read::Bool(object, "has_audio", false);
  info.audio_codec = json_read::String(object, "audio_codec", "");
  info.sample_rate = json_read::Int(object, "sample_rate", 0);
  info.channels = json_read::Int(object, "channels", 0);
  info.channel_layout = json_read::String(object, "channel_layout", "");
  info.audio_bitrate = json_read::Int64(object, "audio_bitrate", 0);
  info.extra_streams = json_read::Int(object, "extra_streams", 0);
  return info;
}

ordered_json TransformToJson(const TClipTransform& transform) {
  ordered_json out;
  out["fit"] = FitModeName(transform.fit);
  out["rotation"] = transform.rotation;
  out["flip_h"] = transform.flip_h;
  out["flip_v"] = transform.flip_v;
  out["zoom"] = transform.zoom;
  out["offset_x"] = transform.offset_x;
  out["offset_y"] = transform.offset_y;
  return out;
}

TClipTransform TransformFromJson(const TJson& object) {
  TClipTransform transform;
  std::string fit = json_read::String(object, "fit", "");
  transform.fit = fit == "fill" ? TFitMode::Fill : fit == "stretch" ? TFitMode::Stretch : TFitMode::Fit;
  transform.rotation = json_read::Int(object, "rotation", 0);
  transform.flip_h = json_read::Bool(object, "flip_h", false);
  transform.flip_v = json_read::Bool(object, "flip_v", false);
  transform.zoom = json_read::Double(object, "zoom", 1);
  if (transform.zoom <= 0) transform.zoom = 1;
  transform.offset_x = json_read::Double(object, "offset_x", 0);
  transform.offset_y = json_read::Double(object, "offset_y", 0);
  return transform;
}

std::string DumpJson(const ordered_json& document) {
  return document.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

std::string TProject::ToJson() const {
  ordered_json document;
  document["version"] = 1;
  document["next_id"] = next_id;
  document["master"] = MediaInfoToJson(master);
  ordered_json pool_array = ordered_json::array();
  for (const auto& item : pool) pool_array.push_back(PoolItemToJson(*item));
  document["pool"] = std::move(pool_array);
  ordered_json track_array = ordered_json::array();
  for (const auto& track : tracks) track_array.push_back(TrackToJson(*track));
  document["tracks"] = std::move(track_array);
  ordered_json settings;
  settings["ripple_mode"] = ripple_mode == TRippleMode::All ? "all" : "current";
  settings["ripple_enabled"] = ripple_enabled;
  document["settings"] = std::move(settings);
  return DumpJson(document);
}

namespace {

// Rebuilds the project from a parsed document; FileName, history and the modified flag stay.
void ApplyDocument(TProject& project, const TJson& document) {
  project.pool.clear();
  project.tracks.clear();
  if (!document.is_object()) return;
  project.next_id = json_read::Int64(document, "next_id", 1);
  const TJson* master_object = json_read::Object(document, "master");
  project.master = master_object ? MediaInfoFromJson(*master_object) : TMediaInfo{};
  if (const TJson* items = json_read::Array(document, "pool"))
    for (const TJson& item : *items)
      if (item.is_object()) project.pool.push_back(PoolItemFromJson(item));
  if (const TJson* track_array = json_read::Array(document, "tracks"))
    for (const TJson& track : *track_array)
      if (track.is_object()) project.tracks.push_back(TrackFromJson(track, project));
  if (const TJson* settings = json_read::Object(document, "settings"))
    ReadRippleSettings(*settings, project);
  bool modified = project.Modified;
  project.LinkLegacyAudio();
  project.NormalizeClipKinds();
  for (auto& track : project.tracks) track->SortClips();
  project.Modified = modified;
}

}  // namespace

bool TProject::FromJson(const std::string& text, std::string& error) {
  TJson document;
  if (!json_read::Parse(text, document, error)) return false;
  ApplyDocument(*this, document);
  return true;
}

bool TProject::SaveToFile(const std::string& path, std::string& error) {
  FileName = ExpandFileName(path);
  std::string write_error;
  if (!WriteFileAtomic(FileName, ToJson(), write_error)) {
    error = "Не удалось сохранить проект: " + write_error;
    return false;
  }
  Modified = false;
  error.clear();
  return true;
}

bool TProject::LoadFromFile(const std::string& path, std::string& error) {
  if (!FileExists(path)) {
    error = "Файл проекта не найден: " + path;
    return false;
  }
  std::string text;
  std::string read_error;
  TJson document;
  // Parse before clearing, so a damaged file leaves the open project as it was.
  if (!ReadFileText(path, text, read_error) || !json_read::Parse(text, document, read_error)) {
    error = "Не удалось прочитать проект: " + read_error;
    return false;
  }
  Clear();
  ApplyDocument(*this, document);
  FileName = ExpandFileName(path);
  Modified = false;
  error.clear();
  return true;
}
