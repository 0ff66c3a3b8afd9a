// The project's frame grid: every edit made with the mouse or the keys lands on a frame
// boundary of the master frame rate. Sources of another rate keep their own frames inside a
// clip; only timeline positions are put on this grid. A project without a master frame rate
// has no grid and every time passes unchanged.
#pragma once

#include <cstdint>

class TProject;

struct TFrameGrid {
  int32_t num = 0;  // frames per second as num / den; num 0: no grid
  int32_t den = 1;

  bool Valid() const { return num > 0 && den > 0; }
  double Fps() const { return Valid() ? static_cast<double>(num) / den : 0; }
  // Length of one frame in seconds (0 without a grid).
  double FrameLength() const { return Valid() ? static_cast<double>(den) / num : 0; }
  // Time of frame n.
  double TimeOf(int64_t frame) const;
  // The frame whose boundary is nearest to t (0 without a grid).
  int64_t NearestFrame(double t) const;
  // t on the nearest, the next lower or the next higher frame boundary; a time already within
  // a microsecond of a boundary counts as on it.
  double Round(double t) const;
  double Floor(double t) const;
  double Ceil(double t) const;
  // The frame a player shows at its position t: the last one starting at or before t, with a
  // quarter frame of slack for clocks that round (a position a hair before a frame's start,
  // or half a frame after it, still names that frame).
  int64_t FrameShownAt(double t) const;
  // The last frame that starts before end (0 when none does): the last frame of an edit of
  // that length.
  int64_t LastFrameBefore(double end) const;
  // The frames in one second of the cursor keys: the frame rate, rounded.
  int64_t FramesPerSecondStep() const;
};

// The grid of the project's master frame rate (none when the master has no rate).
TFrameGrid FrameGridOf(const TProject& project);
// The grid the cursor keys count on: the master's, or 25 frames per second without one.
TFrameGrid CursorGridOf(const TProject& project);
