#include "media/uPacketHash.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/uCrc32.h"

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
bool KeptUnit(TPictureCodec codec, std::string_view payload) {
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

// The buffers the full normalisation works in, kept between packets.
struct TScratch {
  std::string AnnexB;
  std::string Payload;
};

bool Normalise(const TPacketFraming& framing, const uint8_t* data, size_t size, TScratch& scratch,
               std::string& out) {
  out.clear();
  std::string& annexb = scratch.AnnexB;
  std::string& payload = scratch.Payload;
  if (!ToStartCodes(framing, data, size, annexb)) return false;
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

// The first i from on where two zero bytes start, or size when none does: single zeros are
// common in coded slices, two in a row are where emulation prevention or start codes sit.
size_t NextZeroPairPlain(const uint8_t* bytes, size_t from, size_t size) {
  for (size_t i = from; i + 1 < size; ++i) {
    const void* zero = std::memchr(bytes + i, 0, size - 1 - i);
    if (!zero) break;
    i = static_cast<size_t>(static_cast<const uint8_t*>(zero) - bytes);
    if (bytes[i + 1] == 0) return i;
  }
  return size;
}

#if defined(__x86_64__)
// The same 32 positions at a time: a pair starts where a byte or'ed with the next is zero.
__attribute__((target("avx2"))) size_t NextZeroPairWide(const uint8_t* bytes, size_t from,
                                                        size_t size) {
  size_t i = from;
  const __m256i zero = _mm256_setzero_si256();
  for (; i + 33 <= size; i += 32) {
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i + 1));
    const uint32_t pairs = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_or_si256(here, next), zero)));
    if (pairs) return i + static_cast<size_t>(__builtin_ctz(pairs));
  }
  return NextZeroPairPlain(bytes, i, size);
}
#endif

size_t NextZeroPair(const uint8_t* bytes, size_t from, size_t size) {
#if defined(__x86_64__)
  static const bool wide = __builtin_cpu_supports("avx2");
  if (wide) return NextZeroPairWide(bytes, from, size);
#endif
  return NextZeroPairPlain(bytes, from, size);
}

// Whether the filters leave a unit's bytes exactly as they are: its emulation prevention
// already the one they write back, and nothing they would split or trim. That holds unless
// the unit ends in a zero, or two zeros are followed by a third, by 1 or 2 (a start code), or
// by an emulation-prevention 3 that is last or precedes a byte above 3. A single zero passes.
bool PassesUnchanged(const uint8_t* unit, size_t size) {
  if (unit[size - 1] == 0) return false;
  for (size_t at = NextZeroPair(unit, 0, size); at < size; at = NextZeroPair(unit, at, size)) {
    at += 2;  // never the end: the last byte is not zero
    const uint8_t next = unit[at];
    if (next <= 2) return false;
    if (next == 3 && (at + 1 == size || unit[at + 1] > 3)) return false;
  }
  return true;
}

// The hash of a packet whose units all pass the filters unchanged, taken over the packet's
// own bytes with the start codes between them: no copy. Take is false for any other packet,
// which then goes through the full normalisation.
class TPassThrough {
 public:
  explicit TPassThrough(const TPacketFraming& framing) : framing_(framing) {}

  bool Take(const uint8_t* data, size_t size) {
    const size_t length_size = static_cast<size_t>(framing_.LengthSize);
    const bool hevc = framing_.Codec == TPictureCodec::Hevc;
    bool got_irap = false;
    size_t at = 0;
    while (at < size) {
      if (size - at < length_size) return false;
      size_t length = 0;
      for (size_t i = 0; i < length_size; ++i) length = (length << 8) | data[at++];
      if (length > size - at || (hevc && length < 2)) return false;
      if (hevc && IsHevcIrap(data[at]) && !got_irap) {
        got_irap = true;
        for (const std::vector<uint8_t>& unit : framing_.ConfigUnits)
          if (!Unit(unit.data(), unit.size())) return false;
      }
      if (!Unit(data + at, length)) return false;
      at += length;
    }
    return true;
  }
  uint32_t Crc() const { return crc_; }
  size_t Size() const { return size_; }

 private:
  // An empty unit leaves nothing; a kept one goes out after its start code.
  bool Unit(const uint8_t* unit, size_t length) {
    if (length == 0) return true;
    if (!PassesUnchanged(unit, length)) return false;
    const std::string_view bytes(reinterpret_cast<const char*>(unit), std::min<size_t>(length, 2));
    if (!KeptUnit(framing_.Codec, bytes) || SetAside(framing_.Codec, unit[0])) return true;
    static const uint8_t kStartCode[] = {0, 0, 0, 1};
    const size_t code = size_ == 0 ? 4 : 3;
    crc_ = Crc32(crc_, kStartCode + 4 - code, code);
    crc_ = Crc32(crc_, unit, length);
    size_ += code + length;
    return true;
  }

  const TPacketFraming& framing_;
  uint32_t crc_ = 0;
  size_t size_ = 0;
};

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
  TScratch scratch;
  return Normalise(framing, data, size, scratch, out);
}

bool PictureCrc(const TPacketFraming& framing, const uint8_t* data, size_t size, uint32_t& crc,
                size_t& normalised_size) {
  TPassThrough pass(framing);
  if (pass.Take(data, size)) {
    crc = pass.Crc();
    normalised_size = pass.Size();
    return true;
  }
  // Units the filters change: built in full, in buffers the thread keeps.
  thread_local TScratch scratch;
  thread_local std::string out;
  crc = 0;
  normalised_size = 0;
  if (!Normalise(framing, data, size, scratch, out)) return false;
  normalised_size = out.size();
  crc = Crc32(0, out.data(), out.size());
  return true;
}

std::string PictureHash(const TPacketFraming& framing, const uint8_t* data, size_t size,
                        size_t& normalised_size) {
  uint32_t crc = 0;
  if (!PictureCrc(framing, data, size, crc, normalised_size)) return std::string();
  return Crc32Hex(crc);
}
