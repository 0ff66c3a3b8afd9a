// Where the check decodes an output around its joints, and how it judges what the decoder
// listed and said.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "assembly/uJointDecode.h"

namespace {

constexpr double kFrame = 0.04;

// 4 s at 25 fps, a keyframe every 2 s; open: the keyframe at 2.0 is decoded before the frame
// shown at 1.96 (a leading picture).
TSourceFacts GopFacts(const std::string& codec, bool open) {
  TSourceFacts facts;
  facts.Ok = true;
  facts.Codec = codec;
  for (int f = 0; f < 100; ++f) {
    TSourcePacket packet;
    packet.Pts = packet.Dts = f * kFrame;
    packet.Key = f % 50 == 0;
    facts.Packets.push_back(packet);
  }
  if (open) std::swap(facts.Packets[49], facts.Packets[50]);
  return facts;
}

TPlanStretch Stretch(TStretchKind kind, const std::string& file, double at, double slot,
                     int64_t first = -1, int64_t last = -1) {
  TPlanStretch stretch;
  stretch.Kind = kind;
  stretch.File = file;
  stretch.TimelineStart = at;
  stretch.Slot = slot;
  stretch.FirstPacket = first;
  stretch.LastPacket = last;
  for (double t = 0; t < slot - kFrame / 2; t += kFrame) stretch.Frames.push_back({t, at + t});
  stretch.FrameCount = static_cast<int64_t>(stretch.Frames.size());
  return stretch;
}

TAssemblyOutputPlan PlanOf(const std::vector<TPlanStretch>& stretches) {
  TAssemblyOutputPlan plan;
  for (const TPlanStretch& stretch : stretches) {
    TPlanSegment segment;
    segment.Stretches = {stretch};
    plan.Segments.push_back(segment);
    plan.Length = stretch.TimelineStart + stretch.Slot;
  }
  return plan;
}

struct TWindowCase {
  const char* Name;
  std::string Codec;
  bool Open = false;
  TStretchKind Before = TStretchKind::Copy;  // the 4 s stretch before the joint at 4.0
  std::vector<TDecodeWindow> Expected;
};
void PrintTo(const TWindowCase& c, std::ostream* os) { *os << c.Name; }

class JointWindowsTest : public ::testing::TestWithParam<TWindowCase> {};

TEST_P(JointWindowsTest, StartWhereADecodeMayBeginAndMeetWhenTheyOverlap) {
  const TWindowCase& c = GetParam();
  const TSourceFactsMap sources = {{"a.mkv", GopFacts(c.Codec, c.Open)}};
  const TPlanStretch before = c.Before == TStretchKind::Copy
                                  ? Stretch(TStretchKind::Copy, "a.mkv", 0, 4.0, 0, 99)
                                  : Stretch(c.Before, "a.mkv", 0, 4.0);
  const TAssemblyOutputPlan plan =
      PlanOf({before, Stretch(TStretchKind::Encode, "b.mkv", 4.0, 2.0)});
  const std::vector<TDecodeWindow> windows = JointWindows(plan, sources, kFrame);
  ASSERT_EQ(windows.size(), c.Expected.size());
  for (size_t i = 0; i < windows.size(); ++i) {
    EXPECT_NEAR(windows[i].Seek, c.Expected[i].Seek, 1e-9) << i;
    EXPECT_NEAR(windows[i].From, c.Expected[i].From, 1e-9) << i;
    EXPECT_NEAR(windows[i].To, c.Expected[i].To, 1e-9) << i;
    EXPECT_NEAR(windows[i].ReadTo, c.Expected[i].ReadTo, 1e-9) << i;
    EXPECT_EQ(windows[i].Joints, c.Expected[i].Joints) << i;
  }
}

const TWindowCase kWindowCases[] = {
    // A copy's keyframe at 2.0 is a clean start: the file's start and the joint get a window
    // each, decoded two frames past their counting.
    {"closed_gop_copy",
     "h264",
     false,
     TStretchKind::Copy,
     {{0, 0, 1, 1.08, {0}}, {2, 2, 5, 5.08, {4}}}},
    // An H.264 recovery point is not: the decode goes back to the copy's start.
    {"h264_open_gop_copy", "h264", true, TStretchKind::Copy, {{0, 0, 5, 5.08, {0, 4}}}},
    // HEVC decoders skip a CRA picture's leading pictures themselves.
    {"hevc_open_gop_copy",
     "hevc",
     true,
     TStretchKind::Copy,
     {{0, 0, 1, 1.08, {0}}, {2, 2, 5, 5.08, {4}}}},
    // Inside an encoded stretch or an insert any keyframe is clean: counting starts half a
    // second (in whole frames) before the joint, the seek two frames earlier still.
    {"after_encode",
     "h264",
     true,
     TStretchKind::Encode,
     {{0, 0, 1, 1.08, {0}}, {3.40, 3.48, 5, 5.08, {4}}}},
    {"after_insert",
     "h264",
     true,
     TStretchKind::Insert,
     {{0, 0, 1, 1.08, {0}}, {3.40, 3.48, 5, 5.08, {4}}}},
};

INSTANTIATE_TEST_SUITE_P(Starts, JointWindowsTest, ::testing::ValuesIn(kWindowCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(JointWindowsTest, AJointNearTheEndCountsToTheEnd) {
  const TAssemblyOutputPlan plan = PlanOf({Stretch(TStretchKind::Encode, "a.mkv", 0, 3.0),
                                           Stretch(TStretchKind::Encode, "b.mkv", 3.0, 0.4)});
  const std::vector<TDecodeWindow> windows = JointWindows(plan, {}, kFrame);
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_NEAR(windows[1].To, 3.4, 1e-9);
}

// framemd5 lines of stream (one per frame at the given times, 1/1000 time base).
std::vector<std::string> Listing(const std::vector<std::vector<double>>& streams) {
  std::vector<std::string> lines = {"#format: frame checksums", "#version: 2", "#hash: MD5"};
  for (size_t s = 0; s < streams.size(); ++s) {
    lines.push_back("#tb " + std::to_string(s) + ": 1/1000");
    lines.push_back("#media_type " + std::to_string(s) + ": video");
  }
  for (size_t s = 0; s < streams.size(); ++s)
    for (double t : streams[s]) {
      const std::string ms = std::to_string(std::llround(t * 1000));
      lines.push_back(std::to_string(s) + ", " + ms + ", " + ms + ", 40, 768, 0123abcd");
    }
  return lines;
}

std::vector<double> Times(double from, double to) {
  std::vector<double> times;
  for (double t = from; t < to - kFrame / 2; t += kFrame) times.push_back(t);
  return times;
}

TEST(JudgeJointDecodeTest, PassesTheFramesOfThePlanAndFailsAMissingOneOrAMessage) {
  const TAssemblyOutputPlan plan = PlanOf({Stretch(TStretchKind::Encode, "a.mkv", 0, 4.0),
                                           Stretch(TStretchKind::Encode, "b.mkv", 4.0, 4.0)});
  const std::vector<TDecodeWindow> windows = {{0, 0, 1, 1.08, {0}}, {3.40, 3.48, 5, 5.08, {4}}};
  // Decoded from the keyframes the seeks land on: frames before counting starts do not count.
  const std::vector<double> first = Times(0, 1.6), second = Times(3.2, 5.6);
  EXPECT_TRUE(JudgeJointDecode(plan, windows, kFrame, Listing({first, second}), {}).empty());

  std::vector<double> lost = second;
  lost.erase(lost.begin() + 22);  // the frame at 4.08
  const std::vector<std::string> missing =
      JudgeJointDecode(plan, windows, kFrame, Listing({first, lost}), {});
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0],
            "склейка в 4.000000 с: декодировано кадров 37 из 38 по плану (3.480000..5.000000 с)");

  const std::vector<std::string> spoke =
      JudgeJointDecode(plan, windows, kFrame, Listing({first, second}),
                       {"[h264 @ 0x55d0c8a1c2c0] non-existing PPS 0 referenced",
                        "[h264 @ 0x55d0c8a1c2c0] decode_slice_header error"});
  ASSERT_EQ(spoke.size(), 1u);
  EXPECT_EQ(spoke[0],
            "склейки в 0.000000, 4.000000 с: декодер сообщает об ошибках (строк: 2), первая: "
            "h264: non-existing PPS 0 referenced");

  EXPECT_EQ(JudgeJointDecode(plan, windows, kFrame, {"garbage"}, {}),
            std::vector<std::string>{
                "склейки в 0.000000, 4.000000 с: ffmpeg не перечислил декодированные кадры"});
}

TEST(JointDecodeArgsTest, OneInputPerWindowEachEndedByItsTime) {
  const std::vector<TDecodeWindow> windows = {{0, 0, 1, 1.08, {0}}, {3.40, 3.48, 5, 5.08, {4}}};
  const TArgs args = JointDecodeArgs("/v/out.mkv", windows, 0.1);
  const TArgs expected = {"-hide_banner",
                          "-nostdin",
                          "-loglevel",
                          "error",
                          "-copyts",
                          "-noaccurate_seek",
                          "-i",
                          "/v/out.mkv",
                          "-noaccurate_seek",
                          "-seek_timestamp",
                          "1",
                          "-ss",
                          "3.500000",
                          "-i",
                          "/v/out.mkv",
                          "-filter_complex",
                          "[0:v:0]trim=end=1.080000,scale=16:16[w0];"
                          "[1:v:0]trim=end=5.080000,scale=16:16[w1]",
                          "-map",
                          "[w0]",
                          "-map",
                          "[w1]",
                          "-fps_mode",
                          "passthrough",
                          "-enc_time_base",
                          "-1",
                          "-f",
                          "framemd5",
                          "-"};
  EXPECT_EQ(args, expected);
}

}  // namespace
