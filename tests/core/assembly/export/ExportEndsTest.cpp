// Where a stream copy can stop, from packet lists in decode order (no ffmpeg needed).
#include <gtest/gtest.h>

#include "assembly/uExportEnds.h"

namespace {

// Packets of a 25 fps stream in decode order from display indices (the first is a keyframe);
// decode times follow two frames behind, as x264 writes them with B-frames.
TPacketTimes Stream(const std::vector<int>& display, double start = 0) {
  TPacketTimes packets;
  for (size_t i = 0; i < display.size(); ++i) {
    TPacketTime p;
    p.Pts = start + display[i] * 0.04;
    p.Dts = start + (static_cast<double>(i) - 2) * 0.04;
    p.HasDts = true;
    p.Key = i == 0;
    p.Pos = 1000 + static_cast<int64_t>(i) * 100;
    packets.push_back(p);
  }
  return packets;
}

// I0 P3 B1 B2 P6 B4 B5 P9 B7 B8 ...: B1 and B2 need P3, so a copy can stop cleanly only
// before frame 1 (after I0), before frame 4 (after B2), before frame 7 (after B5), ...
const std::vector<int> kIbbp = {0, 3, 1, 2, 6, 4, 5, 9, 7, 8, 12, 10, 11};

struct TEndCase {
  double end;
  bool exact;
  double show_end;
  double dts_limit;
};

void PrintTo(const TEndCase& c, std::ostream* os) {
  *os << "end " << c.end << (c.exact ? " exact" : " not exact") << ", shown to " << c.show_end
      << ", dts limit " << c.dts_limit;
}

class FindCopyEndTest : public ::testing::TestWithParam<TEndCase> {};

TEST_P(FindCopyEndTest, StopsAtTheLastCleanBoundary) {
  const TEndCase& c = GetParam();
  const TCopyEnd end = FindCopyEnd(Stream(kIbbp), c.end);
  ASSERT_TRUE(end.Found);
  EXPECT_EQ(end.Exact, c.exact);
  EXPECT_NEAR(end.ShowEnd, c.show_end, 1e-9);
  EXPECT_NEAR(end.DtsLimit, c.dts_limit, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Ibbp, FindCopyEndTest,
    ::testing::Values(
        // At a clean point: exact, stopping between the decode times of B2 (0.04) and P6 (0.08).
        TEndCase{0.16, true, 0.16, 0.06},
        // Frames 4 or 5 would need P6, shown at 6: the copy stops at frame 4, never later.
        TEndCase{0.20, false, 0.16, 0.06},
        TEndCase{0.24, false, 0.16, 0.06},
        TEndCase{0.12, false, 0.04, -0.06},
        TEndCase{0.28, true, 0.28, 0.18},
        // An end within half a millisecond of a frame counts as that frame.
        TEndCase{0.2804, true, 0.2804, 0.18},
        // Past every packet listed: copy everything.
        TEndCase{2.0, true, 2.0, 3.0}));

TEST(FindCopyEndTest, NeedsDecodeTimesAtTheBoundary) {
  TPacketTimes packets = Stream(kIbbp);
  packets[4].HasDts = false;  // P6, the first packet left out for an end at 0.16
  EXPECT_FALSE(FindCopyEnd(packets, 0.16).Found);
  EXPECT_TRUE(FindCopyEnd(packets, 0.28).Found);
  EXPECT_FALSE(FindCopyEnd({}, 1).Found);
}

TEST(FindCopyEndTest, StreamWithoutReorderingIsAlwaysExact) {
  TPacketTimes packets;
  for (int i = 0; i < 10; ++i) packets.push_back({i * 0.04, i * 0.04, true, i == 0, i});
  const TCopyEnd end = FindCopyEnd(packets, 0.20);
  EXPECT_TRUE(end.Exact);
  EXPECT_NEAR(end.DtsLimit, 0.18, 1e-9);
}

TEST(PacketLineTest, ReadsTheFieldsFfprobeWrites) {
  TPacketTime p;
  ASSERT_TRUE(ParsePacketTimeLine("2.000000,1.920000,59761,K_", p));
  EXPECT_DOUBLE_EQ(p.Pts, 2.0);
  EXPECT_DOUBLE_EQ(p.Dts, 1.92);
  EXPECT_TRUE(p.HasDts);
  EXPECT_TRUE(p.Key);
  EXPECT_EQ(p.Pos, 59761);
  ASSERT_TRUE(ParsePacketTimeLine("2.141000,N/A,__", p));  // Matroska: no decode time
  EXPECT_FALSE(p.HasDts);
  EXPECT_FALSE(p.Key);
  EXPECT_EQ(p.Pos, -1);
  ASSERT_TRUE(ParsePacketTimeLine("1.480000,1.400000,376,K_,  ", p));  // MPEG-TS side data
  EXPECT_EQ(p.Pos, 376);
  EXPECT_FALSE(ParsePacketTimeLine("N/A,1.0,12,K_", p));
  EXPECT_FALSE(ParsePacketTimeLine("", p));
  EXPECT_FALSE(ParsePacketTimeLine("side_data", p));
}

TEST(EndWindowsTest, SortsAndMergesOverlappingRanges) {
  const std::vector<TTimeRange> ranges = EndWindows({5.0, 1.0, 2.0, 9.0});
  ASSERT_EQ(ranges.size(), 3u);
  EXPECT_NEAR(ranges[0].From, 0.999, 1e-9);
  EXPECT_NEAR(ranges[0].To, 3.5, 1e-9);
  EXPECT_NEAR(ranges[1].From, 4.999, 1e-9);
  EXPECT_NEAR(ranges[2].To, 10.5, 1e-9);
  const TArgs args = PacketSurveyArgs("a b.mp4", ranges);
  EXPECT_EQ(args.back(), "a b.mp4");
  EXPECT_NE(std::find(args.begin(), args.end(),
                      "0.999000%3.500000,4.999000%6.500000,8.999000%10.500000"),
            args.end());
}

TEST(MergeSurveyTest, DropsRepeatsAndKeepsDecodeTimes) {
  TPacketTimes first = Stream(kIbbp);
  TPacketTimes second(first.begin() + 3, first.end());  // a later range met the first one
  second[0].HasDts = true;
  first[3].HasDts = false;
  TPacketTimes listed = first;
  listed.insert(listed.end(), second.begin(), second.end());
  const TPacketTimes merged = MergeSurvey(listed);
  ASSERT_EQ(merged.size(), kIbbp.size());
  EXPECT_TRUE(merged[3].HasDts);
  TPacketTimes no_pos = Stream(kIbbp);
  no_pos[2].Pos = -1;
  EXPECT_TRUE(MergeSurvey(no_pos).empty());
}

TEST(WindowForEndTest, StartsAtTheLastKeyframeBeforeTheEnd) {
  TPacketTimes packets = Stream(kIbbp);
  TPacketTimes later = Stream(kIbbp, 2.0);
  for (TPacketTime& p : later) p.Pos += 100000;
  packets.insert(packets.end(), later.begin(), later.end());
  EXPECT_EQ(WindowForEnd(packets, 2.2).size(), later.size());
  EXPECT_EQ(WindowForEnd(packets, 2.0).size(), packets.size());  // 2.0 itself is not before
  EXPECT_TRUE(WindowForEnd(packets, 0).empty());
}

}  // namespace
