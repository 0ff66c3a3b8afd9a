/*
 * Edits a project's timeline: snapping, moving, trimming, cutting, grouping, deleting and closing
 * gaps. Moves and trims take two steps: a collecting function records clips with their starting
 * values, and ShiftClips or a trim function then works from those values, so repeated calls during
 * a drag do not add up. Clips with the same non-empty group string are linked and are followed
 * across tracks. Splitting, deleting, grouping and gap closing push an undo step once they know
 * there is something to change; shifting and trimming push none. After ShiftClips the tracks may
 * be out of order until SortTracksOf runs.
 */
#include "model/uEditOps.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "model/uMediaTypes.h"

// ---- snapping ----

double SnapTime(const TProject& project, double t, double threshold, double cursor,
                const TClipSet& excluded) {
  // The nearest candidate strictly closer than the threshold wins, and t comes back unchanged when
  // there is none. With t = 5.0, a threshold of 0.2 and edges at 4.9 and 5.05, the result is 5.05.
  // On a tie the candidate considered first is kept.
  double best = t;
  double best_distance = threshold;
  auto consider = [&](double candidate) {
    double distance = std::fabs(candidate - t);
    if (distance < best_distance) {
      best = candidate;
      best_distance = distance;
    }
  };
  consider(0);
  consider(cursor);
  for (const auto& track : project.tracks)
    for (const auto& clip : track->clips) {
      // Clips being dragged are excluded, or they would snap to their own edges.
      if (excluded.count(clip.get())) continue;
      consider(clip->tl_start);
      consider(clip->EndTime());
    }
  return best;
}

// ---- what moves with a dragged clip ----

TClipStarts CollectGroupPartners(const TProject& project, const TClip* clip) {
  // The partners' present starts are recorded, so this must run before anything is shifted. An
  // ungrouped clip has no partners; without the empty check all ungrouped clips would count as one
  // group.
  TClipStarts partners;
  if (!clip || clip->group.empty()) return partners;
  for (const auto& track : project.tracks)
    for (const auto& other : track->clips)
      if (other.get() != clip && other->group == clip->group)
        partners.push_back({other.get(), other->tl_start});
  return partners;
}

// Followers start at or after the clip, on its own track or, in All mode, on every track. A clip
// that starts earlier and merely overlaps it stays. The clip and its group partners are left out,
// since they are not followers and would otherwise be listed here as well.
TClipStarts CollectRippleFollowers(const TProject& project, const TClip* clip, const TTrack* track,
                                   TRippleMode mode) {
  TClipStarts followers;
  if (!clip) return followers;
  TClipSet excluded = {clip};
  for (const TClipStart& partner : CollectGroupPartners(project, clip))
    excluded.insert(partner.clip);
  // The tolerance lets clips that start together with this one count despite rounding.
  double from = clip->tl_start - kTimeEps;
  for (const auto& candidate_track : project.tracks) {
    if (mode != TRippleMode::All && candidate_track.get() != track) continue;
    for (const auto& other : candidate_track->clips)
      if (!excluded.count(other.get()) && other->tl_start >= from)
        followers.push_back({other.get(), other->tl_start});
  }
  AddLinkPartners(project, followers, excluded);
  return followers;
}

// Appends the clips linked to those listed, wherever they are on the timeline. One pass is enough:
// an added clip belongs to a group already in the set, so it brings no new group. The listed set
// prevents duplicates, and ungrouped clips never match because the empty string is not put in
// groups.
void AddLinkPartners(const TProject& project, TClipStarts& clips, const TClipSet& excluded) {
  std::unordered_set<std::string> groups;
  TClipSet listed;
  for (const TClipStart& entry : clips) {
    listed.insert(entry.clip);
    if (!entry.clip->group.empty()) groups.insert(entry.clip->group);
  }
  if (groups.empty()) return;
  for (const auto& track : project.tracks)
    for (const auto& other : track->clips)
      if (groups.count(other->group) && !listed.count(other.get()) && !excluded.count(other.get()))
        clips.push_back({other.get(), other->tl_start});
}

