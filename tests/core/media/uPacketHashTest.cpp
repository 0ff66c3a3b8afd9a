// The picture hash is taken over a packet's own bytes when the framing filters would leave its
// units unchanged, and over the fully normalised packet otherwise: both ways must give the
// hash and size of the normalised packet, whatever zero runs and emulation prevention the
// units hold, and fail the packets the filters fail.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/uCrc32.h"
#include "media/uPacketHash.h"

namespace {

using TBytes = std::vector<uint8_t>;

// Units in 4-byte length framing.
TBytes Framed(const std::vector<TBytes>& units) {
  TBytes packet;
  for (const TBytes& unit : units) {
    const uint32_t n = static_cast<uint32_t>(unit.size());
    packet.insert(packet.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    packet.insert(packet.end(), unit.begin(), unit.end());
  }
  return packet;
}

// PictureCrc against the CRC of NormalisedPacket's result.
void ExpectNormalisedHash(const TPacketFraming& framing, const TBytes& packet,
                          const std::string& name) {
  std::string normalised;
  const bool normalises = NormalisedPacket(framing, packet.data(), packet.size(), normalised);
  uint32_t crc = 0;
  size_t size = 0;
  const bool hashed = PictureCrc(framing, packet.data(), packet.size(), crc, size);
  ASSERT_EQ(hashed, normalises) << name;
  if (!normalises) return;
  EXPECT_EQ(size, normalised.size()) << name;
  EXPECT_EQ(crc, Crc32(0, normalised.data(), normalised.size())) << name;
}

struct TUnitCase {
  const char* Name;
  std::vector<TBytes> Units;
};

TEST(PictureCrc, EveryKindOfUnitHashesAsNormalised) {
  TPacketFraming h264;
  const std::vector<TUnitCase> cases = {
      {"plain slice", {{0x65, 0x88, 0x84, 0x21, 0x7F}}},
      {"single zeros", {{0x41, 0x00, 0x9A, 0x00, 0x04, 0x00, 0x03, 0x10}}},
      {"canonical emulation prevention",
       {{0x41, 0x00, 0x00, 0x03, 0x01, 0x00, 0x00, 0x03, 0x00, 0x07}}},
      {"emulation prevention twice running",
       {{0x41, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x02, 0x05}}},
      {"two zeros before a large byte", {{0x41, 0x00, 0x00, 0x80, 0x11}}},
      {"needless emulation prevention", {{0x41, 0x00, 0x00, 0x03, 0x40, 0x11}}},
      {"emulation prevention last", {{0x41, 0x22, 0x00, 0x00, 0x03}}},
      {"trailing zeros", {{0x41, 0x22, 0x33, 0x00, 0x00}}},
      {"a start code inside", {{0x41, 0x22, 0x00, 0x00, 0x01, 0x65, 0x10}}},
      {"a two inside", {{0x41, 0x22, 0x00, 0x00, 0x02, 0x65, 0x10}}},
      {"three zeros inside", {{0x41, 0x00, 0x00, 0x00, 0x05}}},
      {"leading zeros", {{0x00, 0x00, 0x03, 0x01, 0x41}}},
      {"parameter sets set aside", {{0x67, 0x42, 0x00, 0x1E}, {0x68, 0xCE}, {0x65, 0x11}}},
      {"only a delimiter", {{0x09, 0xF0}}},
      {"forbidden bit", {{0xE5, 0x11}, {0x41, 0x12}}},
      {"an empty unit between", {{0x41, 0x12}, {}, {0x41, 0x13}}},
      {"an empty unit last", {{0x41, 0x12}, {}}},
      {"no units", {}},
  };
  for (const TUnitCase& c : cases) ExpectNormalisedHash(h264, Framed(c.Units), c.Name);

  TPacketFraming cut_short;
  TBytes packet = Framed({{0x65, 0x11, 0x22}});
  packet.pop_back();
  ExpectNormalisedHash(cut_short, packet, "a unit longer than the packet");
  packet.resize(2);
  ExpectNormalisedHash(cut_short, packet, "a length cut short");
}

// HEVC keyframes get the configuration's units in front: a kept SEI among them is hashed, the
// parameter sets are not; a unit of one byte fails.
TEST(PictureCrc, HevcKeyframesTakeTheConfigurationsUnits) {
  TPacketFraming hevc;
  hevc.Codec = TPictureCodec::Hevc;
  hevc.ConfigUnits = {
      {0x40, 0x01, 0x0C}, {0x42, 0x01, 0x01}, {0x4E, 0x01, 0x05, 0x00, 0x00, 0x03, 0x01}};
  const std::vector<TUnitCase> cases = {
      {"keyframe", {{0x26, 0x01, 0xAF, 0x00, 0x10}}},
      {"keyframe after a delimiter", {{0x46, 0x01, 0x50}, {0x26, 0x01, 0xAF}, {0x26, 0x01, 0xB0}}},
      {"other picture", {{0x02, 0x01, 0xD0, 0x00, 0x00, 0x03, 0x00, 0x01}}},
      {"second layer", {{0x02, 0x09, 0xD0}}},
      {"no temporal id", {{0x02, 0x00, 0xD0}}},
      {"one byte", {{0x02}}},
  };
  for (const TUnitCase& c : cases) ExpectNormalisedHash(hevc, Framed(c.Units), c.Name);
  hevc.ConfigUnits.push_back({0x4E, 0x01, 0x05, 0x00, 0x00});
  ExpectNormalisedHash(hevc, Framed(cases[0].Units), "configuration unit with trailing zeros");
}

// Units dense with 0, 1, 2 and 3 bytes, so that every zero pattern meets both ways.
TEST(PictureCrc, RandomUnitsHashAsNormalised) {
  std::mt19937 random(20240611);
  const uint8_t alphabet[] = {0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x03, 0x04, 0x41, 0x65, 0xFF};
  for (TPictureCodec codec : {TPictureCodec::H264, TPictureCodec::Hevc}) {
    TPacketFraming framing;
    framing.Codec = codec;
    for (int n = 0; n < 4000; ++n) {
      std::vector<TBytes> units(1 + random() % 3);
      for (TBytes& unit : units) {
        unit = {codec == TPictureCodec::H264 ? uint8_t(0x41) : uint8_t(0x02), uint8_t(0x01)};
        const size_t length = random() % 12;
        for (size_t i = 0; i < length; ++i) unit.push_back(alphabet[random() % sizeof alphabet]);
      }
      ExpectNormalisedHash(framing, Framed(units), "random packet " + std::to_string(n));
    }
  }
}

}  // namespace
