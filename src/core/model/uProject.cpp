/*
 * Keeps the editing state: a media pool, tracks that own their clips, the master parameters and
 * two histories of JSON snapshots. Clips refer to media by id and to linked clips by a shared
 * group name, so whatever removes an item must follow those ids itself. AddTrack places video
 * tracks ahead of audio ones, and linked sound goes to the audio track with the same number within
 * its kind as the picture's track. PushUndo has to run before a change; Undo and Redo then trade
 * the current state for a stored one through StepHistory.
 */
#include "model/uProject.h"

#include <algorithm>

#include "model/uUnsavedCache.h"
#include "platform/uPaths.h"

// The keyframe index describes the old file, so a different path discards it and marks it as not
// loaded. Setting the same path again keeps it.
void TMediaItem::SetNormalizedPath(const std::string& value) {
  if (value == normalized_path) return;
  normalized_path = value;
  keyframes = TKeyframeIndex{};
  keyframes_loaded = false;
}

// ---- TTrack ----

TClip* TTrack::ClipAt(double t) const {
  // Where clips overlap, the first in list order wins.
  for (const auto& clip : clips)
    if (clip->Contains(t)) return clip.get();
  return nullptr;
}

double TTrack::EndTime() const {
  double end = 0;
  for (const auto& clip : clips) end = std::max(end, clip->EndTime());
  return end;
}

// Takes ownership. The returned pointer stays good through the sort, which moves the owning
// pointers and not the clips themselves.
TClip* TTrack::Insert(std::unique_ptr<TClip> clip) {
  TClip* raw = clip.get();
  clips.push_back(std::move(clip));
  SortClips();
  return raw;
}

// Destroys the clip, so the caller's pointer is dead afterwards. A clip that is not on this track
// is ignored.
void TTrack::Remove(const TClip* clip) {
  int index = IndexOf(clip);
  if (index >= 0) clips.erase(clips.begin() + index);
}

int TTrack::IndexOf(const TClip* clip) const {
  for (size_t i = 0; i < clips.size(); ++i)
    if (clips[i].get() == clip) return static_cast<int>(i);
  return -1;
}

void TTrack::SortClips() {
  // Stable, so clips with equal starts keep their order and a newly inserted one lands after those
  // already there.
  std::stable_sort(clips.begin(), clips.end(),
                   [](const auto& a, const auto& b) { return a->tl_start < b->tl_start; });
}

// ---- identifiers and life cycle ----

std::string TProject::NewId(const std::string& prefix) {
  // One counter serves all prefixes: the four tracks of a new project take t1 to t4, and the first
  // media file then gets m5.
  return prefix + std::to_string(next_id++);
}

// Destroys all media, tracks and clips, so pointers to them must be dropped first. The counter can
// restart because the histories, whose snapshots carry old ids, are emptied as well.
void TProject::Clear() {
  pool.clear();
  tracks.clear();
  undo_stack.clear();
  redo_stack.clear();
  master = TMediaInfo{};
  ripple_mode = TRippleMode::Current;
  ripple_enabled = false;
  rotations_unknown = false;
  FileName.clear();
  UnsavedCacheDir.clear();
  Modified = false;
  next_id = 1;
}

void TProject::InitNew() {
  Clear();
  AddTrack("V1", TTrackKind::Video);
  AddTrack("V2", TTrackKind::Video);
  AddTrack("A1", TTrackKind::Audio);
  AddTrack("A2", TTrackKind::Audio);
  UnsavedCacheDir = NewUnsavedCacheDir();
  // AddTrack has set the flag; a fresh project must not count as changed.
  Modified = false;
}

// ---- pool ----

TMediaItem* TProject::AddMedia(const std::string& path, const TMediaInfo& info) {
  auto item = std::make_unique<TMediaItem>();
  item->id = NewId("m");
  item->path = path;
  item->info = info;
  // Kept so that a moved file can be found again by name and size.
  item->file_size = std::max<int64_t>(0, FileSizeOf(path));
  TMediaItem* raw = item.get();
  pool.push_back(std::move(item));
  Modified = true;
  // Images and files of unknown kind are pooled without offering their parameters as master.
  if (info.kind == TMediaKind::Video) TakeMasterFrom(info);
  return raw;
}

