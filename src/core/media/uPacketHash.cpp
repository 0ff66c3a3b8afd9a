#include "media/uPacketHash.h"

#include <cstring>

#include "base/uAppTypes.h"

namespace {

bool IsHevcIrap(uint8_t header) {
  const int type = (header >> 1) & 0x3F;
  return type >= 16 && type <= 23;
}

// Parameter sets and access-unit delimiters, which the check sets aside.
bool SetAside(TPictureCodec codec, uint8_t header) {
  if (codec == TPictureCodec::H264) {
    const int type = header & 0x1F;
    return type == 7 || type == 8 || type == 9;
  }
  const int type = (header >> 1) & 0x3F;
  return type >= 32 && type <= 35;
}

// The packet in start-code framing, as the mp4toannexb filters write it.
bool ToStartCodes(const TPacketFraming& framing, const uint8_t* data, size_t size,
                  std::string& annexb) {
  annexb.clear();
  annexb.reserve(size + 64);
  bool got_irap = false;
  size_t at = 0;
  while (at < size) {
    if (size - at < static_cast<size_t>(framing.LengthSize)) return false;
    size_t length = 0;
    for (int i = 0; i < framing.LengthSize; ++i) length = (length << 8) | data[at++];
    const bool hevc = framing.Codec == TPictureCodec::Hevc;
    if (length > size - at || (hevc && length < 2)) return false;
    if (hevc && length > 0 && IsHevcIrap(data[at]) && !got_irap) {
      got_irap = true;
      for (const std::vector<uint8_t>& unit : framing.ConfigUnits) {
        annexb.append("\0\0\0\1", 4);
        annexb.append(reinterpret_cast<const char*>(unit.data()), unit.size());
      }
    }
    annexb.append("\0\0\0\1", 4);
    annexb.append(reinterpret_cast<const char*>(data + at), length);
    at += length;
  }
  return true;
}

// Offset just past the next "00 00 01" from at, or end when none has a byte after it.
size_t NextStartCode(const std::string& buffer, size_t at) {
  for (size_t i = at; i + 3 < buffer.size(); ++i)
    if (buffer[i] == 0 && buffer[i + 1] == 0 && buffer[i + 2] == 1) return i + 3;
  return buffer.size();
}

// One unit's payload without emulation prevention, ending at the next start code; returns
// the bytes consumed. Runs without a zero byte are copied whole.
size_t ExtractPayload(const std::string& buffer, size_t at, std::string& payload) {
  payload.clear();
  const char* bytes = buffer.data();
  const size_t end = buffer.size();
  size_t i = at;
  while (i + 2 < end) {
    const void* zero = std::memchr(bytes + i, 0, end - 2 - i);
    if (!zero) break;
    const size_t j = static_cast<size_t>(static_cast<const char*>(zero) - bytes);
    payload.append(bytes + i, j - i);
    i = j;
    if (bytes[i + 1] == 0 && bytes[i + 2] != 0) {
      if (bytes[i + 2] == 3) {
        payload.append(2, '\0');
        i += 3;
        continue;
      }
      if (static_cast<uint8_t>(bytes[i + 2]) <= 3) return i - at;  // the next start code
    }
    payload.push_back(bytes[i++]);
  }
  payload.append(bytes + i, end - i);
  return end - at;
}

// Whether the split keeps the unit: a valid header (forbidden bit clear; HEVC: a temporal id,
// the base layer).
bool KeptUnit(TPictureCodec codec, const std::string& payload) {
  if (payload.empty() || (static_cast<uint8_t>(payload[0]) & 0x80)) return false;
  if (codec == TPictureCodec::H264) return true;
  if (payload.size() < 2) return false;
  const int layer =
      ((static_cast<uint8_t>(payload[0]) & 1) << 5) | (static_cast<uint8_t>(payload[1]) >> 3);
  const int temporal_plus_one = static_cast<uint8_t>(payload[1]) & 7;
  return layer == 0 && temporal_plus_one > 0;
}

void AppendEscaped(const std::string& payload, bool first, std::string& out) {
  if (first) out.push_back('\0');
  out.append("\0\0\1", 3);
  const char* bytes = payload.data();
  const size_t n = payload.size();
  int zero_run = 0;
  size_t i = 0;
  while (i < n) {
    if (zero_run == 0) {
      // Bytes up to the next zero need no emulation prevention.
      const void* zero = std::memchr(bytes + i, 0, n - i);
      const size_t j = zero ? static_cast<size_t>(static_cast<const char*>(zero) - bytes) : n;
      out.append(bytes + i, j - i);
      i = j;
      if (i == n) break;
    }
    const uint8_t byte = static_cast<uint8_t>(bytes[i]);
    if (zero_run < 2) {
      zero_run = byte == 0 ? zero_run + 1 : 0;
    } else {
      if ((byte & ~3) == 0) out.push_back('\3');
      zero_run = byte == 0;
    }
    out.push_back(bytes[i++]);
  }
}

}  // namespace

bool FramingFromConfig(TPictureCodec codec, const std::vector<uint8_t>& config,
                       TPacketFraming& framing) {
  framing = TPacketFraming();
  framing.Codec = codec;
  if (codec == TPictureCodec::H264) {
    if (config.size() < 7) return false;
    framing.LengthSize = (config[4] & 3) + 1;
    return framing.LengthSize != 3;
  }
  if (config.size() < 23) return false;
  framing.LengthSize = (config[21] & 3) + 1;
  size_t at = 23;
  for (int array = 0; array < config[22]; ++array) {
    if (at + 3 > config.size()) return false;
    const int count = (config[at + 1] << 8) | config[at + 2];
    at += 3;
    for (int k = 0; k < count; ++k) {
      if (at + 2 > config.size()) return false;
      const size_t length = (static_cast<size_t>(config[at]) << 8) | config[at + 1];
      at += 2;
      if (at + length > config.size()) return false;
      framing.ConfigUnits.emplace_back(config.begin() + static_cast<std::ptrdiff_t>(at),
                                       config.begin() + static_cast<std::ptrdiff_t>(at + length));
      at += length;
    }
  }
  return framing.LengthSize != 3;
}

bool NormalisedPacket(const TPacketFraming& framing, const uint8_t* data, size_t size,
                      std::string& out) {
  out.clear();
  std::string annexb;
  if (!ToStartCodes(framing, data, size, annexb)) return false;
  std::string payload;
  bool first = true;
  size_t at = NextStartCode(annexb, 0);
  while (annexb.size() - at >= 1 && at < annexb.size()) {
    at += ExtractPayload(annexb, at, payload);
    while (!payload.empty() && payload.back() == 0) payload.pop_back();
    if (KeptUnit(framing.Codec, payload) &&
        !SetAside(framing.Codec, static_cast<uint8_t>(payload[0]))) {
      AppendEscaped(payload, first, out);
      first = false;
    }
    at = NextStartCode(annexb, at);
  }
  return true;
}

std::string PictureHash(const TPacketFraming& framing, const uint8_t* data, size_t size,
                        size_t& normalised_size) {
  std::string out;
  normalised_size = 0;
  if (!NormalisedPacket(framing, data, size, out)) return std::string();
  normalised_size = out.size();
  return Crc32Hex(Crc32(0, out.data(), out.size()));
}
