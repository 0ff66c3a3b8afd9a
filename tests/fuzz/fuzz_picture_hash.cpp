// libFuzzer target: the picture hash of arbitrary packet bytes. The first byte chooses the
// codec, the length size and (HEVC) whether the configuration brings a kept unit; the rest is
// the packet. Hashing over the packet's own bytes and over the fully normalised packet must
// agree: both fail, or both give the same CRC-32 and size.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/uCrc32.h"
#include "media/uPacketHash.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  TPacketFraming framing;
  framing.Codec = data[0] & 1 ? TPictureCodec::Hevc : TPictureCodec::H264;
  const int sizes[] = {1, 2, 4, 4};
  framing.LengthSize = sizes[(data[0] >> 1) & 3];
  if (framing.Codec == TPictureCodec::Hevc && (data[0] & 8))
    framing.ConfigUnits = {{0x40, 0x01, 0x0C}, {0x4E, 0x01, 0x05, 0x00, 0x00, 0x03, 0x01}};
  std::string normalised;
  const bool normalises = NormalisedPacket(framing, data + 1, size - 1, normalised);
  uint32_t crc = 0;
  size_t normalised_size = 0;
  const bool hashed = PictureCrc(framing, data + 1, size - 1, crc, normalised_size);
  if (hashed != normalises) __builtin_trap();
  if (hashed && (normalised_size != normalised.size() ||
                 crc != Crc32(0, normalised.data(), normalised.size())))
    __builtin_trap();
  return 0;
}
