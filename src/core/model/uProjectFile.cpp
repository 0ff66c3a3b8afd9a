// Reading and writing the project document (.ruko files and undo snapshots).
#include <cmath>

#include "model/uJsonWriter.h"
#include "model/uProjectJson.h"
#include "model/uProjectLimits.h"
#include "model/uProjectReader.h"
#include "platform/uPaths.h"

using nlohmann::ordered_json;

namespace {

// Clips, pool items and TransformToJson all go through here, so a key added or renamed changes all
// three forms at once. The fit mode is stored by name, not by its enum number.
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

// The clip refers to its pool item by id alone. The end time is not stored because it follows from
// tl_start + duration, and the selected flag is left out, so selection does not travel with the
// document.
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

// Clips go out in the order the vector holds them; ApplyDocument sorts them again on reading, so
// the order in the file is not relied on.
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

// Both paths are written, so EffectivePath() gives the same choice after reading. Fields that
// depend on the state of the disk, such as the keyframe index, stay out.
void WritePoolItem(TJsonWriter& w, const TMediaItem& item) {
  w.BeginObject();
  w.Key("id");
  w.String(item.id);
  w.Key("path");
  w.String(item.path);
  w.Key("normalized_path");
  w.String(item.normalized_path);
  w.Key("size");
  w.Int(item.file_size);
  w.Key("info");
  WriteMediaInfo(w, item.info);
  w.Key("transform");
  WriteTransform(w, item.transform);
  w.EndObject();
}

}  // namespace

// Serves the master record, each pool item and the probe text. Every key is written even for an
// unset record, where valid is false, so a project without master parameters still has a complete
// master object.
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
  w.Key("rotation");
  w.Int(info.rotation);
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
  // Parsing the written text back keeps WriteMediaInfo as the single list of keys, and
  // ordered_json preserves their order.
  return ordered_json::parse(MediaInfoToText(info));
}

ordered_json TransformToJson(const TClipTransform& transform) {
  TJsonWriter w;
  WriteTransform(w, transform);
  return ordered_json::parse(w.Text());
}

std::string DumpJson(const ordered_json& document) {
  return document.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

// FileName, Modified and the undo and redo stacks are not part of the document, so a snapshot made
// from this text does not carry earlier snapshots inside it. The settings are nested in an object
// of their own, which the reader may find absent.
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

// Moves a read document into the project; FileName, history and the modified flag stay.
void ApplyDocument(TProject& project, TProjectDocument& document) {
  // Moving these vectors hands over the owning pointers without relocating the clips, so the raw
  // pointers in clips_without_transform can still be used below. The pool must be in place before
  // that loop, because it looks media up in the project.
  project.pool = std::move(document.pool);
  project.tracks = std::move(document.tracks);
  // JSON that is not an object stops here: the pool and tracks have been replaced, while next_id,
  // master and the settings keep the project's values.
  if (!document.is_object) return;
  project.next_id = document.next_id;
  project.master = document.master;
  project.rotations_unknown = document.rotations_missing;
  // A document without a settings object leaves the current ripple settings alone.
  if (document.has_settings) {
    project.ripple_mode = document.ripple_mode;
    project.ripple_enabled = document.ripple_enabled;
  }
  // A clip stored without a transform of its own takes a copy of its pool item's. If its media id
  // is not in the pool, it keeps the transform it already has.
  for (TClip* clip : document.clips_without_transform)
    if (const TMediaItem* item = project.FindMediaById(clip->media))
      clip->transform = item->transform;
  // The flag is put back at the end, so reading a document does not count as an edit whatever the
  // repairs do to it. Sorting comes after both repairs, so the tracks end up ordered by tl_start
  // whatever the repairs changed.
  bool modified = project.Modified;
  project.LinkLegacyAudio();
  project.NormalizeClipKinds();
  for (auto& track : project.tracks) track->SortClips();
  project.Modified = modified;
}

}  // namespace

// The text is read into a separate document first, so a failed parse changes nothing in the
// project. Unlike LoadFromFile, this neither repairs frame rates nor checks limits, and it does
// not call Clear.
bool TProject::FromJson(const std::string& text, std::string& error) {
  TProjectDocument document;
  if (!ReadProjectDocument(text, document, error)) return false;
  ApplyDocument(*this, document);
  return true;
}

bool TProject::SaveToFile(const std::string& path, std::string& error) {
  // Refused before anything is written or renamed: the file on disk stays the last good one.
  std::string limits_error;
  // The same check runs in LoadFromFile, so both sides must keep using the same ranges. Here it
  // runs on the live master and tracks, before FileName changes.
  if (!CheckProjectLimits(master, tracks, limits_error)) {
    error = "Не удалось сохранить проект: " + limits_error +
            ". Такой файл проекта потом не открылся бы, поэтому прежний файл оставлен как был.";
    return false;
  }
  FileName = ExpandFileName(path);
  std::string write_error;
  if (!WriteFileAtomic(FileName, ToJson(), write_error)) {
    error = "Не удалось сохранить проект: " + write_error;
    return false;
  }
  // Reached only after a successful write; a failed one leaves the flag as it was, so the edit
  // still counts as unsaved.
  Modified = false;
  error.clear();
  return true;
}

// Works in two halves: read, parse, repair and check on a local document, then replace the
// project. Any new check that can fail belongs in the first half.
bool TProject::LoadFromFile(const std::string& path, std::string& error) {
  if (!FileExists(path)) {
    error = "Файл проекта не найден: " + path;
    return false;
  }
  std::string text;
  std::string read_error;
  TProjectDocument document;
  // Parse before clearing, so a damaged file leaves the open project as it was.
  if (!ReadFileText(path, text, read_error) || !ReadProjectDocument(text, document, read_error)) {
    error = "Не удалось прочитать проект: " + read_error;
    return false;
  }
  // Must come before the limits check. A master rate of 90000/1 would be refused there, but once
  // the repair has set it to 0/0 it counts as unknown and passes.
  const bool repaired = RepairFrameRates(document) > 0;
  if (!CheckProjectLimits(document, read_error)) {
    error = "Не удалось прочитать проект: " + read_error;
    return false;
  }
  // From here on there is no failing return, so the old project can be given up.
  Clear();
  ApplyDocument(*this, document);
  // A project saved while a sound file alone had set its parameters, with a video added
  // after it: the picture's parameters are that video's.
  if (master.valid && !master.has_video)
    for (const auto& item : pool)
      if (item->info.kind == TMediaKind::Video) TakeMasterFrom(item->info);
  FileName = ExpandFileName(path);
  // A repaired file differs from what the project now holds; saving writes the repair.
  Modified = repaired;
  error.clear();
  return true;
}
