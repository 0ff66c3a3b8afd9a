// Reading and writing the project document (.ruko files and undo snapshots).
#include <cmath>

#include "model/uJsonRead.h"
#include "model/uJsonWriter.h"
#include "model/uProjectJson.h"

using nlohmann::ordered_json;
using TJson = nlohmann::json;

namespace {

void WriteTransform(TJsonWriter& w, const TClipTransform& t) {
  w.BeginObject();
  w.Key("fit");
  w.String(FitModeName(t.fit));
  w.Key("rotation");
  w.Int(t.rotation);
  w.Key("flip_h");
  w.Bool(t.flip_h);
  w.Key("flip_v");
  w.Bool(t.flip_v);
  w.Key("zoom");
  w.Double(t.zoom);
  w.Key("offset_x");
  w.Double(t.offset_x);
  w.Key("offset_y");
  w.Double(t.offset_y);
  w.EndObject();
}

void WriteClip(TJsonWriter& w, const TClip& clip) {
  w.BeginObject();
  w.Key("id");
  w.String(clip.id);
  w.Key("media");
  w.String(clip.media);
  w.Key("src_in");
  w.Double(clip.src_in);
  w.Key("tl_start");
  w.Double(clip.tl_start);
  w.Key("duration");
  w.Double(clip.duration);
  w.Key("edge_in");
  w.String(EdgeModeName(clip.edge_in));
  w.Key("edge_out");
  w.String(EdgeModeName(clip.edge_out));
  w.Key("kind");
  w.String(ClipKindName(clip.kind));
  w.Key("group");
  w.String(clip.group);
  w.Key("volume");
  w.Double(clip.volume);
  w.Key("opacity");
  w.Double(clip.opacity);
  w.Key("fade_in");
  w.Double(clip.fade_in);
  w.Key("fade_out");
  w.Double(clip.fade_out);
  w.Key("transform");
  WriteTransform(w, clip.transform);
  w.EndObject();
}

void WriteTrack(TJsonWriter& w, const TTrack& track) {
  w.BeginObject();
  w.Key("id");
  w.String(track.id);
  w.Key("name");
  w.String(track.name);
  w.Key("kind");
  w.String(track.kind == TTrackKind::Audio ? "audio" : "video");
  w.Key("muted");
  w.Bool(track.muted);
  w.Key("solo");
  w.Bool(track.solo);
  w.Key("clips");
  w.BeginArray();
  for (const auto& clip : track.clips) WriteClip(w, *clip);
  w.EndArray();
  w.EndObject();
}

void WritePoolItem(TJsonWriter& w, const TMediaItem& item) {
  w.BeginObject();
  w.Key("id");
  w.String(item.id);
  w.Key("path");
  w.String(item.path);
  w.Key("normalized_path");
  w.String(item.normalized_path);
  w.Key("info");
  WriteMediaInfo(w, item.info);
  w.Key("transform");
  WriteTransform(w, item.transform);
  w.EndObject();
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

void WriteMediaInfo(TJsonWriter& w, const TMediaInfo& info) {
  w.BeginObject();
  w.Key("valid");
  w.Bool(info.valid);
  w.Key("kind");
  w.String(MediaKindName(info.kind));
  w.Key("format_name");
  w.String(info.format_name);
  w.Key("duration");
  w.Double(info.duration);
  w.Key("has_video");
  w.Bool(info.has_video);
  w.Key("video_codec");
  w.String(info.video_codec);
  w.Key("video_profile");
  w.String(info.video_profile);
  w.Key("pix_fmt");
  w.String(info.pix_fmt);
  w.Key("width");
  w.Int(info.width);
  w.Key("height");
  w.Int(info.height);
  w.Key("fps_num");
  w.Int(info.fps_num);
  w.Key("fps_den");
  w.Int(info.fps_den);
  w.Key("video_bitrate");
  w.Int(info.video_bitrate);
  w.Key("has_audio");
  w.Bool(info.has_audio);
  w.Key("audio_codec");
  w.String(info.audio_codec);
  w.Key("sample_rate");
  w.Int(info.sample_rate);
  w.Key("channels");
  w.Int(info.channels);
  w.Key("channel_layout");
  w.String(info.channel_layout);
  w.Key("audio_bitrate");
  w.Int(info.audio_bitrate);
  w.Key("extra_streams");
  w.Int(info.extra_streams);
  w.EndObject();
}

std::string MediaInfoToText(const TMediaInfo& info) {
  TJsonWriter w;
  WriteMediaInfo(w, info);
  return w.Take();
}

ordered_json MediaInfoToJson(const TMediaInfo& info) {
  return ordered_json::parse(MediaInfoToText(info));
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
  TJsonWriter w;
  WriteTransform(w, transform);
  return ordered_json::parse(w.Text());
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
  TJsonWriter w;
  w.BeginObject();
  w.Key("version");
  w.Int(1);
  w.Key("next_id");
  w.Int(next_id);
  w.Key("master");
  WriteMediaInfo(w, master);
  w.Key("pool");
  w.BeginArray();
  for (const auto& item : pool) WritePoolItem(w, *item);
  w.EndArray();
  w.Key("tracks");
  w.BeginArray();
  for (const auto& track : tracks) WriteTrack(w, *track);
  w.EndArray();
  w.Key("settings");
  w.BeginObject();
  w.Key("ripple_mode");
  w.String(ripple_mode == TRippleMode::All ? "all" : "current");
  w.Key("ripple_enabled");
  w.Bool(ripple_enabled);
  w.EndObject();
  w.EndObject();
  return w.Take();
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
