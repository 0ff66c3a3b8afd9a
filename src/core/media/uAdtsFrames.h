// The frames of an ADTS file (AAC with a header before every frame) as byte ranges of their
// payloads, and the AudioSpecificConfig an MP4 sample entry needs for them. Only files whose
// every header agrees (one profile, rate and channel layout, one raw block per frame) are
// taken; anything else fails and is left to a muxer that knows more.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

inline constexpr size_t kAdtsHeaderBytes = 7;  // an ADTS header without its CRC

// The length of the ADTS frame whose header starts at header (kAdtsHeaderBytes readable), the
// header included; 0 when the bytes do not start with ADTS's sync word.
uint32_t AdtsFrameLength(const uint8_t* header);

// How many ADTS frames bytes hold back to back, the last one ending at the end; -1 when they
// are not whole frames.
int64_t CountAdtsFrames(const std::string& bytes);
// Each frame of bytes as its position and length (header included); false when bytes are not
// whole frames.
bool ListAdtsFrameBytes(const std::string& bytes, std::vector<std::pair<size_t, size_t>>& frames);

struct TAdtsFrames {
  std::vector<std::pair<uint64_t, uint32_t>> Payloads;  // position and size of each frame
  std::vector<uint8_t> Config;                          // AudioSpecificConfig, 2 bytes
  int Rate = 0;
  int Channels = 0;
  uint32_t LargestFrame = 0;
  uint64_t PayloadBytes = 0;
};

// False with a Russian message.
[[nodiscard]] bool ListAdtsFrames(const std::string& path, TAdtsFrames& frames, std::string& error);

// The "mp4a" sample entry with its "esds" for frames of that config; duration_seconds gives
// the average bit rate.
std::vector<uint8_t> AacSampleEntry(const TAdtsFrames& frames, double duration_seconds);
