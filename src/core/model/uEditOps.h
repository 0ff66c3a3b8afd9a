// Editing operations the timeline control starts on the project: snapping, the trim limits,
// the clips that travel with a dragged one, cutting, deleting, grouping and closing gaps.
// Kept free of any GUI so they can be tested on a bare project; the caller owns the project.
//
// The operations that change the project take their undo snapshot themselves, and only once
// they know they will change something, so a command that finds nothing to do leaves the
// project, its selection and both histories exactly as they were.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "base/uAppTypes.h"
#include "model/uFrameGrid.h"
#include "model/uProject.h"

// No trim makes a clip shorter than this.
inline constexpr double kMinClipDuration = 0.04;
// A cut closer than this to a clip's start or end is not made.
inline constexpr double kMinCutOffset = 0.001;

// A clip with the start it had when a drag began.
struct TClipStart {
  TClip* clip = nullptr;
  double start = 0;
};
using TClipStarts = std::vector<TClipStart>;
using TClipSet = std::unordered_set<const TClip*>;

// ---- snapping ----

// The nearest snap candidate to t that is strictly closer than threshold: 0, the cursor, then
// every clip's start and end in track and clip order, skipping the excluded clips (the dragged
// clip and its ripple followers). The first of equally near candidates wins; t when none is near.
double SnapTime(const TProject& project, double t, double threshold, double cursor,
                const TClipSet& excluded);

// ---- what moves with a dragged clip ----

// Every other clip, on any track, sharing the clip's non-empty group.
TClipStarts CollectGroupPartners(const TProject& project, const TClip* clip);
// Clips other than the dragged one starting at or after it (within kTimeEps): on its track, or
// on every track in mode all; then the link partners of those, wherever they are, so sound
// never parts from its picture. The dragged clip's own partners are not listed (they move as
// partners).
TClipStarts CollectRippleFollowers(const TProject& project, const TClip* clip, const TTrack* track,
                                   TRippleMode mode);
// Adds to clips the link partners of its members not listed yet (nor in excluded).
void AddLinkPartners(const TProject& project, TClipStarts& clips, const TClipSet& excluded);
// Sets each clip's start to max(0, its start at press + delta).
void ShiftClips(const TClipStarts& clips, double delta);
// Moves the clip (owned) from one track's list to another's; the target is re-sorted.
void TransferClip(TTrack& from, TTrack& to, const TClip* clip);
// Re-sorts every track holding one of the clips.
void SortTracksOf(TProject& project, const TClipStarts& clips);

// ---- trims ----

// A clip's times when a trim began.
struct TTrimStart {
  double tl_start = 0;
  double src_in = 0;
  double duration = 0;
};

// One clip of a trim: its times at the press and its file's known duration (0: unknown).
struct TTrimPart {
  TClip* clip = nullptr;
  TTrimStart at_press;
  double media_duration = 0;
};
using TTrimParts = std::vector<TTrimPart>;

// The trim part of a clip as it is now.
TTrimPart TrimPartOf(const TProject& project, TClip* clip);
// The clip first, then its link partners whose same edge (left or right) lies at the same time
// within kTimeEps: a trim of linked picture and sound keeps them together.
TTrimParts CollectTrimParts(const TProject& project, TClip* clip, bool left_edge);

// Left edges to time t, all by one delta taken from the first part's edge, within the limits
// of every part: a source in-point never goes below 0 (except for pictures, which have no
// source time), no clip gets shorter than kMinClipDuration or starts before 0, so the ends stay
// put. The edge lands on the grid: t is rounded to it, and a limit that stops the edge between
// frames moves it inwards to the next boundary when that is still within the limits.
void TrimLeftTo(const TTrimParts& parts, double t, const TFrameGrid& grid = {});
// Right edges to time t: never past a file's known duration (not for pictures) and never
// shorter than kMinClipDuration; on the grid as for left edges.
void TrimRightTo(const TTrimParts& parts, double t, const TFrameGrid& grid = {});
// Puts the parts back to their times at the press.
void RestoreTrimParts(const TTrimParts& parts);
// Edge mode of a cut at source time t: precise when the index restricts cut points and the
// nearest keyframe is more than kTimeEps away.
TEdgeMode EdgeModeForCut(const TKeyframeIndex& index, double t);

// ---- operations on the whole project ----

// Cuts at time t. With restrict set and hover_track a valid index, only that track and the
// clips of the group of its clip under t; otherwise every track. The right halves of one group
// form a new group of their own; the left halves keep theirs. Returns the number of cuts.
int SplitClipsAt(TProject& project, double t, bool precise, bool restrict, int hover_track);
// Extends the selection to every clip sharing a group with a selected clip.
void SelectGroupPartners(TProject& project);
// Removes the selected clips together with their group partners; returns how many.
int DeleteSelectedClips(TProject& project);
// Ungroups a selection that is exactly one group, else gives the selection one new group.
// False when no clip is selected.
bool ToggleGroupOfSelection(TProject& project);
// Finds the gap on the track that contains t: [gap_from, gap_to). False when there is none.
bool FindGapAt(const TTrack& track, double t, double& gap_from, double& gap_to);
// Closes the gap under t on the track (on every track in ripple mode all); the link partners of
// the clips that move go along wherever they are. Returns how many clips moved.
int CloseGapAt(TProject& project, int track_index, double t);
// Selects every clip; returns how many there are.
int SelectAllClips(TProject& project);
// A clip identifier derived from base that no clip of the project uses yet.
std::string UnusedClipId(const TProject& project, const std::string& base);
