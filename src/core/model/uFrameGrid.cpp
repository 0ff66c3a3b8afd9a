/*
 * Converts between seconds and whole frames of a num/den rate. Without a valid grid the rounding
 * methods hand the time back unchanged and the frame queries answer 0. FrameGridOf takes the rate
 * from the master; CursorGridOf falls back to 25/1 so stepping has a unit.
 */
#include "model/uFrameGrid.h"

#include <algorithm>
#include <cmath>

#include "model/uProject.h"

namespace {

// Boundaries computed through another path may differ in the last bits.
constexpr double kOnGrid = 1e-6;

}  // namespace

double TFrameGrid::TimeOf(int64_t frame) const {
  if (!Valid()) return 0;
  return static_cast<double>(frame) * den / num;
}

int64_t TFrameGrid::NearestFrame(double t) const {
  if (!Valid()) return 0;
  return std::llround(t * num / den);
}

double TFrameGrid::Round(double t) const {
  if (!Valid()) return t;
  return TimeOf(NearestFrame(t));
}

double TFrameGrid::Floor(double t) const {
  if (!Valid()) return t;
  double frames = t * num / den;
  // The tolerance is in seconds, so it is scaled to frames first. At 25 fps 0.9999995 s is
  // 24.9999875 frames; adding 0.000025 makes the floor 25, not 24.
  return TimeOf(static_cast<int64_t>(std::floor(frames + kOnGrid * num / den)));
}

double TFrameGrid::Ceil(double t) const {
  if (!Valid()) return t;
  double frames = t * num / den;
  return TimeOf(static_cast<int64_t>(std::ceil(frames - kOnGrid * num / den)));
}

int64_t TFrameGrid::FrameShownAt(double t) const {
  if (!Valid()) return 0;
  // At 25 fps 0.035 s is 0.875 frames; the added quarter gives 1.125, so frame 1.
  return static_cast<int64_t>(std::floor(t * num / den + 0.25));
}

int64_t TFrameGrid::LastFrameBefore(double end) const {
  if (!Valid()) return 0;
  double frames = end * num / den;
  int64_t count = static_cast<int64_t>(std::ceil(frames - kOnGrid * num / den));
  return count > 0 ? count - 1 : 0;
}

int64_t TFrameGrid::FramesPerSecondStep() const {
  if (!Valid()) return 0;
  return std::max<int64_t>(1, std::llround(Fps()));
}

TFrameGrid FrameGridOf(const TProject& project) {
  TFrameGrid grid;
  if (project.master.valid && project.master.fps_num > 0 && project.master.fps_den > 0) {
    grid.num = project.master.fps_num;
    grid.den = project.master.fps_den;
  }
  return grid;
}

TFrameGrid CursorGridOf(const TProject& project) {
  TFrameGrid grid = FrameGridOf(project);
  return grid.Valid() ? grid : TFrameGrid{25, 1};
}