void TProject::TakeMasterFrom(const TMediaInfo& info) {
  if (!master.valid) {
    SetMaster(info);
    return;
  }
  // A master with a picture stays, and one without is replaced only by a file that has one. Sound
  // first, then a silent 25 fps video, gives the video's picture parameters with the first file's
  // sound.
  if (master.has_video || !info.has_video) return;
  // The first file with a picture sets every parameter; a silent one keeps the sound that
  // came before it.
  TMediaInfo taken = info;
  if (!info.has_audio) {
    taken.has_audio = master.has_audio;
    taken.audio_codec = master.audio_codec;
    taken.sample_rate = master.sample_rate;
    taken.channels = master.channels;
    taken.channel_layout = master.channel_layout;
    taken.audio_bitrate = master.audio_bitrate;
  }
  SetMaster(taken);
}

void TProject::SetMaster(const TMediaInfo& info) {
  master = info;
  // The master describes a format, not a particular file, so it carries no length.
  master.duration = 0;
  Modified = true;
}

TMediaItem* TProject::FindMediaById(const std::string& id) const {
  for (const auto& item : pool)
    if (item->id == id) return item.get();
  return nullptr;
}

TMediaItem* TProject::FindMediaByPath(const std::string& path) const {
  for (const auto& item : pool)
    if (item->path == path) return item.get();
  return nullptr;
}

void TProject::RemoveMedia(const TMediaItem* item) {
  if (!item) return;
  const std::string id = item->id;
  // Clips go before their media, as they would otherwise name an id no longer in the pool. Each
  // list is walked backwards so that an erase does not shift clips still to be visited.
  for (auto& track : tracks)
    for (int i = track->Count() - 1; i >= 0; --i)
      if (track->clips[i]->media == id) track->clips.erase(track->clips.begin() + i);
  // This frees the item, so the caller must not use its pointer after the call.
  for (size_t i = 0; i < pool.size(); ++i)
    if (pool[i].get() == item) {
      pool.erase(pool.begin() + static_cast<long>(i));
      break;
    }
  Modified = true;
}

// ---- tracks ----

TTrack* TProject::AddTrack(const std::string& name, TTrackKind kind) {
  auto track = std::make_unique<TTrack>();
  track->id = NewId("t");
  track->name = name;
  track->kind = kind;
  TTrack* raw = track.get();
  // A video track goes in front of the first audio track, or at the end when there is none: with
  // V1, V2, A1, A2 it lands at index 2. Audio tracks are appended, which leaves the numbering of
  // the existing ones within their kind unchanged.
  auto position = tracks.end();
  if (kind == TTrackKind::Video)
    position = std::find_if(tracks.begin(), tracks.end(),
                            [](const auto& t) { return t->kind == TTrackKind::Audio; });
  tracks.insert(position, std::move(track));
  Modified = true;
  return raw;
}

// The track's clips are destroyed with it; an index out of range changes nothing.
void TProject::DeleteTrack(int index) {
  if (index < 0 || index >= static_cast<int>(tracks.size())) return;
  tracks.erase(tracks.begin() + index);
  Modified = true;
}

int TProject::CountTracks(TTrackKind kind) const {
  return static_cast<int>(std::count_if(tracks.begin(), tracks.end(),
                                        [kind](const auto& t) { return t->kind == kind; }));
}

// n counts down only on tracks of the wanted kind, since the kind is tested first. For audio and n
// = 1 in V1, V2, A1, A2, the first audio track lowers n to 0 and A2 is returned.
TTrack* TProject::TrackOfKind(TTrackKind kind, int n) const {
  if (n < 0) return nullptr;
  for (const auto& track : tracks)
    if (track->kind == kind && n-- == 0) return track.get();
  return nullptr;
}

// Counts the tracks of the same kind in front of this one, so A2 in V1, V2, A1, A2 gives 1. The
// result is -1 for null or a track of another project.
int TProject::IndexInKind(const TTrack* track) const {
  if (!track) return -1;
  int n = 0;
  for (const auto& t : tracks) {
    if (t.get() == track) return n;
    if (t->kind == track->kind) ++n;
  }
  return -1;
}

int TProject::IndexOfTrack(const TTrack* track) const {
  for (size_t i = 0; i < tracks.size(); ++i)
    if (tracks[i].get() == track) return static_cast<int>(i);
  return -1;
}

