// Whether the pictures around a joint leave the decoder in the order they are shown. A copied
// keyframe that the decoder takes as a continuation of the piece before it (an HEVC CRA whose
// picture order count is not reset) gives packets whose own times are right, but the decoder
// puts the two pieces' frames into one display order and shows them mixed. Only a decode tells,
// so a short stretch from the last keyframe before the joint is decoded and the times of the
// frames as they come out must rise.
#pragma once

#include <string>
#include <vector>

#include "tools/uProcRunner.h"

// ffmpeg arguments that decode path's picture from a little before joint (seconds) to a second
// after it and list every decoded frame (framecrc) in output order. frame: one frame's length.
TArgs JointDecodeArgs(const std::string& path, double joint, double frame);

// The failure text (Russian) when the listed frames' times do not rise, or empty.
// joint: for the text.
std::string JointOrderFailure(const std::vector<std::string>& lines, double joint);
