// libFuzzer target: the MP4/MOV box walk and sample-table reading of the keyframe header path
// and of the packet listing on arbitrary bytes. Nothing may crash, read out of bounds or
// overflow; a success must give an index the rest of the program can use, and a listing whose
// packets lie inside the bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "media/uKeyframeIndex.h"
#include "media/uMp4Header.h"
#include "media/uMp4Packets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryByteSource source(data, size);
  TKeyframeIndex index;
  std::string error;
  bool ok = ParseMp4HeaderFrom(source, index, error);
  if (ok == error.empty()) {
    // Success without an error text and failure with one, always.
  } else {
    __builtin_trap();
  }
  if (!ok && !(index == TKeyframeIndex())) __builtin_trap();
  if (ok && index.AllFrames != index.Times.empty()) __builtin_trap();
  for (double t : index.Times)
    if (!std::isfinite(t)) __builtin_trap();
  if (!index.Times.empty()) {
    NearestKeyframe(index, index.Times.front() + 0.5);
    FloorKeyframePos(index.Times, index.Times.back());
  }
  TMp4Listing listing;
  ok = ListMp4Packets(source, listing, error);
  if (ok == error.empty()) {
  } else {
    __builtin_trap();
  }
  for (const TMp4Track& track : listing.Tracks)
    for (const TMp4Packet& packet : track.Packets)
      if (packet.Pos > size || packet.Size > size - packet.Pos) __builtin_trap();
  return 0;
}
