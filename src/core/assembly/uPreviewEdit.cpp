/*
 * Builds everything the preview's player needs from a project: flattened segments become a render
 * plan, and the plan gives the picture pieces, their filter, the seek run-in and the sound
 * descriptions. The worker thread restores the project from JSON, removes clips with lost files
 * and only then calls BuildPreviewEdit. Inserts still to be made and sources with unknown clocks
 * are collected on the way and do not stop the build.
 */
#include "assembly/uPreviewEdit.h"

#include <algorithm>

#include "assembly/uFlatten.h"
#include "assembly/uPreviewFilter.h"
#include "platform/uPaths.h"
#include "preview/uMpvPlayer.h"

namespace {

// Two requests with the same OutPath count as one, so an output wanted by several tracks is asked
// for once. Entries already in the list keep their place ahead of the new ones.
void AppendNew(TGenRequests& to, const TGenRequests& from) {
  for (const TGenRequest& request : from)
    if (std::none_of(to.begin(), to.end(),
                     [&](const TGenRequest& r) { return r.OutPath == request.OutPath; }))
      to.push_back(request);
}

// The lead is taken off in source time, before the move to the file's clock, and clamped at 0:
// with a lead of 0.001, a SourceIn of 5 gives 4.999 and one of 0.0004 gives 0. Duration stays as
// it is, so the pieces after it do not shift on the timeline.
std::string Description(const TFlatSegmentArray& segments, double lead,
                        const TSourceClocks& clocks) {
  std::vector<TEdlEntry> entries;
  entries.reserve(segments.size());
  for (const TFlatSegment& segment : segments)
    entries.push_back({segment.File,
                       OnFileClock(clocks, segment.File, std::max(0.0, segment.SourceIn - lead)),
                       segment.Duration});
  return TMpvPlayer::BuildEdl(entries, true);
}

// A pool item's container starts its clock anywhere (MPEG-TS, MPEG-PS), by the file's probe.
bool StartsAnywhere(const TProject& project, const std::string& file) {
  // The first pool item with this path decides; a file outside the pool counts as having an
  // ordinary clock.
  for (const auto& item : project.pool)
    if (item->EffectivePath() == file) return SeeksToAnyPacket(item->info.format_name);
  return false;
}

// Adds to needs each file of the segments whose clock must be known before the preview can
// place its pieces and is not yet; whether there was one.
bool NeedClocks(const TProject& project, const TFlatSegmentArray& segments,
                const TSourceClocks& clocks, TPlanNeeds& needs) {
  bool missing = false;
  for (const TFlatSegment& segment : segments) {
    if (segment.Kind != fsClip || clocks.count(segment.File) ||
        !StartsAnywhere(project, segment.File))
      continue;
    // Set even when the file is already in needs: it was asked for, but its clock is still
    // unknown.
    missing = true;
    if (std::find(needs.Files.begin(), needs.Files.end(), segment.File) == needs.Files.end())
      needs.Files.push_back(segment.File);
  }
  return missing;
}

}  // namespace

int DropOfflineClips(TProject& project) {
  int dropped = 0;
  // Goes from the last clip to the first, so an erase does not move the clips still to be checked.
  for (const auto& track : project.tracks)
    for (int i = track->Count() - 1; i >= 0; --i) {
      // Null when the pool has no such media; the clip is then dropped too, unless it is black.
      const TMediaItem* item = project.FindMediaById(track->clips[i]->media);
      const bool generated = track->clips[i]->kind == TClipKind::Black;
      if (generated || (item && FileExists(item->EffectivePath()))) continue;
      track->clips.erase(track->clips.begin() + i);
      ++dropped;
    }
  return dropped;
}

TPreviewEdit BuildPreviewEdit(const TProject& project, const TPlanFacts& facts) {
  TPreviewEdit edit;
  TFlatSegmentArray video, audio;
  if (!FlattenTimeline(project, video, audio, edit.Requests)) return edit;
  edit.Ok = true;
  AppendNew(edit.Requests, MixRequests(project, video));
  // The plan has to exist before the picture, the filter and the sounds, which all read it.
  edit.Plan = BuildRenderPlan(video, project.master, facts, &edit.Needs);
  edit.Clocks = facts.Clocks();
  edit.Picture = PreviewPicture(video, edit.Plan);
  edit.SeekRunIn = SeekRunInOf(edit.Picture, edit.Clocks);
  edit.AwaitsClocks = NeedClocks(project, edit.Picture, edit.Clocks, edit.Needs);
  edit.PictureFilter =
      PreviewPictureFilter(edit.Picture, edit.Plan, facts.Sources(), project.master);
  const double length = TimelineLength(project);
  for (const auto& track : project.tracks) {
    if (track->kind != TTrackKind::Audio || !project.IsTrackAudible(track.get()) ||
        track->clips.empty())
      continue;
    TFlatSegmentArray sound;
    TGenRequests sound_requests;
    // Skipping here leaves the track out of both audio lists, which must stay parallel.
    if (!FlattenAudioTrack(project, *track, length, sound, sound_requests)) continue;
    AppendNew(edit.Requests, sound_requests);
    // Only ever raised, so a track with known clocks cannot clear what the picture or an earlier
    // track found.
    if (NeedClocks(project, sound, edit.Clocks, edit.Needs)) edit.AwaitsClocks = true;
    edit.AudioDescriptions.push_back(SoundDescription(PreviewSound(sound, edit.Plan), edit.Clocks));
    edit.AudioTracks.push_back(track->id);
  }
  return edit;
}

std::string PictureDescription(const TFlatSegmentArray& segments, const TSourceClocks& clocks) {
  return Description(segments, kPictureLead, clocks);
}

std::string SoundDescription(const TFlatSegmentArray& segments, const TSourceClocks& clocks) {
  return Description(segments, 0, clocks);
}

// Files without a known clock add nothing, so the result can grow once they are listed.
double SeekRunInOf(const TFlatSegmentArray& segments, const TSourceClocks& clocks) {
  double run_in = 0;
  for (const TFlatSegment& segment : segments) {
    const auto it = clocks.find(segment.File);
    if (it != clocks.end()) run_in = std::max(run_in, it->second.SeekRunIn);
  }
  return run_in;
}

// facts is shared, not copied, and Execute dereferences it unchecked, so it must not be null.
TPreviewEditThread::TPreviewEditThread(std::string project_json, std::string file_name,
                                       std::string unsaved_cache,
                                       std::shared_ptr<const TPlanFacts> facts)
    : json_(std::move(project_json)),
      file_name_(std::move(file_name)),
      unsaved_cache_(std::move(unsaved_cache)),
      facts_(std::move(facts)) {}

void TPreviewEditThread::Execute() {
  TProject project;
  std::string error;
  // Edit() then stays at its defaults, with Ok false.
  if (!project.FromJson(json_, error)) return;
  // The cache folder of the inserts is found by them.
  project.FileName = file_name_;
  project.UnsavedCacheDir = unsaved_cache_;
  // mpv refuses a whole edit when one of its files cannot be opened: a clip whose file is gone
  // plays as a gap (black and silence), the rest of the edit as usual.
  DropOfflineClips(project);
  edit_ = BuildPreviewEdit(project, *facts_);
}