// Works from the recorded start, so a new delta replaces the former shift. Each clip stops at 0 by
// itself: starts of 1 and 3 shifted by -2 become 0 and 1, so spacing is kept only while delta does
// not pass the earliest start.
void ShiftClips(const TClipStarts& clips, double delta) {
  for (const TClipStart& entry : clips) entry.clip->tl_start = std::max(0.0, entry.start + delta);
}

void TransferClip(TTrack& from, TTrack& to, const TClip* clip) {
  auto it = std::find_if(from.clips.begin(), from.clips.end(),
                         [clip](const auto& owned) { return owned.get() == clip; });
  if (it == from.clips.end()) return;
  // Ownership is taken out before the erase, which would otherwise destroy the clip. A clip that
  // is not on the from track leaves both tracks unchanged.
  std::unique_ptr<TClip> owned = std::move(*it);
  from.clips.erase(it);
  to.Insert(std::move(owned));
}

void SortTracksOf(TProject& project, const TClipStarts& clips) {
  if (clips.empty()) return;
  TClipSet moved;
  for (const TClipStart& entry : clips) moved.insert(entry.clip);
  for (const auto& track : project.tracks)
    for (const auto& clip : track->clips)
      if (moved.count(clip.get())) {
        track->SortClips();
        // Sorting reorders the vector being walked, so the loop must end here; one sort per track
        // is enough anyway.
        break;
      }
}

// ---- trims ----

TTrimPart TrimPartOf(const TProject& project, TClip* clip) {
  TTrimPart part;
  part.clip = clip;
  // These values are the base of every later trim call and what RestoreTrimParts puts back.
  part.at_press = {clip->tl_start, clip->src_in, clip->duration};
  if (const TMediaItem* item = project.FindMediaById(clip->media))
    part.media_duration = item->info.duration;
  return part;
}

// The clip itself is put first because the trim functions take the reference edge from
// parts.front(). A partner joins only if its same edge lies at the same time; linked sound that
// ends elsewhere keeps its own edge.
TTrimParts CollectTrimParts(const TProject& project, TClip* clip, bool left_edge) {
  TTrimParts parts;
  if (!clip) return parts;
  parts.push_back(TrimPartOf(project, clip));
  double edge = left_edge ? clip->tl_start : clip->EndTime();
  for (const TClipStart& partner : CollectGroupPartners(project, clip)) {
    double other = left_edge ? partner.clip->tl_start : partner.clip->EndTime();
    if (std::fabs(other - edge) < kTimeEps) parts.push_back(TrimPartOf(project, partner.clip));
  }
  return parts;
}

namespace {

// A still image has no position in its source, so the trims neither move its src_in nor limit it
// by the source's length.
bool IsPicture(const TClip& clip) { return clip.kind == TClipKind::Image; }

// The delta a limit left, moved onto the grid when the edge would stop between frames.
// raised: a lower limit raised the delta (the edge moves right to the next boundary), else an
// upper limit lowered it (the edge moves left). lo and hi bound every acceptable delta.
double LandOnGrid(double edge_at_press, double delta, bool raised, double lo, double hi,
                  const TFrameGrid& grid) {
  if (!grid.Valid()) return delta;
  double edge = edge_at_press + delta;
  // On a 25 fps grid, an edge at 1.00 with a lowered delta of 0.53 would stop at 1.53; Floor takes
  // it to 1.52, so the delta becomes 0.52.
  double landed = (raised ? grid.Ceil(edge) : grid.Floor(edge)) - edge_at_press;
  // If the boundary would break another limit, the limit counts for more and the edge stays off
  // the grid. The 1e-9 absorbs rounding error.
  return landed >= lo - 1e-9 && landed <= hi + 1e-9 ? landed : delta;
}

}  // namespace

