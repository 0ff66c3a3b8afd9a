// Which packets a sound-only edit copies from a source: those whose middle lies in the clip,
// counted from the file's start, and the cut times that take exactly them.
#include <gtest/gtest.h>

#include "assembly/uSoundOnly.h"

namespace {

// Ten 0.1 s packets from 0.025 s, the file starting at 0.025 (as an MP3 with its priming).
TSoundPackets Source() {
  TSoundPackets source;
  source.Codec = "mp3";
  source.Start = 0.025;
  for (int k = 0; k < 10; ++k) source.Packets.push_back({0.025 + 0.1 * k, 0.1});
  return source;
}

struct TPickCase {
  double in, duration;
  size_t first, end;
};

TEST(SoundOnlyPick, PacketsWhoseMiddleLiesInTheClip) {
  const TPickCase cases[] = {
      {0, 1, 0, 10},       // the whole file
      {0, 0.3, 0, 3},      // from its start
      {0.04, 0.3, 0, 3},   // in before a middle: that packet is in
      {0.06, 0.3, 1, 4},   // in after it: out
      {0.2, 0.349, 2, 5},  // out before a middle
      {0.2, 0.351, 2, 6},  // out after it
      {0.7, 5, 7, 10},     // past the end: as far as there are packets
      {0.33, 0.02, 3, 3},  // shorter than a packet, no middle inside: nothing
      {2, 1, 10, 10},      // after the file
  };
  const TSoundPackets source = Source();
  for (const TPickCase& c : cases) {
    const TSoundPick pick = PickSoundPackets(source, c.in, c.duration);
    EXPECT_EQ(pick.First, c.first) << c.in << " " << c.duration;
    EXPECT_EQ(pick.End, c.end) << c.in << " " << c.duration;
  }
}

TEST(SoundOnlyPick, CutTimesTakeExactlyThePickedPackets) {
  const TSoundPackets source = Source();
  const TSoundPick pick = PickSoundPackets(source, 0.2, 0.3);
  ASSERT_EQ(pick.Count(), 3u);
  const double from = PieceFrom(source, pick), to = from + PieceLength(source, pick);
  for (size_t k = 0; k < source.Packets.size(); ++k) {
    const bool taken = source.Packets[k].Pts >= from && source.Packets[k].Pts < to;
    EXPECT_EQ(taken, k >= pick.First && k < pick.End) << k;
  }
  EXPECT_NEAR(PickedLength(source, pick), 0.3, 1e-12);
}

TEST(SoundOnlyPick, ReadsTheProbesLines) {
  TSoundPackets sound;
  ASSERT_TRUE(ParseSoundPackets({"packet,0.000000,0.026122", "packet,0.026122,0.026122",
                                 "stream,mp3,44100,1", "format,0.025057"},
                                sound));
  EXPECT_EQ(sound.Codec, "mp3");
  EXPECT_EQ(sound.SampleRate, 44100);
  EXPECT_EQ(sound.Channels, 1);
  EXPECT_DOUBLE_EQ(sound.Start, 0.025057);
  ASSERT_EQ(sound.Packets.size(), 2u);
  EXPECT_DOUBLE_EQ(sound.Packets[1].Pts, 0.026122);
  EXPECT_FALSE(ParseSoundPackets({"format,0"}, sound));  // no sound stream
  EXPECT_FALSE(ParseSoundPackets({"stream,aac,48000,2", "packet,N/A,0.02"}, sound));
  EXPECT_EQ(FramehashHashes({"#format: frame checksums",
                             "0,          0,          0,     1152,"
                             "      417, 1a2b3c4d"}),
            std::vector<std::string>{"1a2b3c4d"});
}

}  // namespace
