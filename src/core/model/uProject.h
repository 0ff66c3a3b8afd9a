// The in-memory edit: media pool, tracks with their clips, master parameters, identifiers,
// ripple preference and the undo/redo history. Owned by the main window (or a CLI command);
// used on one thread only. Workers get copies of what they need.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/uMediaTypes.h"

enum class TFitMode { Fit = 0, Fill = 1, Stretch = 2 };
enum class TEdgeMode { Snap = 0, Precise = 1 };
enum class TClipKind { Video = 0, Image = 1, Black = 2, Audio = 3 };
enum class TTrackKind { Video = 0, Audio = 1 };
enum class TRippleMode { Current = 0, All = 1 };

struct TClipTransform {
  TFitMode fit = TFitMode::Fit;
  int rotation = 0;
  bool flip_h = false;
  bool flip_v = false;
  double zoom = 1;
  double offset_x = 0;
  double offset_y = 0;

  bool IsIdentity() const { return *this == TClipTransform{}; }
  bool operator==(const TClipTransform&) const = default;
};

struct TMediaItem {
  std::string id;
  std::string path;
  std::string normalized_path;
  TMediaInfo info;
  TClipTransform transform;
  int64_t file_size = 0;     // bytes of the file when it was added; 0: not known
  bool missing = false;      // the file was gone at the last check; not saved
  TKeyframeIndex keyframes;  // of EffectivePath(); not saved
  bool keyframes_loaded = false;

  const std::string& EffectivePath() const {
    return normalized_path.empty() ? path : normalized_path;
  }
  // Changing the normalised copy invalidates the cached keyframes.
  void SetNormalizedPath(const std::string& value);
};

struct TClip {
  std::string id;
  std::string media;
  double src_in = 0;
  double tl_start = 0;
  double duration = 0;
  TEdgeMode edge_in = TEdgeMode::Snap;
  TEdgeMode edge_out = TEdgeMode::Snap;
  TClipKind kind = TClipKind::Video;
  bool selected = false;
  double volume = 1;
  TClipTransform transform;
  std::string group;
  double opacity = 1;
  double fade_in = 0;
  double fade_out = 0;

  double EndTime() const { return tl_start + duration; }
  bool Contains(double t) const { return tl_start <= t && t < EndTime(); }
};

class TTrack {
 public:
  std::string id;
  std::string name;
  TTrackKind kind = TTrackKind::Video;
  bool muted = false;
  bool solo = false;
  std::vector<std::unique_ptr<TClip>> clips;  // sorted by tl_start

  TClip* ClipAt(double t) const;
  double EndTime() const;
  TClip* Insert(std::unique_ptr<TClip> clip);  // takes ownership and re-sorts
  void Remove(const TClip* clip);              // frees the clip
  int IndexOf(const TClip* clip) const;        // -1 when not on this track
  void SortClips();
  int Count() const { return static_cast<int>(clips.size()); }
};

class TProject {
 public:
  std::vector<std::unique_ptr<TMediaItem>> pool;
  std::vector<std::unique_ptr<TTrack>> tracks;  // video tracks first, then audio tracks
  TMediaInfo master;
  TRippleMode ripple_mode = TRippleMode::Current;
  bool ripple_enabled = false;
  // Read from a file written before the pictures' rotations were kept: they are all 0 until
  // the files are asked again (RefreshRotations).
  bool rotations_unknown = false;
  std::string FileName;
  // The cache folder of this project while it is unsaved, its own (uUnsavedCache.h); given
  // by InitNew, empty after Clear: a project without one uses the shared root.
  std::string UnsavedCacheDir;
  bool Modified = false;
  int64_t next_id = 1;
  std::vector<std::string> undo_stack;
  std::vector<std::string> redo_stack;

  static constexpr size_t kUndoLimit = 100;

  // Identifiers and life cycle
  std::string NewId(const std::string& prefix);
  void Clear();
  void InitNew();

  // Pool
  TMediaItem* AddMedia(const std::string& path, const TMediaInfo& info);
  void SetMaster(const TMediaInfo& info);
  // The master parameters from a file just added: all of them when none are set yet, and
  // when only a sound file set them, the picture's (and the rest) from the first file with a
  // picture.
  void TakeMasterFrom(const TMediaInfo& info);
  bool HasMaster() const { return master.valid; }
  TMediaItem* FindMediaById(const std::string& id) const;
  TMediaItem* FindMediaByPath(const std::string& path) const;
  void RemoveMedia(const TMediaItem* item);

  // Tracks
  TTrack* AddTrack(const std::string& name, TTrackKind kind);
  void DeleteTrack(int index);
  int CountTracks(TTrackKind kind) const;
  TTrack* TrackOfKind(TTrackKind kind, int n) const;
  int IndexInKind(const TTrack* track) const;
  int IndexOfTrack(const TTrack* track) const;
  void EnsureAudioTracks();
  bool AnySolo() const;
  bool IsTrackAudible(const TTrack* track) const;

  // Clips
  TClip* AddClip(TTrack* track, const TMediaItem* item, double src_in, double duration,
                 double tl_start);
  TClip* AddClipLinked(TTrack* track, const TMediaItem* item, double src_in, double duration,
                       double tl_start);
  TTrack* TrackOfClip(const TClip* clip) const;
  double Duration() const;
  void ClearSelection();
  int SelectedCount() const;

  // Undo and redo snapshots
  void PushUndo();
  void DropLastUndo();
  bool CanUndo() const { return !undo_stack.empty(); }
  bool CanRedo() const { return !redo_stack.empty(); }
  // False when there is nothing to step to, or when the snapshot does not read back: then the
  // project and both stacks stay as they were and error says why (empty when nothing to step).
  [[nodiscard]] bool Undo(std::string& error);
  [[nodiscard]] bool Redo(std::string& error);
  [[nodiscard]] bool Undo();
  [[nodiscard]] bool Redo();

  // Persistence (uProjectFile.cpp)
  std::string ToJson() const;
  // Applies a document; false with the parser's message for text that is not JSON.
  [[nodiscard]] bool FromJson(const std::string& text, std::string& error);
  [[nodiscard]] bool SaveToFile(const std::string& path, std::string& error);
  [[nodiscard]] bool LoadFromFile(const std::string& path, std::string& error);
  std::string CacheDir() const;

  // Repairs of older content, run by FromJson
  void LinkLegacyAudio();
  void NormalizeClipKinds();

 private:
  bool StepHistory(std::vector<std::string>& from, std::vector<std::string>& to,
                   std::string& error);
};

const char* ClipKindName(TClipKind kind);
const char* EdgeModeName(TEdgeMode mode);
const char* FitModeName(TFitMode mode);
