// The answer of the re-encoding assembly mode: the frame size, bit rate and codec the joined
// edit is re-encoded to. A profile whose Active is false means the ordinary assembly, where
// the pieces are joined by stream copy. Plain data, copied into the export thread.
#pragma once

#include <cstdint>
#include <string>

struct TEncodeProfile {
  bool Active = false;      // re-encoding requested
  int32_t Width = 0;        // pixels
  int32_t Height = 0;       // pixels
  int32_t BitrateKbps = 0;  // kbit/s
  std::string Codec;        // "hevc" or "h264"

  bool operator==(const TEncodeProfile&) const = default;
};
