// TTimelineControl: what a press starts, what a release finishes, and the idle pointer shape.
#include <QMouseEvent>
#include <algorithm>

#include "media/uProjectKeyframes.h"
#include "timeline/uTimelineCtrl.h"

namespace {

// The states whose release may have changed a clip. Release returns early for the others, so
// scrubbing and panning end without OnEdit; a new editing state has to be listed here or its edits
// go unreported.
bool IsEditState(TDragState state) {
  switch (state) {
    case TDragState::Move:
    case TDragState::TrimLeft:
    case TDragState::TrimRight:
    case TDragState::Level:
    case TDragState::FadeIn:
    case TDragState::FadeOut:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The header is tested before the ruler, so the corner where they meet belongs to the header. Each
// branch that starts a drag sets drag_state_, which mouseMoveEvent then uses to choose the step.
void TTimelineControl::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  shift_held_ = event->modifiers() & Qt::ShiftModifier;
  alt_held_ = event->modifiers() & Qt::AltModifier;
  event->accept();
  // A second button pressed during a drag does not start another one.
  if (!project || drag_state_ != TDragState::Idle) return;
  QPoint point = event->position().toPoint();
  int x = point.x(), y = point.y();
  if (event->button() == Qt::MiddleButton) {
    drag_state_ = TDragState::Pan;
    pan_x_ = x;
    pan_y_ = y;
    // StepPan works from these press values, not from the previous step: at 100 pixels per second,
    // 50 pixels to the right always means 0.5 s less than the scroll at the press, before
    // clamping.
    pan_scroll_ = ScrollTime;
    pan_vscroll_ = VScroll;
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  bool ctrl = event->modifiers() & Qt::ControlModifier;
  if (x < HeaderWidth) {
    PressHeader(x, y);
  } else if (y < RulerHeight) {
    drag_state_ = TDragState::Scrub;
    SetCursorTime(CursorTimeAt(x));
  } else if (TClipHit hit = ClipAtPoint(x, y); hit.clip) {
    PressClip(hit, x, y, ctrl);
  } else {
    PressEmpty(x, ctrl);
  }
}

// Acts completely on the press and leaves drag_state_ Idle, so the release that follows has
// nothing to finish.
void TTimelineControl::PressHeader(int x, int y) {
  THeaderHit hit = HeaderHit(x, y);
  if (hit.zone == THeaderZone::None) return;
  TTrack& track = *project->tracks[hit.track];
  if (hit.zone == THeaderZone::Row) {
    SelectedTrack = hit.track;
    update();
    Raise(OnTrackSelect);
    return;
  }
  // The snapshot must come before the toggle, or undo would bring back the state already switched.
  project->PushUndo();
  if (hit.zone == THeaderZone::Mute)
    track.muted = !track.muted;
  else
    track.solo = !track.solo;
  update();
  Raise(OnEdit);
}

void TTimelineControl::PressClip(const TClipHit& hit, int x, int y, bool ctrl) {
  TClip& clip = *hit.clip;
  // Pressing a clip that is already selected keeps the rest of the selection, and Ctrl adds to it.
  if (!ctrl && !clip.selected) project->ClearSelection();
  clip.selected = true;
  update();
  Raise(OnSelectionChange);
  drag_clip_ = &clip;
  drag_track_ = project->tracks[hit.track].get();
  group_partners_ = CollectGroupPartners(*project, &clip);
  // StepMove measures its shift from this start over the whole drag: a clip pressed at 10 s and
  // now at 12 s gives 2 s, whatever the steps between.
  start_ = {clip.tl_start, clip.src_in, clip.duration};
  track_created_ = false;
  StartClipZone(clip, TrackTop(hit.track), x, y);
  if (drag_state_ == TDragState::Idle) {
    // The transform box: the crop dialog opens at once, no drag follows.
    TClip* pressed = drag_clip_;
    // The drag is cleared before the callback, so the handler runs with the control idle.
    // ResetDrag nulls drag_clip_, hence the local copy.
    ResetDrag();
    if (OnTransformClick) OnTransformClick(this, pressed);
    return;
  }
  // Followers and trim parts depend on the state StartClipZone has just chosen, so they can only
  // be collected after it.
  ripple_followers_.clear();
  if (drag_state_ == TDragState::Move && project->ripple_enabled)
    ripple_followers_ = CollectRippleFollowers(*project, &clip, drag_track_, project->ripple_mode);
  trim_parts_.clear();
  if (drag_state_ == TDragState::TrimLeft || drag_state_ == TDragState::TrimRight)
    trim_parts_ = CollectTrimParts(*project, &clip, drag_state_ == TDragState::TrimLeft);
  snap_excluded_ = {&clip};
  for (const TClipStart& follower : ripple_followers_) snap_excluded_.insert(follower.clip);
  // Linked edges move with the trimmed one: they are no snap targets either.
  for (const TTrimPart& part : trim_parts_) snap_excluded_.insert(part.clip);
  press_x_ = x;
  press_y_ = y;
  moved_ = false;
  // The undo snapshot is taken when the drag first changes the clip (EnsureUndo), so a press
  // that only selects leaves both histories and the modified flag alone.
  undo_pushed_ = false;
}

// Turns the zone under the press into a drag state. Idle is an answer too: it tells PressClip that
// no drag follows.
void TTimelineControl::StartClipZone(TClip& clip, int top, int x, int y) {
  switch (ClipZoneAt(clip, top, x, y)) {
    case TClipZone::TransformBox:
      drag_state_ = TDragState::Idle;
      break;
    case TClipZone::FadeIn:
      drag_state_ = TDragState::FadeIn;
      break;
    case TClipZone::FadeOut:
      drag_state_ = TDragState::FadeOut;
      break;
    case TClipZone::Level:
      drag_state_ = TDragState::Level;
      level_at_press_ = LevelOf(clip);
      break;
    case TClipZone::TrimLeft:
      drag_state_ = TDragState::TrimLeft;
      break;
    case TClipZone::TrimRight:
      drag_state_ = TDragState::TrimRight;
      break;
    case TClipZone::Body:
      drag_state_ = TDragState::Move;
      // Keeps the grabbed point under the pointer: pressing at 12.5 s on a clip that starts at 10
      // s stores 2.5, so a pointer at 15 s asks for a start of 12.5 s, before snapping and
      // rounding.
      grab_offset_ = XToTime(x) - clip.tl_start;
      break;
  }
}

void TTimelineControl::PressEmpty(int x, bool ctrl) {
  if (!ctrl) {
    project->ClearSelection();
    update();
    Raise(OnSelectionChange);
  }
  drag_state_ = TDragState::Scrub;
  SetCursorTime(CursorTimeAt(x));
}

void TTimelineControl::mouseMoveEvent(QMouseEvent* event) {
  // Read again on each move, so pressing or releasing Shift or Alt during a drag takes effect with
  // the next step.
  shift_held_ = event->modifiers() & Qt::ShiftModifier;
  alt_held_ = event->modifiers() & Qt::AltModifier;
  QPoint point = event->position().toPoint();
  int x = point.x(), y = point.y();
  int hover = TrackAt(y);
  if (hover != HoverTrack) {
    HoverTrack = hover;
    update();
  }
  if (!project) return;
  switch (drag_state_) {
    case TDragState::Move:
    case TDragState::TrimLeft:
    case TDragState::TrimRight:
    case TDragState::Level:
      // Once set, moved_ stays set until the drag ends, so returning to the press point still
      // moves the clip. Fades are not listed: StepFade sets moved_ itself and reacts to the first
      // move.
      if (!moved_ &&
          (std::abs(x - press_x_) > kDragDeadZone || std::abs(y - press_y_) > kDragDeadZone))
        moved_ = true;
      break;
    default:
      break;
  }
  switch (drag_state_) {
    case TDragState::Move:
      StepMove(x, y);
      break;
    case TDragState::TrimLeft:
      StepTrimLeft(x);
      break;
    case TDragState::TrimRight:
      StepTrimRight(x);
      break;
    case TDragState::Scrub:
      SetCursorTime(CursorTimeAt(x));
      break;
    case TDragState::Pan:
      StepPan(x, y);
      break;
    case TDragState::Level:
      StepLevel(y);
      break;
    case TDragState::FadeIn:
      StepFade(x, true);
      break;
    case TDragState::FadeOut:
      StepFade(x, false);
      break;
    case TDragState::Idle:
      UpdatePointerShape(x, y);
      break;
  }
}

void TTimelineControl::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  Release();
}

// Shared by the mouse release and CancelDrag. What is needed later is copied first because
// ResetDrag clears it, and the events are raised when the state is already Idle, so a handler that
// calls CancelDrag does not come back here.
void TTimelineControl::Release() {
  TDragState state = drag_state_;
  bool was_edit = IsEditState(state);
  bool moved = moved_;
  // Only a left trim moves the source start that the edge mode is chosen from; other drags leave
  // this list empty. With Alt held it holds just the pressed clip.
  TTrimParts trimmed = state == TDragState::TrimLeft ? ActiveTrimParts() : TTrimParts();
  ResetDrag();
  if (!project) return;
  if (!was_edit) return;
  if (moved) {
    for (const TTrimPart& part : trimmed)
      if (part.clip->kind == TClipKind::Video) ApplyEdgeModeAfterTrim(part.clip);
    update();
    Raise(OnEdit);
  } else if (state == TDragState::Move) {
    // A plain click on a clip body: nothing changed, the cursor goes to the pressed time.
    SetCursorTime(CursorTimeAt(press_x_));
  }
}

// Called only while idle, so the shape shown at the press stays for the whole drag.
void TTimelineControl::UpdatePointerShape(int x, int y) {
  Qt::CursorShape shape = Qt::ArrowCursor;
  if (TClipHit hit = ClipAtPoint(x, y); hit.clip) {
    // What a press here would start: the fade handles drag sideways like the trim edges.
    switch (ClipZoneAt(*hit.clip, TrackTop(hit.track), x, y)) {
      case TClipZone::Level:
        shape = Qt::SizeVerCursor;
        break;
      case TClipZone::FadeIn:
      case TClipZone::FadeOut:
      case TClipZone::TrimLeft:
      case TClipZone::TrimRight:
        shape = Qt::SizeHorCursor;
        break;
      case TClipZone::TransformBox:
      case TClipZone::Body:
        shape = Qt::PointingHandCursor;
        break;
    }
  }
  if (cursor().shape() != shape) setCursor(shape);
}

// Leaves press_x_ alone: Release still reads it afterwards to place the cursor for a plain click.
void TTimelineControl::ResetDrag() {
  drag_state_ = TDragState::Idle;
  drag_clip_ = nullptr;
  drag_track_ = nullptr;
  track_created_ = false;
  moved_ = false;
  undo_pushed_ = false;
  ripple_followers_.clear();
  group_partners_.clear();
  trim_parts_.clear();
  snap_excluded_.clear();
}

// Does nothing when idle, so commands can call it unconditionally before they touch the model. A
// Move press still inside the dead zone ends as a click and moves the cursor.
void TTimelineControl::CancelDrag() {
  if (drag_state_ != TDragState::Idle) Release();
}
