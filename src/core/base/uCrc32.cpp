#include "base/uCrc32.h"

#include <cstdio>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Eight tables, so that the loop takes eight bytes per step.
struct TCrcTables {
  uint32_t Table[8][256];
  TCrcTables() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      Table[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i)
      for (int t = 1; t < 8; ++t)
        Table[t][i] = (Table[t - 1][i] >> 8) ^ Table[0][Table[t - 1][i] & 0xFF];
  }
};

const TCrcTables& CrcTables() {
  static const TCrcTables tables;
  return tables;
}

// The register (not inverted) carried over the bytes.
uint32_t TablesStep(uint32_t crc, const unsigned char* p, size_t size) {
  const auto& t = CrcTables().Table;
  while (size >= 8) {
    const uint32_t low =
        crc ^ (static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
               static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
    crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
          t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    p += 8;
    size -= 8;
  }
  while (size-- > 0) crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return crc;
}

#if defined(__x86_64__)

// Folding constants, bit-reflected and shifted by one as the reflected CRC needs them:
// x^(1024+32) and x^(1024-32) mod P to fold eight 128-bit blocks forward, x^(512+32) and
// x^(512-32) for four, x^(128+32) and
// x^(128-32) for one block, x^64 for the last 32 bits; then P and its Barrett quotient.
constexpr long long kFold8Low = 0x1e88ef372, kFold8High = 0x14a7fe880;
constexpr long long kFold4Low = 0x154442bd4, kFold4High = 0x1c6e41596;
constexpr long long kFold1Low = 0x1751997d0, kFold1High = 0x0ccaa009e;
constexpr long long kFold32 = 0x163cd6124;
constexpr long long kPolynomial = 0x1db710641, kQuotient = 0x1f7011641;

__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i block, __m128i constants,
                                                             __m128i next) {
  const __m128i low = _mm_clmulepi64_si128(block, constants, 0x00);
  const __m128i high = _mm_clmulepi64_si128(block, constants, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

// The last blocks folded in, then the 128 bits reduced to the 32 of the register.
__attribute__((target("pclmul,sse4.1"))) uint32_t Finish(__m128i x0, const unsigned char* p,
                                                         size_t size) {
  const __m128i fold1 = _mm_set_epi64x(kFold1High, kFold1Low);
  while (size >= 16) {
    x0 = Fold(x0, fold1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    p += 16;
    size -= 16;
  }
  // 128 bits to 64 (with the 32 zero bits the CRC appends), then to 32.
  x0 = _mm_xor_si128(_mm_clmulepi64_si128(x0, fold1, 0x10), _mm_srli_si128(x0, 8));
  const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
  x0 = _mm_xor_si128(_mm_srli_si128(x0, 4), _mm_clmulepi64_si128(_mm_and_si128(x0, mask32),
                                                                 _mm_set_epi64x(0, kFold32), 0x00));
  // Barrett reduction of the remaining 64 bits.
  const __m128i barrett = _mm_set_epi64x(kQuotient, kPolynomial);
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x0, mask32), barrett, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), barrett, 0x00);
  return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x0, t), 1));
}

// The register over size bytes, size a multiple of 16 and at least 64: four 128-bit lanes
// folded forward 64 bytes at a time, then into one, then reduced to 32 bits.
__attribute__((target("pclmul,sse4.1"))) uint32_t FoldingStep(uint32_t crc, const unsigned char* p,
                                                              size_t size) {
  auto load = [](const unsigned char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  };
  __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
  p += 64;
  size -= 64;
  const __m128i fold4 = _mm_set_epi64x(kFold4High, kFold4Low);
  while (size >= 64) {
    x0 = Fold(x0, fold4, load(p));
    x1 = Fold(x1, fold4, load(p + 16));
    x2 = Fold(x2, fold4, load(p + 32));
    x3 = Fold(x3, fold4, load(p + 48));
    p += 64;
    size -= 64;
  }
  const __m128i fold1 = _mm_set_epi64x(kFold1High, kFold1Low);
  x0 = Fold(x0, fold1, x1);
  x0 = Fold(x0, fold1, x2);
  x0 = Fold(x0, fold1, x3);
  return Finish(x0, p, size);
}

// Two 128-bit lanes at a time, each folded as Fold folds one.
__attribute__((target("avx2,vpclmulqdq"))) inline __m256i WideFold(__m256i blocks,
                                                                   __m256i constants,
                                                                   __m256i next) {
  const __m256i low = _mm256_clmulepi64_epi128(blocks, constants, 0x00);
  const __m256i high = _mm256_clmulepi64_epi128(blocks, constants, 0x11);
  return _mm256_xor_si256(_mm256_xor_si256(low, high), next);
}

__attribute__((target("avx2"))) inline __m256i WideLoad(const unsigned char* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// As FoldingStep with eight lanes in four 256-bit registers, 128 bytes a step; size a multiple
// of 16 and at least 128.
__attribute__((target("avx2,vpclmulqdq,pclmul,sse4.1"))) uint32_t WideFoldingStep(
    uint32_t crc, const unsigned char* p, size_t size) {
  __m256i y0 =
      _mm256_xor_si256(WideLoad(p), _mm256_set_epi32(0, 0, 0, 0, 0, 0, 0, static_cast<int>(crc)));
  __m256i y1 = WideLoad(p + 32), y2 = WideLoad(p + 64), y3 = WideLoad(p + 96);
  p += 128;
  size -= 128;
  const __m256i fold8 = _mm256_set_epi64x(kFold8High, kFold8Low, kFold8High, kFold8Low);
  while (size >= 128) {
    y0 = WideFold(y0, fold8, WideLoad(p));
    y1 = WideFold(y1, fold8, WideLoad(p + 32));
    y2 = WideFold(y2, fold8, WideLoad(p + 64));
    y3 = WideFold(y3, fold8, WideLoad(p + 96));
    p += 128;
    size -= 128;
  }
  const __m128i fold1 = _mm_set_epi64x(kFold1High, kFold1Low);
  __m128i x0 = _mm256_castsi256_si128(y0);
  x0 = Fold(x0, fold1, _mm256_extracti128_si256(y0, 1));
  x0 = Fold(x0, fold1, _mm256_castsi256_si128(y1));
  x0 = Fold(x0, fold1, _mm256_extracti128_si256(y1, 1));
  x0 = Fold(x0, fold1, _mm256_castsi256_si128(y2));
  x0 = Fold(x0, fold1, _mm256_extracti128_si256(y2, 1));
  x0 = Fold(x0, fold1, _mm256_castsi256_si128(y3));
  x0 = Fold(x0, fold1, _mm256_extracti128_si256(y3, 1));
  return Finish(x0, p, size);
}

bool HasFolding() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}

bool HasWideFolding() {
  static const bool has =
      HasFolding() && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq");
  return has;
}

#endif

}  // namespace

uint32_t Crc32ByTables(uint32_t crc, const void* data, size_t size) {
  return ~TablesStep(~crc, static_cast<const unsigned char*>(data), size);
}

uint32_t Crc32(uint32_t crc, const void* data, size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  crc = ~crc;
#if defined(__x86_64__)
  if (size >= 64 && HasFolding()) {
    const size_t folded = size & ~size_t{15};
    crc = folded >= 256 && HasWideFolding() ? WideFoldingStep(crc, p, folded)
                                            : FoldingStep(crc, p, folded);
    p += folded;
    size -= folded;
  }
#endif
  return ~TablesStep(crc, p, size);
}

std::string Crc32Hex(uint32_t crc) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", crc);
  return text;
}
