// Telling an H.264 keyframe's IDR picture from an open GOP's recovery point by its first slice.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "assembly/uRecoveryPoints.h"

namespace {

// One length-prefixed NAL unit of type with filler bytes.
void AddNal(std::vector<uint8_t>& bytes, int type, int filler) {
  const uint32_t length = static_cast<uint32_t>(1 + filler);
  for (int shift : {24, 16, 8, 0}) bytes.push_back(static_cast<uint8_t>(length >> shift));
  bytes.push_back(static_cast<uint8_t>(0x60 | type));
  bytes.insert(bytes.end(), filler, 0x11);
}

TEST(RecoveryPointsTest, TheFirstSliceAfterTheParameterSetsTells) {
  struct Case {
    const char* name;
    int header;  // bytes before the packet's data (a Matroska block's header)
    std::vector<int> types;
    int expected;
  } cases[] = {
      {"idr_after_sps_pps_sei", 0, {7, 8, 6, 5}, 5},
      {"recovery_point", 0, {9, 7, 8, 6, 1}, 1},
      {"matroska_block_header", 4, {7, 8, 1}, 1},
      {"no_slice", 0, {7, 8}, -1},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = {0x81, 0x00, 0x28, 0x80};
    bytes.resize(static_cast<size_t>(c.header));
    for (int type : c.types) AddNal(bytes, type, 20);
    const int64_t size = static_cast<int64_t>(bytes.size()) - c.header;
    bytes.insert(bytes.end(), {0, 0, 0, 9, 0x65});  // the next packet's first bytes
    TMemoryByteSource source(bytes.data(), bytes.size());
    EXPECT_EQ(FirstSliceType(source, 0, size), c.expected) << c.name;
  }
  // Annex B framing (MPEG-TS) is not read: such keyframes stay unmarked.
  std::vector<uint8_t> annex_b = {0, 0, 0, 1, 0x67, 1, 2, 3, 0, 0, 0, 1, 0x61, 4, 5, 6};
  TMemoryByteSource source(annex_b.data(), annex_b.size());
  EXPECT_EQ(FirstSliceType(source, 0, static_cast<int64_t>(annex_b.size())), -1);
}

}  // namespace