// Moves the left edge while the right end stays put: start and src_in change by delta, duration by
// the opposite. All parts share one delta, so linked clips stay in step. With start 10, src_in 2
// and duration 5, dragging to 7 asks for -3 but the source allows -2, giving start 8, src_in 0 and
// duration 7.
void TrimLeftTo(const TTrimParts& parts, double t, const TFrameGrid& grid) {
  if (parts.empty()) return;
  double edge = parts.front().at_press.tl_start;
  double wanted = grid.Round(t) - edge;
  // The source start limit, the shortest clip, then the timeline start: the last one wins,
  // so a clip pushed against time 0 keeps its end where it was.
  double lo_source = -1e300, hi = 1e300, lo_start = -1e300;
  // The tightest limit among all parts is collected, since one delta must suit every one of them.
  for (const TTrimPart& part : parts) {
    if (!IsPicture(*part.clip)) lo_source = std::max(lo_source, -part.at_press.src_in);
    hi = std::min(hi, part.at_press.duration - kMinClipDuration);
    lo_start = std::max(lo_start, -part.at_press.tl_start);
  }
  double delta = std::max(std::min(std::max(wanted, lo_source), hi), lo_start);
  // An unlimited delta already ends on the rounded edge; only a limited one needs to be landed
  // again.
  if (delta != wanted)
    delta = LandOnGrid(edge, delta, delta > wanted, std::max(lo_source, lo_start), hi, grid);
  for (const TTrimPart& part : parts) {
    TClip& clip = *part.clip;
    clip.tl_start = part.at_press.tl_start + delta;
    if (!IsPicture(clip)) clip.src_in = part.at_press.src_in + delta;
    clip.duration = part.at_press.duration - delta;
  }
}

// Changes only the duration. With src_in 2, duration 5 and a source of 8 s, at most 1 s is left,
// so dragging the edge 3 s to the right gives a duration of 6.
void TrimRightTo(const TTrimParts& parts, double t, const TFrameGrid& grid) {
  if (parts.empty()) return;
  const TTrimStart& first = parts.front().at_press;
  double edge = first.tl_start + first.duration;
  double wanted = grid.Round(t) - edge;
  double hi = 1e300, lo = -1e300;
  for (const TTrimPart& part : parts) {
    const TTrimStart& at = part.at_press;
    // A media duration that is not above 0 sets no upper limit.
    if (!IsPicture(*part.clip) && part.media_duration > 0)
      hi = std::min(hi, part.media_duration - at.src_in - at.duration);
    lo = std::max(lo, kMinClipDuration - at.duration);
  }
  // The shortest length is applied last, so it wins if the source end would demand a shorter clip.
  double delta = std::max(std::min(wanted, hi), lo);
  if (delta != wanted) delta = LandOnGrid(edge, delta, delta > wanted, lo, hi, grid);
  for (const TTrimPart& part : parts) part.clip->duration = part.at_press.duration + delta;
}

// Puts back all three values, so it undoes a trim of either edge.
void RestoreTrimParts(const TTrimParts& parts) {
  for (const TTrimPart& part : parts) {
    part.clip->tl_start = part.at_press.tl_start;
    part.clip->src_in = part.at_press.src_in;
    part.clip->duration = part.at_press.duration;
  }
}

TEdgeMode EdgeModeForCut(const TKeyframeIndex& index, double t) {
  if (index.AllFrames) return TEdgeMode::Snap;
  // A cut within kTimeEps of a keyframe counts as being on it and needs no precise edge.
  return std::fabs(NearestKeyframe(index, t) - t) > kTimeEps ? TEdgeMode::Precise : TEdgeMode::Snap;
}

// ---- cutting ----

std::string UnusedClipId(const TProject& project, const std::string& base) {
  // Ids are collected from every track, as they must be unique in the project and not just on one
  // track. If "c1_b" is taken, the next attempt is "c1_b_b".
  std::unordered_set<std::string> used;
  for (const auto& track : project.tracks)
    for (const auto& clip : track->clips) used.insert(clip->id);
  std::string id = base;
  while (used.count(id)) id += "_b";
  return id;
}

