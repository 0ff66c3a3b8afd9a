// Peaks from samples, the ".pk" format and its validity rules, the memory cache.
#include <gtest/gtest.h>

#include "base/uAppTypes.h"
#include "media/uWaveform.h"
#include "platform/uPaths.h"
#include "support/TempDir.h"

namespace {

// Packs samples as 16-bit little-endian bytes. The unsigned cast keeps the shift plain for
// negative values: -2 becomes FE FF.
std::string Samples(const std::vector<int16_t>& samples) {
  std::string bytes;
  for (int16_t s : samples) {
    uint16_t bits = static_cast<uint16_t>(s);
    bytes.push_back(static_cast<char>(bits & 0xFF));
    bytes.push_back(static_cast<char>(bits >> 8));
  }
  return bytes;
}

// Feeds the bytes in blocks, with a shorter last one when they do not divide evenly. An empty
// string means that Feed is not called at all before Finish.
std::vector<uint8_t> PeaksOf(const std::string& bytes, size_t block = 131072) {
  TPeakAccumulator accumulator;
  for (size_t at = 0; at < bytes.size(); at += block)
    accumulator.Feed(reinterpret_cast<const uint8_t*>(bytes.data()) + at,
                     std::min(block, bytes.size() - at));
  return accumulator.Finish();
}

// Builds the 16 bytes in front of the peaks by hand: four letters, then three 32-bit little-endian
// numbers. Negative numbers are allowed, so a count of -1 becomes four FF bytes.
std::string Header(const char* magic, int32_t version, int32_t rate, int32_t count) {
  std::string out(magic, 4);
  for (int32_t v : {version, rate, count})
    for (int i = 0; i < 4; ++i)
      out.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
  return out;
}

}  // namespace

TEST(PeakAccumulator, OnePointZeroZeroFiveSecondsGive101Peaks) {
  // 8040 samples make 100 groups of 80 and one of 40. The loudest sample is negative and comes
  // last, so the peak has to use its size without the sign, and the short group must not be lost:
  // 2000 / 129 = 15.
  std::vector<int16_t> samples(8040, 1000);
  samples[8039] = -2000;
  std::vector<uint8_t> peaks = PeaksOf(Samples(samples));
  ASSERT_EQ(peaks.size(), 101u);
  EXPECT_EQ(peaks[0], 1000 / 129);
  EXPECT_EQ(peaks[100], 2000 / 129);
}

// Division by 129 drops the remainder: 32767 and 32768 both give 254. The size of -32768 does not
// fit in 16 bits, so it needs a wider type.
TEST(PeakAccumulator, FullScaleAndTheMostNegativeSample) {
  EXPECT_EQ(PeaksOf(Samples({32767})), (std::vector<uint8_t>{254}));
  EXPECT_EQ(PeaksOf(Samples({-32768})), (std::vector<uint8_t>{254}));
  EXPECT_EQ(PeaksOf(Samples({0, 0})), (std::vector<uint8_t>{0}));
  EXPECT_TRUE(PeaksOf("").empty());
}

TEST(PeakAccumulator, GroupsRunAcrossBlocksAndOddBytesAreDropped) {
  // Samples 0 to 79 form the first group and 80 to 159 the second. Sample 70 gives 12900 / 129 =
  // 100 and sample 85 gives 258 / 129 = 2.
  std::vector<int16_t> samples(160, 0);
  samples[70] = 12900;
  samples[85] = 258;
  // Blocks of 100 bytes (50 samples) split the groups; the result is the same.
  EXPECT_EQ(PeaksOf(Samples(samples), 100), (std::vector<uint8_t>{100, 2}));
  // An odd trailing byte of a block is ignored, not paired with the next block.
  TPeakAccumulator accumulator;
  std::string bytes = Samples({129, 258});
  // Three bytes are one whole sample and half of the next: 129 / 129 = 1, and the half adds
  // nothing.
  accumulator.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), 3);
  EXPECT_EQ(accumulator.Finish(), (std::vector<uint8_t>{1}));
}