// Brings the audio tracks up to the number of video tracks, so that each video track has an audio
// track with its number. Surplus audio tracks are left alone.
void TProject::EnsureAudioTracks() {
  while (CountTracks(TTrackKind::Audio) < CountTracks(TTrackKind::Video))
    AddTrack("A" + std::to_string(CountTracks(TTrackKind::Audio) + 1), TTrackKind::Audio);
}

bool TProject::AnySolo() const {
  return std::any_of(tracks.begin(), tracks.end(), [](const auto& t) { return t->solo; });
}

bool TProject::IsTrackAudible(const TTrack* track) const {
  // Mute is tested before solo, so a track with both set is silent. It still counts in AnySolo and
  // silences the tracks without solo.
  if (!track || track->muted) return false;
  return AnySolo() ? track->solo : true;
}

// ---- clips ----

TClip* TProject::AddClip(TTrack* track, const TMediaItem* item, double src_in, double duration,
                         double tl_start) {
  if (!track || !item) return nullptr;
  auto clip = std::make_unique<TClip>();
  clip->id = NewId("c");
  clip->media = item->id;
  clip->src_in = src_in;
  clip->duration = duration;
  clip->tl_start = tl_start;
  // Whatever is not an image starts as Video, even on an audio track; callers that add sound set
  // the kind themselves afterwards.
  clip->kind = item->info.kind == TMediaKind::Image ? TClipKind::Image : TClipKind::Video;
  clip->transform = item->transform;
  Modified = true;
  return track->Insert(std::move(clip));
}

TClip* TProject::AddClipLinked(TTrack* track, const TMediaItem* item, double src_in,
                               double duration, double tl_start) {
  TClip* main = AddClip(track, item, src_in, duration, tl_start);
  // Without sound in the file, or on an audio track, the clip stays single and gets no group.
  if (!main || track->kind != TTrackKind::Video || !item->info.has_audio) return main;
  // Picture on V2 puts its sound on A2. EnsureAudioTracks may insert into the track list, but the
  // track pointer holds because the list owns tracks through pointers.
  int video_index = IndexInKind(track);
  EnsureAudioTracks();
  TTrack* audio_track = TrackOfKind(TTrackKind::Audio, video_index);
  if (!audio_track) return main;
  std::string group = NewId("g");
  main->group = group;
  // AddClip fills in the media's transform and a picture kind, so both are replaced for the sound
  // half.
  TClip* sound = AddClip(audio_track, item, src_in, duration, tl_start);
  sound->group = group;
  sound->kind = TClipKind::Audio;
  sound->transform = TClipTransform{};
  return main;
}

TTrack* TProject::TrackOfClip(const TClip* clip) const {
  for (const auto& track : tracks)
    if (track->IndexOf(clip) >= 0) return track.get();
  return nullptr;
}

double TProject::Duration() const {
  double end = 0;
  for (const auto& track : tracks) end = std::max(end, track->EndTime());
  return end;
}

void TProject::ClearSelection() {
  for (auto& track : tracks)
    for (auto& clip : track->clips) clip->selected = false;
}

int TProject::SelectedCount() const {
  int count = 0;
  for (const auto& track : tracks)
    for (const auto& clip : track->clips) count += clip->selected ? 1 : 0;
  return count;
}

// ---- undo and redo ----

void TProject::PushUndo() {
  // Stores the state as it is now, so call this before the edit; afterwards Undo would bring back
  // the edited state.
  undo_stack.push_back(ToJson());
  if (undo_stack.size() > kUndoLimit)
    undo_stack.erase(undo_stack.begin(),
                     undo_stack.begin() + static_cast<long>(undo_stack.size() - kUndoLimit));
  // The redo snapshots continued from the state that is about to change, so they no longer apply.
  redo_stack.clear();
  Modified = true;
}

// Takes back the snapshot of an edit that did not happen. The redo history cleared by PushUndo
// does not return.
void TProject::DropLastUndo() {
  if (!undo_stack.empty()) undo_stack.pop_back();
}

