// libFuzzer target: the MP4/MOV box walk and sample-table reading of the keyframe header path
// on arbitrary bytes. Nothing may crash, read out of bounds or overflow; a success must give
// an index the rest of the program can use.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "media/uKeyframeIndex.h"
#include "media/uMp4Header.h"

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
  return 0;
}
