// The cursor keys as a user presses them, shared by the test with a scripted player and the
// one with libmpv: after a click on the ruler at a frame, → thirty times, ←, Shift+→ and Shift+←,
// Home and End, each checked against the frame the cursor must stand on, the label and the player's
// seek; and S at a frame, which must start the right half with that frame.
#pragma once

#include <cstdint>
#include <functional>

class TEditorKit;
class TMediaItem;

struct TCursorHooks {
  // Waits until the player has taken the editor's last seek (and sent its reports).
  std::function<void()> settle;
  // Checks the picture shown for a timeline frame; may skip frames (a screenshot is slow).
  std::function<void(int64_t frame, const char* what)> shown;
};

// A piece from the source's start (the timeline's frames 0 to 49) and one from its frame 30,
// a keyframe, for 70 frames: room for thirty steps and a second from frame 60. The source
// sets the project's rate and holds at least 100 frames.
void PlaceTwoPieces(TEditorKit& kit, TMediaItem* item);
// The keys from frame start; the edit's first clip starts at 0.
void CheckCursorKeys(TEditorKit& kit, int64_t start, const TCursorHooks& hooks);
// S with the cursor on frame: the video clip there is cut at the frame's start, the frame on
// screen begins the right half, and the rebuilt preview leaves the cursor on that frame.
void CheckCutAtFrame(TEditorKit& kit, int64_t frame, const TCursorHooks& hooks);