// Moves the newest snapshot of `from` into the project and the current state onto `to`. A
// snapshot that does not read back leaves the project, both stacks and Modified as they were.
bool TProject::StepHistory(std::vector<std::string>& from, std::vector<std::string>& to,
                           std::string& error) {
  error.clear();
  // False with an empty error means there was nothing to step to, which is how Undo and Redo tell
  // it from a snapshot that failed to read.
  if (from.empty()) return false;
  // Must be taken before FromJson replaces the state it records.
  std::string current = ToJson();
  std::string read_error;
  if (!FromJson(from.back(), read_error)) {
    error = read_error;
    return false;
  }
  // Popped only after a successful read, so a failed step loses no history.
  from.pop_back();
  to.push_back(std::move(current));
  Modified = true;
  return true;
}

bool TProject::Undo(std::string& error) {
  if (StepHistory(undo_stack, redo_stack, error)) return true;
  if (!error.empty()) error = "Не удалось отменить: " + error;
  return false;
}

bool TProject::Redo(std::string& error) {
  if (StepHistory(redo_stack, undo_stack, error)) return true;
  if (!error.empty()) error = "Не удалось повторить: " + error;
  return false;
}

bool TProject::Undo() {
  std::string error;
  return Undo(error);
}

bool TProject::Redo() {
  std::string error;
  return Redo(error);
}

// ---- repairs of older content ----

void TProject::LinkLegacyAudio() {
  // Applies only to projects with video tracks and no audio track at all, so a second run adds
  // nothing.
  if (CountTracks(TTrackKind::Audio) > 0 || CountTracks(TTrackKind::Video) == 0) return;
  EnsureAudioTracks();
  // Picture clips are gathered before any sound is added, so the loop that adds clips does not
  // walk the track lists at the same time.
  std::vector<std::pair<TTrack*, TClip*>> collected;
  for (const auto& track : tracks)
    if (track->kind == TTrackKind::Video)
      for (const auto& clip : track->clips) collected.emplace_back(track.get(), clip.get());
  for (auto [track, clip] : collected) {
    if (clip->kind == TClipKind::Black) continue;
    const TMediaItem* item = FindMediaById(clip->media);
    if (!item || !item->info.has_audio) continue;
    TTrack* audio_track = TrackOfKind(TTrackKind::Audio, IndexInKind(track));
    if (!audio_track) continue;
    // The new group replaces any the clip had, leaving it tied to its own sound.
    clip->group = NewId("g");
    TClip* sound = AddClip(audio_track, item, clip->src_in, clip->duration, clip->tl_start);
    sound->group = clip->group;
    sound->kind = TClipKind::Audio;
    sound->volume = clip->volume;
  }
  for (auto& track : tracks) track->SortClips();
}

// Makes the kind follow the track: an image or video clip on an audio track becomes Audio, and an
// audio clip on a video track becomes Video. Black clips keep their kind on both.
void TProject::NormalizeClipKinds() {
  for (auto& track : tracks)
    for (auto& clip : track->clips) {
      if (track->kind == TTrackKind::Audio && clip->kind != TClipKind::Black)
        clip->kind = TClipKind::Audio;
      else if (track->kind == TTrackKind::Video && clip->kind == TClipKind::Audio)
        clip->kind = TClipKind::Video;
    }
}

std::string TProject::CacheDir() const {
  // An unsaved project uses its own directory, or the common root when none is set. Once FileName
  // is set the path derives from it, so the first save changes the result.
  if (FileName.empty())
    return UnsavedCacheDir.empty() ? UnsavedCacheRoot() : IncludeTrailingDelimiter(UnsavedCacheDir);
  return ChangeFileExt(FileName, ".ruko-cache") + PathDelim;
}

const char* ClipKindName(TClipKind kind) {
  switch (kind) {
    case TClipKind::Image:
      return "image";
    case TClipKind::Black:
      return "black";
    case TClipKind::Audio:
      return "audio";
    // Video shares the final return with any value outside the enum, so the result is never null.
    case TClipKind::Video:
      break;
  }
  return "video";
}

const char* EdgeModeName(TEdgeMode mode) { return mode == TEdgeMode::Precise ? "precise" : "snap"; }

const char* FitModeName(TFitMode mode) {
  switch (mode) {
    case TFitMode::Fill:
      return "fill";
    case TFitMode::Stretch:
      return "stretch";
    case TFitMode::Fit:
      break;
  }
  return "fit";
}
