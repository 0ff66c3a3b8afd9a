// Which keyframes of an H.264 source are IDR pictures. A demuxer flags an open GOP's recovery
// points (I pictures that are no IDR, as x264's --open-gop writes every keyframe after the
// first) as keyframes too, and their packet listing can look like a closed GOP's (no leading
// pictures when the B-frames happen to end before them); but the frames after such a keyframe
// name pictures before it, so no decode may begin there. The first slice of each keyframe
// tells: read from the file at the listed position.
#pragma once

#include <string>

#include "assembly/uAssemblyPlan.h"
#include "media/uMp4Boxes.h"

// The type of the first slice NAL unit of a length-prefixed (4-byte) H.264 packet stored
// somewhere in [pos, pos + 16) with size bytes: 5 for an IDR picture, 1 for another, or -1 when
// the bytes there are framed otherwise.
int FirstSliceType(TByteSource& bytes, int64_t pos, int64_t size);

// Marks facts' H.264 keyframes whose first slice is no IDR picture (TSourcePacket::Recovery)
// and takes the decode delay again from the keyframes a copy may start at. Keyframes whose
// bytes cannot be read or framed stay unmarked.
void MarkRecoveryPoints(const std::string& path, TSourceFacts& facts);
