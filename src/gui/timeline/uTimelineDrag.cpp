// TTimelineControl: one mouse-move step of each drag state.
//
// Move, trim and level steps wait until the pointer has left the dead zone around the
// press, so a click that wobbles a little changes nothing; the undo snapshot is taken right
// before the first change a drag makes.
#include <algorithm>
#include <string>

#include "timeline/uTimelineCtrl.h"

double TTimelineControl::Snap(double t) const {
  // Shift inverts the switch.
  if (SnapEnabled == shift_held_ || PixelsPerSecond <= 0) return t;
  return SnapTime(*project, t, kSnapRadius / PixelsPerSecond, CursorTime, snap_excluded_);
}

void TTimelineControl::EnsureUndo() {
  if (undo_pushed_) return;
  project->PushUndo();
  undo_pushed_ = true;
}

void TTimelineControl::StepMove(int x, int y) {
  if (!moved_ || !drag_clip_) return;
  EnsureUndo();
  TFrameGrid grid = FrameGridOf(*project);
  double new_start = std::max(0.0, grid.Round(Snap(grid.Round(XToTime(x) - grab_offset_))));
  double delta = new_start - start_.tl_start;
  drag_clip_->tl_start = new_start;
  ShiftClips(group_partners_, delta);
  ShiftClips(ripple_followers_, delta);
  MoveToTrackUnder(y);
  drag_track_->SortClips();
  // Partners and followers on other tracks may pass their neighbours too.
  SortTracksOf(*project, group_partners_);
  SortTracksOf(*project, ripple_followers_);
  update();
}

void TTimelineControl::MoveToTrackUnder(int y) {
  int under = TrackAt(y);
  TTrack* target = under >= 0 ? project->tracks[under].get() : nullptr;
  if (!target && y >= TracksBottom() && !track_created_) {
    std::string name = "V" + std::to_string(project->CountTracks(TTrackKind::Video) + 1);
    target = project->AddTrack(name, TTrackKind::Video);
    track_created_ = true;
    Raise(OnTracksChange);
  }
  if (target && target != drag_track_) {
    TransferClip(*drag_track_, *target, drag_clip_);
    drag_track_ = target;
  }
}

// Alt trims the pressed clip alone (a J or L cut); without it the linked edges at the same
// time follow. Releasing Alt during the drag brings them back in.
TTrimParts TTimelineControl::ActiveTrimParts() {
  if (!alt_held_ || trim_parts_.size() < 2) return trim_parts_;
  RestoreTrimParts(TTrimParts(trim_parts_.begin() + 1, trim_parts_.end()));
  return TTrimParts(trim_parts_.begin(), trim_parts_.begin() + 1);
}

void TTimelineControl::StepTrimLeft(int x) {
  if (!moved_ || !drag_clip_) return;
  EnsureUndo();
  TrimLeftTo(ActiveTrimParts(), Snap(XToTime(x)), FrameGridOf(*project));
  for (const TTrimPart& part : trim_parts_)
    if (TTrack* track = project->TrackOfClip(part.clip)) track->SortClips();
  update();
}

void TTimelineControl::StepTrimRight(int x) {
  if (!moved_ || !drag_clip_) return;
  EnsureUndo();
  TrimRightTo(ActiveTrimParts(), Snap(XToTime(x)), FrameGridOf(*project));
  update();
}

void TTimelineControl::StepLevel(int y) {
  if (!moved_ || !drag_clip_) return;
  int row = TrackAt(press_y_);
  if (row < 0) return;
  EnsureUndo();
  double level = YToLevel(y, TrackTop(row));
  if (drag_clip_->kind == TClipKind::Audio)
    drag_clip_->volume = level;
  else
    drag_clip_->opacity = std::min(level, 1.0);
  update();
}

void TTimelineControl::StepFade(int x, bool fade_in) {
  if (!drag_clip_) return;
  moved_ = true;
  EnsureUndo();
  TClip& clip = *drag_clip_;
  double t = FrameGridOf(*project).Round(XToTime(x));
  if (fade_in)
    clip.fade_in = std::clamp(t - clip.tl_start, 0.0, clip.duration);
  else
    clip.fade_out = std::clamp(clip.EndTime() - t, 0.0, clip.duration);
  update();
}

void TTimelineControl::StepPan(int x, int y) {
  if (PixelsPerSecond <= 0) return;
  ScrollTime = pan_scroll_ - (x - pan_x_) / PixelsPerSecond;
  VScroll = pan_vscroll_ + pan_y_ - y;
  ClampScroll();
  ClampVScroll();
  update();
}