TEST(PeaksFile, RoundTrip) {
  std::vector<uint8_t> peaks = {0, 10, 254, 7};
  TPeaks read = PeaksFromBytes(PeaksToBytes(100, peaks));
  EXPECT_TRUE(read.Valid);
  EXPECT_EQ(read.PeaksPerSecond, 100);
  EXPECT_EQ(read.Peaks, peaks);
  // Comparing with the hand-built header pins the byte layout, which a round trip alone would not
  // catch if writer and reader changed together.
  EXPECT_EQ(PeaksToBytes(100, peaks).substr(0, 16), Header("RUKW", 1, 100, 4));
}

// A count larger than the bytes that follow is refused, while spare bytes after the peaks are
// accepted. The huge count matters because adding the header's 16 bytes to it would overflow a
// 32-bit number.
TEST(PeaksFile, ValidityRules) {
  struct {
    const char* name;
    std::string bytes;
    bool valid;
  } cases[] = {
      {"empty", "", false},
      {"short", Header("RUKW", 1, 100, 0).substr(0, 15), false},
      {"magic", Header("RUKX", 1, 100, 0), false},
      {"version", Header("RUKW", 2, 100, 0), false},
      {"negative count", Header("RUKW", 1, 100, -1), false},
      {"count 10 but 5 bytes", Header("RUKW", 1, 100, 10) + "12345", false},
      {"count 0", Header("RUKW", 1, 100, 0), true},
      {"extra bytes after the peaks", Header("RUKW", 1, 100, 2) + "123", true},
      {"huge count", Header("RUKW", 1, 100, 0x7FFFFFFF) + "1", false},
  };
  TempDir dir("ruko-peaks");
  for (const auto& c : cases) {
    EXPECT_EQ(PeaksFromBytes(c.bytes).Valid, c.valid) << c.name;
    // Every case overwrites the same path, so LoadPeaks has to read the file anew each time. The
    // memory cache belongs to GetPeaks.
    std::string path = dir.File("case.pk");
    std::string error;
    ASSERT_TRUE(WriteFileAtomic(path, c.bytes, error));
    TPeaks loaded = LoadPeaks(path);
    EXPECT_EQ(loaded.Valid, c.valid) << c.name;
    if (c.valid) {
      EXPECT_EQ(loaded.Peaks, PeaksFromBytes(c.bytes).Peaks);
    }
  }
  EXPECT_FALSE(LoadPeaks(dir.File("missing.pk")).Valid);
}

TEST(PeaksCache, PathAndRememberedMisses) {
  TempDir dir("ruko-peaks");
  std::string key = "/media/клип.mp4";
  std::string path = PeaksCachePath(dir.Path(), key);
  EXPECT_EQ(path, dir.Path() + "peaks/" + Md5Hex(key) + ".pk");

  // The cache outlives a single call and is shared by the whole process, so the test empties it
  // before and after use.
  ClearPeaksCache();
  EXPECT_FALSE(GetPeaks(dir.Path(), key).Valid);
  ASSERT_TRUE(ForceDirectories(dir.Path() + "peaks"));
  std::string error;
  ASSERT_TRUE(WriteFileAtomic(path, PeaksToBytes(100, {1, 2, 3}), error));
  // The file is there by now, but the earlier miss still answers until the cache is cleared. Code
  // that writes a peaks file must clear the cache before GetPeaks can see it.
  EXPECT_FALSE(GetPeaks(dir.Path(), key).Valid) << "a miss is remembered";
  ClearPeaksCache();
  TPeaks peaks = GetPeaks(dir.Path(), key);
  EXPECT_TRUE(peaks.Valid);
  EXPECT_EQ(peaks.Peaks, (std::vector<uint8_t>{1, 2, 3}));
  ClearPeaksCache();
}
