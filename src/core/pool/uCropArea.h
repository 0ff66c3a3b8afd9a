// The crop dialog's visible area: the part of the source picture (in source pixels) that the
// transform keeps, and the way back from an area the user moved or resized with the mouse to
// the transform's zoom and offsets (whole percent, as the track bars hold them).
#pragma once

#include "model/uProject.h"

struct TSourceArea {
  double x = 0, y = 0, w = 0, h = 0;  // in source pixels
};

// The whole source when nothing is cropped (or a size is not positive).
TSourceArea VisibleSourceArea(const TClipTransform& transform, int sw, int sh, int W, int H);

// The offsets that put the area's top-left corner at (x, y), kept inside the source.
TClipTransform MoveAreaTo(const TClipTransform& transform, int sw, int sh, int W, int H, double x,
                          double y);

// The zoom that makes the area about w x h source pixels (its top-left corner stays); the zoom
// stays within 50 % .. 400 %.
TClipTransform ResizeAreaTo(const TClipTransform& transform, int sw, int sh, int W, int H, double w,
                            double h);
