// The picture-transform filter chain: turns a clip's transform (fit, zoom, offset, rotation,
// mirroring) for a source of one size into the ffmpeg video filter that yields the project
// frame. Shared by flattening (pieces that need it) and the crop and rotate dialog.
#pragma once

#include <string>

#include "model/uProject.h"

// Rounds up to even, and at least 2.
int EvenUp(int n);

// The chain for a source of sw x sh into a frame of W x H; empty when any size is not
// positive.
std::string TransformFilter(const TClipTransform& transform, int sw, int sh, int W, int H);

// True when the transform changes nothing for this source and frame (no chain needed).
bool IsIdentityTransform(const TClipTransform& transform, int sw, int sh, int W, int H);

// The short letterbox chain used without a transform; empty unless W and H exceed 1.
std::string LetterboxFilter(int W, int H);