namespace {

// Plain pointers to objects the project owns. Inserting the right halves does not disturb them,
// because tracks hold their clips through unique_ptr.
struct TCut {
  TTrack* track;
  TClip* clip;
};

// Chooses the cuts without changing anything, so the caller can tell whether an undo step is
// needed. With restrict and a valid hover track, only that track's clip and the clips linked to it
// are cut; an index out of range falls back to all tracks.
std::vector<TCut> PlanCuts(const TProject& project, double t, bool restrict, int hover_track) {
  bool by_hover =
      restrict && hover_track >= 0 && hover_track < static_cast<int>(project.tracks.size());
  std::string reference;
  if (by_hover)
    if (const TClip* under = project.tracks[hover_track]->ClipAt(t)) reference = under->group;
  std::vector<TCut> cuts;
  for (int i = 0; i < static_cast<int>(project.tracks.size()); ++i) {
    TTrack* track = project.tracks[i].get();
    TClip* clip = track->ClipAt(t);
    if (!clip) continue;
    // With no clip under the hover position, or an ungrouped one, reference is empty and every
    // other track is passed over.
    if (by_hover && i != hover_track && (reference.empty() || reference != clip->group)) continue;
    double offset = t - clip->tl_start;
    // A cut too near either end is skipped for that clip alone; clips on other tracks can still be
    // cut.
    if (offset < kMinCutOffset || offset > clip->duration - kMinCutOffset) continue;
    cuts.push_back({track, clip});
  }
  return cuts;
}

// The existing clip becomes the left half and keeps its id; the right half is new. A clip with
// start 10, src_in 2 and duration 6 cut at 14 leaves 4 s on the left, and the right half gets
// start 14, src_in 6 and duration 2.
TClip* CutClip(TProject& project, const TCut& cut, double t, bool precise) {
  TClip& left = *cut.clip;
  double offset = t - left.tl_start;
  auto right = std::make_unique<TClip>();
  right->id = UnusedClipId(project, left.id + "_b");
  right->media = left.media;
  right->kind = left.kind;
  // The old outer edge and fade-out belong to the right half now, so they must be copied before
  // the left half's are overwritten below.
  right->edge_out = left.edge_out;
  right->volume = left.volume;
  right->opacity = left.opacity;
  right->fade_out = left.fade_out;
  right->transform = left.transform;
  right->group = left.group;
  right->src_in = left.src_in + offset;
  right->tl_start = t;
  // Reads the full duration, so it must come before left.duration is shortened.
  right->duration = left.duration - offset;
  right->fade_in = 0;
  TEdgeMode joint = precise ? TEdgeMode::Precise : TEdgeMode::Snap;
  // Both sides of the joint get the same mode; the fades at the joint are 0, so the cut itself
  // adds no dip.
  left.edge_out = joint;
  right->edge_in = joint;
  left.duration = offset;
  left.fade_out = 0;
  return cut.track->Insert(std::move(right));
}

}  // namespace

int SplitClipsAt(TProject& project, double t, bool precise, bool restrict, int hover_track) {
  std::vector<TCut> cuts = PlanCuts(project, t, restrict, hover_track);
  if (cuts.empty()) return 0;
  project.PushUndo();
  // The right halves of one group are linked to each other, not to the left halves: deleting
  // or dragging one half must leave the other half where it is.
  std::unordered_map<std::string, std::string> right_group;
  // One new id is made per old group, however many of its clips are cut, so all its right halves
  // end up linked together.
  for (const TCut& cut : cuts) {
    const std::string& group = cut.clip->group;
    if (!group.empty() && !right_group.count(group)) right_group[group] = project.NewId("g");
  }
  for (const TCut& cut : cuts) {
    TClip* right = CutClip(project, cut, t, precise);
    if (!right->group.empty()) right->group = right_group[right->group];
  }
  return static_cast<int>(cuts.size());
}

// ---- selection, deleting, grouping ----

