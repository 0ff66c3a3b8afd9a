// A picture's rotation in a Matroska file. Matroska keeps it as the roll of the video track's
// projection; ffmpeg's muxer here does not write that element, while its reader (and every
// player built on it) turns it into the same display matrix an MP4 track carries. The element
// is added in place: the header elements between the space ffmpeg's muxer reserves after the
// seek head and the end of the tracks move back into that space, so nothing after the tracks
// (clusters, cues, tags) changes its position and only the first few kilobytes are rewritten.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Adds the rotation (degrees counter-clockwise, as ffprobe reports a display matrix) to the
// first video track of the Matroska file whose first bytes are head. head keeps its length.
// False with a Russian error text when the head is not laid out so (no reserved space, no
// video track, a rotation already there, the tracks not within head).
bool AddMatroskaRotation(std::vector<uint8_t>& head, int degrees, std::string& error);

// The same on a file, rewriting its head in place.
bool WriteMatroskaRotation(const std::string& path, int degrees, std::string& error);
