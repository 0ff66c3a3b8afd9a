#include "model/uFrameGrid.h"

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
  return TimeOf(static_cast<int64_t>(std::floor(frames + kOnGrid * num / den)));
}

double TFrameGrid::Ceil(double t) const {
  if (!Valid()) return t;
  double frames = t * num / den;
  return TimeOf(static_cast<int64_t>(std::ceil(frames - kOnGrid * num / den)));
}

double TFrameGrid::Step(double t, int64_t frames) const {
  if (!Valid()) return t;
  return TimeOf(NearestFrame(t) + frames);
}

TFrameGrid FrameGridOf(const TProject& project) {
  TFrameGrid grid;
  if (project.master.valid && project.master.fps_num > 0 && project.master.fps_den > 0) {
    grid.num = project.master.fps_num;
    grid.den = project.master.fps_den;
  }
  return grid;
}
