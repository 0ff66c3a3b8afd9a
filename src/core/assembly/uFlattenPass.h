// Internal to flattening: the state of one pass over the tracks of one kind, shared by the
// segment builders (uFlatten.cpp, uFlattenClip.cpp). Lives for one call of FlattenKind.
#pragma once

#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "assembly/uFlatTypes.h"
#include "model/uProject.h"

struct TFlatPass {
  TFlatPass(const TProject& project, TTrackKind kind);

  const TProject& project;
  const TTrackKind kind;
  const std::string cache_dir;
  std::vector<const TTrack*> tracks;  // active tracks of the kind, in project order
  // Every insert file named in this pass, with the request that would make it.
  std::map<std::string, TGenRequest> inserts;

  // Path of the black insert, or of the picture's insert, long enough for d seconds.
  std::string BlackInsert(double d);
  std::string PictureInsert(const std::string& picture, double d);

  // Whether a clip shows anything in this pass: the sound pass does not hear black fillers.
  bool Counts(const TClip& clip) const;
  // The first counting clip of the track that contains t, skipping one clip.
  const TClip* ClipOn(const TTrack& track, double t, const TClip* skip = nullptr) const;
  // The top clip at t and its track (nullptr when none).
  const TClip* TopClip(double t, const TTrack** track) const;
  // Every clip of the pass's tracks that contains t, tracks in order, clips in track order.
  std::vector<const TClip*> ClipsAt(double t) const;
  // The pool item of an identifier (the first of that name), nullptr when none.
  const TMediaItem* Media(const std::string& id) const;

  // Moves the sweep to t (rising from call to call): from then on the look-ups at t read the
  // clips that contain it instead of scanning every clip, so a pass stays n log n.
  void MoveTo(double t);

 private:
  struct TEdge {
    double time;
    size_t track;  // index in tracks
    size_t clip;   // index in the track's clips
  };
  // The clip indices of a track that contain t, in track order; nullptr unless the sweep
  // stands at t.
  const std::set<size_t>* SweptClips(const TTrack& track, double t) const;

  std::unordered_map<std::string, const TMediaItem*> media_;
  std::unordered_map<const TTrack*, size_t> track_index_;
  std::vector<TEdge> starts_, ends_;  // sorted by time
  size_t next_start_ = 0, next_end_ = 0;
  std::vector<std::set<size_t>> active_;  // per track: the clips containing position_
  double position_ = 0;
  bool swept_ = false;  // position_ is valid
};

// A clip's piece of [a, b) where it is the top clip of `track`, with its layers (steps for
// picture, sound, transition, opacity and fades). False when its pool item is missing.
// The file the segments read for a pool item, always as an absolute path: a project file is
// outside input, and a relative name such as "-x" or "http:..." must never reach ffmpeg as an
// option or a protocol.
std::string SourceFileOf(const TMediaItem& item);

bool MakeClipSegment(TFlatPass& pass, const TTrack& track, const TClip& top, double a, double b,
                     TFlatSegment& seg);
