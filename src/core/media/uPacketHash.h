// The hash the assembly check compares picture packets by, taken in-process from the bytes of
// an MP4/MOV sample: the CRC-32 that ffmpeg's framehash ("-hash crc32") gives the packet after
// "h264_mp4toannexb,filter_units=remove_types=7|8|9" (HEVC: "hevc_mp4toannexb,
// filter_units=remove_types=32|33|34|35"). The units are brought to start-code framing (HEVC
// keyframes get the decoder configuration's units in front, as the filter puts them there),
// split where start codes are, freed of their emulation-prevention bytes and trailing zeros,
// the parameter sets and access-unit delimiters set aside, and written back with start codes
// and emulation prevention — so the hash equals ffmpeg's and both can be compared.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class TPictureCodec { H264, Hevc };

struct TPacketFraming {
  TPictureCodec Codec = TPictureCodec::H264;
  int LengthSize = 4;  // bytes of each unit's length prefix
  // HEVC: the configuration's units, each as it is stored; put before a packet's first IRAP unit.
  std::vector<std::vector<uint8_t>> ConfigUnits;
};

// From the "avcC" or "hvcC" content; false when it is too short or names an odd length size.
[[nodiscard]] bool FramingFromConfig(TPictureCodec codec, const std::vector<uint8_t>& config,
                                     TPacketFraming& framing);

// The packet as the filters leave it. False when the units do not fit the packet (ffmpeg fails
// such a packet). Nothing left (out empty): framehash lists no packet for it.
[[nodiscard]] bool NormalisedPacket(const TPacketFraming& framing, const uint8_t* data, size_t size,
                                    std::string& out);

// The CRC-32 of NormalisedPacket's result and its size; false when it fails. Packets the
// filters leave as they are (nearly all) are hashed over their own bytes, without a copy.
[[nodiscard]] bool PictureCrc(const TPacketFraming& framing, const uint8_t* data, size_t size,
                              uint32_t& crc, size_t& normalised_size);

// PictureCrc as lower-case hexadecimal; empty when it fails.
std::string PictureHash(const TPacketFraming& framing, const uint8_t* data, size_t size,
                        size_t& normalised_size);
