// TTimelineControl: the editing commands the main window starts. The model work is in
// model/uEditOps; here a running drag is finished first and the window is told what changed.
#include "timeline/uTimelineCtrl.h"

void TTimelineControl::SplitAtCursor(bool precise, bool restrict) {
  if (!project) return;
  CancelDrag();
  // The cut lies at the start of the cursor's frame, the frame on screen, which begins the
  // right half (a cursor set from outside between frames counts as its nearest frame).
  double t = FrameGridOf(*project).Round(CursorTime);
  if (SplitClipsAt(*project, t, precise, restrict, HoverTrack) == 0) return;
  update();
  Raise(OnEdit);
}

void TTimelineControl::DeleteSelected() {
  if (!project) return;
  CancelDrag();
  int removed = DeleteSelectedClips(*project);
  update();
  if (removed > 0) Raise(OnEdit);
}

void TTimelineControl::SelectAll() {
  if (!project) return;
  SelectAllClips(*project);
  update();
  Raise(OnSelectionChange);
}

void TTimelineControl::ToggleGroup() {
  if (!project) return;
  CancelDrag();
  if (!ToggleGroupOfSelection(*project)) return;
  update();
  Raise(OnEdit);
}

void TTimelineControl::CloseGapAtCursor() { CloseGapOnTrack(HoverTrack); }

int TTimelineControl::CloseGapOnTrack(int track) {
  if (!project) return 0;
  CancelDrag();
  int moved = CloseGapAt(*project, track, CursorTime);
  if (moved == 0) return 0;
  update();
  Raise(OnEdit);
  return moved;
}
