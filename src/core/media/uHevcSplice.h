// HEVC at a joint. A CRA picture (the keyframe of an open GOP, as x265 makes by default) that a
// decoder meets after another piece continues that piece's coded video sequence: its picture
// order count is not reset, so the decoder mixes the two pieces' frames when it puts them into
// display order. Turned into a BLA picture (nal_unit_type 21 -> 16, one header byte; the slice
// data stay the same) it starts a sequence of its own, as a decoder starting at it would treat
// it. The copy has already left out its leading pictures, which a BLA would skip anyway.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Where the header byte of a packet's first picture NAL unit lies and what it becomes.
struct TCraSplice {
  bool Found = false;  // the first picture NAL unit is a CRA
  size_t Offset = 0;   // of its first header byte within the bytes given
  uint8_t Byte = 0;    // that byte as a BLA (with leading pictures)
};

// One packet as stored in MP4/Matroska (NAL units behind 4-byte lengths) or in MPEG-TS (start
// codes; told apart by the bytes themselves).
TCraSplice FindCraSplice(const uint8_t* data, size_t size);
inline TCraSplice FindCraSplice(const std::vector<uint8_t>& bytes) {
  return FindCraSplice(bytes.data(), bytes.size());
}

// Turns the first picture of a piece the export cut (format "mpegts" or "matroska", picture only)
// into a BLA when it is a CRA, in place. turned: whether it was one. False with a Russian message
// when the piece cannot be read or written.
bool SpliceFirstCraOfPiece(const std::string& path, const std::string& format, bool& turned,
                           std::string& error);
