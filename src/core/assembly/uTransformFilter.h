// The picture-transform filter chain: turns a clip's transform (fit, zoom, offset, rotation,
// mirroring) for a source of one size into the ffmpeg video filter that yields the project
// frame. Shared by flattening (pieces that need it) and the crop and rotate dialog.
#pragma once

#include <string>

#include "model/uProject.h"

// Rounds up to even, and at least 2.
int EvenUp(int n);

// The first two steps of the chain: the size the source is scaled to (w x h) and the window
// of it that stays visible (cw x ch at x, y; the whole picture when not cropped).
struct TScaleCrop {
  int w = 0, h = 0;
  int cw = 0, ch = 0, x = 0, y = 0;
  bool cropped = false;
};
TScaleCrop ScaleAndCrop(const TClipTransform& transform, int sw, int sh, int W, int H);

// The chain for a source of sw x sh into a frame of W x H; empty when any size is not
// positive.
std::string TransformFilter(const TClipTransform& transform, int sw, int sh, int W, int H);

// True when the transform changes nothing for this source and frame (no chain needed).
bool IsIdentityTransform(const TClipTransform& transform, int sw, int sh, int W, int H);

// The short letterbox chain used without a transform; empty unless W and H exceed 1.
std::string LetterboxFilter(int W, int H);

// A picture's size as shown: its stored size turned by its rotation. For the master, the
// project's frame that transforms and fits aim at (ffmpeg decodes every source turned upright).
void ShownFrame(const TMediaInfo& master, int& W, int& H);
// The info as a viewer sees the picture: its shown size and no rotation left to apply (what
// the crop dialog works with; its grabbed frames are decoded upright).
TMediaInfo AsShown(const TMediaInfo& info);

// The chain that yields an upright picture of the shown frame, followed by the turn that
// stores it as the master's pictures are stored, so that the output's rotation shows it
// upright. Unchanged for a master without rotation.
std::string StoredAsMaster(const std::string& upright_chain, int master_rotation);