void SelectGroupPartners(TProject& project) {
  // Groups are gathered in a first pass because a partner may lie before the selected clip or on
  // an earlier track.
  std::unordered_set<std::string> groups;
  for (const auto& track : project.tracks)
    for (const auto& clip : track->clips)
      if (clip->selected && !clip->group.empty()) groups.insert(clip->group);
  if (groups.empty()) return;
  for (const auto& track : project.tracks)
    for (const auto& clip : track->clips)
      if (groups.count(clip->group)) clip->selected = true;
}

int DeleteSelectedClips(TProject& project) {
  // Linked clips are deleted together, so the selection is widened before it is counted.
  SelectGroupPartners(project);
  int count = project.SelectedCount();
  if (count == 0) return 0;
  project.PushUndo();
  // Each track is walked from the end, so erasing a clip does not shift the indexes still to be
  // visited.
  for (const auto& track : project.tracks)
    for (int i = track->Count() - 1; i >= 0; --i)
      if (track->clips[i]->selected) track->clips.erase(track->clips.begin() + i);
  return count;
}

bool ToggleGroupOfSelection(TProject& project) {
  int count = 0;
  bool mixed = false;
  std::string reference;
  for (const auto& track : project.tracks)
    for (const auto& clip : track->clips) {
      if (!clip->selected) continue;
      ++count;
      if (reference.empty())
        reference = clip->group;
      else if (clip->group != reference)
        mixed = true;
    }
  if (count == 0) return false;
  project.PushUndo();
  // Selected clips that all share one group are ungrouped, while clips from two different groups,
  // or from none at all, get one new common id.
  std::string group = !mixed && !reference.empty() ? std::string() : project.NewId("g");
  for (const auto& track : project.tracks)
    for (const auto& clip : track->clips)
      if (clip->selected) clip->group = group;
  return true;
}

int SelectAllClips(TProject& project) {
  int count = 0;
  for (const auto& track : project.tracks)
    for (const auto& clip : track->clips) {
      clip->selected = true;
      ++count;
    }
  return count;
}

// ---- closing gaps ----

bool FindGapAt(const TTrack& track, double t, double& gap_from, double& gap_to) {
  // The clips must be in order of start. With clips at 2 to 5 and 8 to 10, t = 6 finds the gap 5
  // to 8 and t = 1 finds 0 to 2. The time after the last clip is not a gap, so t = 12 gives false.
  double end = 0;
  for (const auto& clip : track.clips) {
    // Spaces no longer than kTimeEps are taken for rounding and do not count as gaps.
    if (clip->tl_start > end + kTimeEps && end <= t && t <= clip->tl_start) {
      gap_from = end;
      gap_to = clip->tl_start;
      return gap_to - gap_from > 0;
    }
    // The furthest end so far is kept, since a short clip may lie inside a longer one before it.
    end = std::max(end, clip->EndTime());
  }
  return false;
}

// Moves everything from the end of the gap onwards left by the gap's length, on the hovered track
// or, in All mode, on every track. The gap is measured on the hovered track alone. Returns the
// number of clips moved, 0 when t is in no gap.
int CloseGapAt(TProject& project, int track_index, double t) {
  if (track_index < 0 || track_index >= static_cast<int>(project.tracks.size())) return 0;
  TTrack* hovered = project.tracks[track_index].get();
  double gap_from = 0, gap_to = 0;
  if (!FindGapAt(*hovered, t, gap_from, gap_to)) return 0;
  double length = gap_to - gap_from;
  TClipStarts movers;
  for (const auto& track : project.tracks) {
    if (project.ripple_mode != TRippleMode::All && track.get() != hovered) continue;
    for (const auto& clip : track->clips)
      if (clip->tl_start >= gap_to - kTimeEps) movers.push_back({clip.get(), clip->tl_start});
  }
  // Linked clips come along even from other tracks or from before the gap, so groups keep their
  // alignment unless a start is held at 0.
  AddLinkPartners(project, movers, {});
  // The clip that ends the gap always moves, so the snapshot is never wasted.
  project.PushUndo();
  ShiftClips(movers, -length);
  // Clips brought in by a link may have passed others that stayed, so the order on their tracks is
  // restored.
  SortTracksOf(project, movers);
  return static_cast<int>(movers.size());
}
