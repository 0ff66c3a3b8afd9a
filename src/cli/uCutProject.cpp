/*
 * Builds in memory the project that a cut hands to the assembly. The source is probed, added to
 * the pool and used for the master parameters; the frame grid then comes from the project, the
 * ranges are checked against it, and the clips are laid end to end. The cache scope cleans up
 * after the run.
 */
#include "uCutProject.h"

#include "media/uMediaProbe.h"
#include "model/uUnsavedCache.h"

namespace {

// With video the linked call places picture and sound together; a source with sound alone gets a
// plain clip whose kind is then set to Audio.
TClip* PlaceRange(TProject& project, const TMediaItem& item, double src_in, double length,
                  double at) {
  if (item.info.has_video)
    return project.AddClipLinked(project.TrackOfKind(TTrackKind::Video, 0), &item, src_in, length,
                                 at);
  TClip* sound =
      project.AddClip(project.TrackOfKind(TTrackKind::Audio, 0), &item, src_in, length, at);
  sound->kind = TClipKind::Audio;
  return sound;
}

// Precise edges where asked; an edge on a keyframe is still copied, as on the timeline.
void SetEdges(TProject& project, bool precise) {
  const TEdgeMode mode = precise ? TEdgeMode::Precise : TEdgeMode::Snap;
  for (auto& track : project.tracks)
    for (auto& clip : track->clips) clip->edge_in = clip->edge_out = mode;
}

}  // namespace

bool BuildCutProject(TProject& project, const std::string& source, const TCutRanges& ranges,
                     bool precise, std::string& error) {
  TMediaInfo info;
  if (!ProbeMedia(source, info, error)) return false;
  if (info.kind == TMediaKind::Image || info.duration <= 0 ||
      (!info.has_video && !info.has_audio)) {
    error = "у файла нет длительности, резать по времени нечего";
    return false;
  }
  project.InitNew();
  const TMediaItem* item = project.AddMedia(source, info);
  if (!project.HasMaster()) project.TakeMasterFrom(info);
  // Taken after the master parameters are settled, because the grid is derived from the project.
  const TFrameGrid grid = FrameGridOf(project);
  // Must run first: GridEnd clamps to the duration, so RangesRefusal would accept 50-70 of a
  // 60-second file as 50-60.
  error = RangesPastEndRefusal(ranges, info.duration);
  if (error.empty()) error = RangesRefusal(ranges, grid, info.duration);
  if (!error.empty()) return false;
  // The next free position on the timeline. Ranges 10-20 and 40-45 land at 0 and 10, and at ends
  // as 15.
  double at = 0;
  for (const TCutRange& range : ranges) {
    const double start = GridStart(range, grid);
    const double length = GridEnd(range, grid, info.duration) - start;
    PlaceRange(project, *item, start, length, at);
    at += length;
  }
  // Done last, since it walks the clips already placed, linked sound included.
  SetEdges(project, precise);
  return true;
}

TCutCacheScope::~TCutCacheScope() {
  // The folder name is read here and not in the constructor, so one assigned during the cut is
  // still found.
  if (!project_.UnsavedCacheDir.empty()) RemoveUnsavedCache(project_.UnsavedCacheDir);
}
