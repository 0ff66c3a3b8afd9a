// The built-in check must never pass a broken file: deliberately broken packet lists (a
// duplicated packet, a step back in decode time, a wrong packet in a copied stretch, a lost
// rotation, missing sound, a warning on the way) each fail it and say where, and a real
// output cut from the wrong keyframe fails it too.
#include <gtest/gtest.h>

#include <ostream>

#include "assembly/uAssemblyCheck.h"
#include "assembly/uSourceFacts.h"
#include "support/MediaFixtures.h"
#include "support/RunTool.h"
#include "support/TempDir.h"

namespace {

constexpr double kFrame = 0.04;

// A copied stretch of three source frames (2.00, 2.04, 2.08 s) shown from 0, then two encoded
// frames.
TAssemblyOutputPlan SmallPlan() {
  TAssemblyOutputPlan plan;
  TPlanSegment segment;
  TPlanStretch copy;
  copy.Kind = TStretchKind::Copy;
  copy.File = "/src.mp4";
  copy.FirstPacket = 50;
  copy.LastPacket = 52;
  for (int i = 0; i < 3; ++i) copy.Frames.push_back({2 + i * kFrame, i * kFrame});
  TPlanStretch tail;
  tail.Kind = TStretchKind::Encode;
  tail.Reason = TPlanReason::SnapEndTail;
  for (int i = 3; i < 5; ++i) tail.Frames.push_back({2 + i * kFrame, i * kFrame});
  segment.Stretches = {copy, tail};
  plan.Segments = {segment};
  plan.Length = 5 * kFrame;
  plan.FrameCount = 5;
  return plan;
}

// The output as it should be: picture in decode order I P B (pts 0, 0.08, 0.04), two encoded
// frames, sound over the whole length.
TPacketList GoodOutput() {
  TPacketList list;
  list.MediaTypes = {"video", "audio"};
  list.Packets = {{0, -0.08, 0.00, kFrame, 100, "h200"},
                  {0, -0.04, 0.08, kFrame, 10, "h208"},
                  {0, 0.00, 0.04, kFrame, 10, "h204"},
                  {1, 0.0, 0.0, 0.1, 5, "a1"},
                  {0, 0.04, 0.12, kFrame, 10, "e1"},
                  {0, 0.08, 0.16, kFrame, 10, "e2"},
                  {1, 0.1, 0.1, 0.1, 5, "a2"}};
  return list;
}

std::map<std::string, TSourceHashes> SourceHashes() {
  return {
      {"/src.mp4", {{TimeKey(2.00), "h200"}, {TimeKey(2.04), "h204"}, {TimeKey(2.08), "h208"}}}};
}

TCheckExpectation Expect() {
  TCheckExpectation expect;
  expect.Sound = true;
  return expect;
}

std::string Joined(const TAssemblyCheck& check) {
  std::string text;
  for (const std::string& failure : check.Failures) text += failure + "\n";
  return text;
}

TEST(AssemblyCheckTest, IntactOutputPasses) {
  const TAssemblyCheck check =
      CheckAssembly(SmallPlan(), GoodOutput(), SourceHashes(), Expect(), {}, {});
  EXPECT_TRUE(check.Passed) << Joined(check);
}

// An encoder's priming packet wholly before the start (AAC at 59.94 fps: 21 ms, more than a
// frame) is dropped by the player: the sound still starts at the start.
TEST(AssemblyCheckTest, SoundPrimingBeforeTheStartPasses) {
  TPacketList output = GoodOutput();
  output.Packets.insert(output.Packets.begin(), {1, -0.1, -0.1, 0.1, 5, "a0"});
  const TAssemblyCheck check = CheckAssembly(SmallPlan(), output, SourceHashes(), Expect(), {}, {});
  EXPECT_TRUE(check.Passed) << Joined(check);
}

// A container that keeps the priming keeps the encoder's last frame as well: the sound may end
// that one packet after the picture.
TEST(AssemblyCheckTest, APrimedSoundsLastFramePastTheEndPasses) {
  TPacketList output = GoodOutput();
  output.Packets.insert(output.Packets.begin(), {1, -0.1, -0.1, 0.1, 5, "a0"});
  output.Packets.push_back({1, 0.2, 0.2, 0.1, 5, "a3"});
  const TAssemblyCheck check = CheckAssembly(SmallPlan(), output, SourceHashes(), Expect(), {}, {});
  EXPECT_TRUE(check.Passed) << Joined(check);
}

// A phone's project: the output and its copies are turned alike, so all show upright.
TEST(AssemblyCheckTest, CopiesTurnedAsTheProjectPass) {
  TCheckExpectation expect = Expect();
  expect.Rotation = 90;
  expect.Width = 320;
  expect.Height = 180;
  expect.Sources["/src.mp4"] = {320, 180, 90};
  TOutputStreamFacts facts;
  facts.Rotation = 90;
  const TAssemblyCheck check =
      CheckAssembly(SmallPlan(), GoodOutput(), SourceHashes(), expect, facts, {});
  EXPECT_TRUE(check.Passed) << Joined(check);
}

struct TBreakCase {
  const char* Name;
  void (*Break)(TPacketList& list, TCheckExpectation& expect, TOutputStreamFacts& facts,
                std::vector<std::string>& warnings);
  const char* Says;
};
void PrintTo(const TBreakCase& c, std::ostream* os) { *os << c.Name; }

const TBreakCase kBreaks[] = {
    {"duplicated_packet",
     [](TPacketList& l, TCheckExpectation&, TOutputStreamFacts&, std::vector<std::string>&) {
       TListedPacket again = l.Packets[2];
       again.Dts = 0.02;
       l.Packets.insert(l.Packets.begin() + 3, again);
     },
     "время показа 0.040000 с повторяется"},
    // Two times repeated: the repeat met first in decode order is named, not the earliest time.
    {"two_repeated_times",
     [](TPacketList& l, TCheckExpectation&, TOutputStreamFacts&, std::vector<std::string>&) {
       l.Packets[2].Pts = 0.08;
       l.Packets[5].Pts = 0.00;
     },
     "картинка: время показа 0.080000 с повторяется (пакет 3)"},
    {"dts_step_back",
     [](TPacketList& l, TCheckExpectation&, TOutputStreamFacts&, std::vector<std::string>&) {
       l.Packets[4].Dts = -0.06;
     },
     "время декодирования не растёт"},
    {"wrong_packet_in_copy",
     [](TPacketList& l, TCheckExpectation&, TOutputStreamFacts&, std::vector<std::string>&) {
       l.Packets[2].Hash = "other";
     },
     "кусок 1: кадр в 0.040000 с (источник 2.040000 с) не совпадает с исходным пакетом"},
    {"lost_frame",
     [](TPacketList& l, TCheckExpectation&, TOutputStreamFacts&, std::vector<std::string>&) {
       l.Packets.erase(l.Packets.begin() + 5);
     },
     "картинка: кадров 4, по плану 5"},
    {"frame_shown_late",
     [](TPacketList& l, TCheckExpectation&, TOutputStreamFacts&, std::vector<std::string>&) {
       l.Packets[5].Pts = 0.30;
       l.Packets[5].Dts = 0.30;
     },
     "кадр 5 показан в 0.300000 с, по плану в 0.160000 с"},
    // Sound that starts two packets early is no priming.
    {"sound_early",
     [](TPacketList& l, TCheckExpectation&, TOutputStreamFacts&, std::vector<std::string>&) {
       l.Packets.insert(l.Packets.begin(), {1, -0.2, -0.2, 0.1, 5, "a0"});
     },
     "звук: начинается в -0.200000 с, а не в начале"},
    {"sound_short",
     [](TPacketList& l, TCheckExpectation&, TOutputStreamFacts&, std::vector<std::string>&) {
       l.Packets.pop_back();
     },
     "звук: кончается в 0.100000 с"},
    // Without priming no packet may run a whole packet past the end; with it, not two.
    {"sound_long",
     [](TPacketList& l, TCheckExpectation&, TOutputStreamFacts&, std::vector<std::string>&) {
       l.Packets.push_back({1, 0.2, 0.2, 0.1, 5, "a3"});
     },
     "звук: кончается в 0.300000 с"},
    {"primed_sound_two_packets_long",
     [](TPacketList& l, TCheckExpectation&, TOutputStreamFacts&, std::vector<std::string>&) {
       l.Packets.insert(l.Packets.begin(), {1, -0.1, -0.1, 0.1, 5, "a0"});
       l.Packets.push_back({1, 0.2, 0.2, 0.1, 5, "a3"});
       l.Packets.push_back({1, 0.3, 0.3, 0.1, 5, "a4"});
     },
     "звук: кончается в 0.400000 с"},
    {"no_sound",
     [](TPacketList& l, TCheckExpectation&, TOutputStreamFacts&, std::vector<std::string>&) {
       l.MediaTypes.pop_back();
     },
     "звук: в готовом файле нет звука"},
    {"rotation_lost",
     [](TPacketList&, TCheckExpectation& e, TOutputStreamFacts&, std::vector<std::string>&) {
       e.Rotation = 90;
     },
     "поворот: 0° в готовом файле, 90° в проекте"},
    // A phone's clip copied into a landscape project: its stored picture is shown unturned.
    {"copy_turned_otherwise",
     [](TPacketList&, TCheckExpectation& e, TOutputStreamFacts&, std::vector<std::string>&) {
       e.Sources["/src.mp4"] = {320, 180, 90};
     },
     "кусок 1: источник повёрнут на 90°, а готовый файл на 0° — показан 320x180 вместо 180x320"},
    // The same the other way round: the output turns a copy its source shows as stored.
    {"copy_turned_by_the_output",
     [](TPacketList&, TCheckExpectation& e, TOutputStreamFacts& f, std::vector<std::string>&) {
       e.Rotation = f.Rotation = 270;
       e.Sources["/src.mp4"] = {320, 180, 0};
     },
     "кусок 1: источник повёрнут на 0°, а готовый файл на 270°"},
    {"copy_of_another_size",
     [](TPacketList&, TCheckExpectation& e, TOutputStreamFacts&, std::vector<std::string>&) {
       e.Width = 160;
       e.Height = 90;
       e.Sources["/src.mp4"] = {320, 180, 0};
     },
     "кусок 1: показан 320x180, кадр проекта 160x90"},
    {"field_order_lost",
     [](TPacketList&, TCheckExpectation& e, TOutputStreamFacts& f, std::vector<std::string>&) {
       e.FieldOrder = "tt";
       f.FieldOrder = "progressive";
     },
     "порядок полей: progressive в готовом файле, tt в источнике"},
    {"timestamp_warning",
     [](TPacketList&, TCheckExpectation&, TOutputStreamFacts&, std::vector<std::string>& w) {
       w.push_back("[mp4 @ 0x1] Non-monotonous DTS in output stream 0:0; previous: 3, current: 2");
     },
     "предупреждение о метках времени: [mp4 @ 0x1] Non-monotonous DTS"},
};

class AssemblyCheckBreakTest : public ::testing::TestWithParam<TBreakCase> {};

TEST_P(AssemblyCheckBreakTest, BrokenOutputFailsAndSaysWhere) {
  TPacketList output = GoodOutput();
  TCheckExpectation expect = Expect();
  TOutputStreamFacts facts;
  std::vector<std::string> warnings;
  GetParam().Break(output, expect, facts, warnings);
  const TAssemblyCheck check =
      CheckAssembly(SmallPlan(), output, SourceHashes(), expect, facts, warnings);
  EXPECT_FALSE(check.Passed);
  EXPECT_NE(Joined(check).find(GetParam().Says), std::string::npos) << Joined(check);
}

INSTANTIATE_TEST_SUITE_P(Breaks, AssemblyCheckBreakTest, ::testing::ValuesIn(kBreaks),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(AssemblyCheckParseTest, ReadsFramemd5WithTimeBasesAndTellsWarnings) {
  TPacketList list;
  ASSERT_TRUE(
      ParsePacketHashes({"#format: frame checksums", "#version: 2", "#hash: MD5", "#tb 0: 1/90000",
                         "#media_type 0: video", "#tb 1: 1/48000", "#media_type 1: audio",
                         "#stream#, dts,        pts, duration,     size, hash",
                         "0,      -7200,          0,     3600,     2816, 14de9a8f",
                         "1,          0,          0,     1024,      300, 00ff"},
                        list));
  ASSERT_EQ(list.Packets.size(), 2u);
  EXPECT_EQ(list.MediaTypes, (std::vector<std::string>{"video", "audio"}));
  EXPECT_NEAR(list.Packets[0].Dts, -0.08, 1e-9);
  EXPECT_NEAR(list.Packets[0].Duration, 0.04, 1e-9);
  EXPECT_EQ(list.Packets[0].Hash, "14de9a8f");
  EXPECT_NEAR(list.Packets[1].Duration, 1024.0 / 48000, 1e-9);
  EXPECT_FALSE(ParsePacketHashes({"garbage"}, list));
  EXPECT_TRUE(
      IsTimestampWarning("Application provided invalid, non monotonically increasing "
                         "dts to muxer in stream 0: 5 >= 5"));
  EXPECT_TRUE(IsTimestampWarning("[matroska @ 0x1] Invalid DTS: 3 PTS: 2 in output stream 0:0"));
  EXPECT_FALSE(IsTimestampWarning("[libx264 @ 0x1] using cpu capabilities: MMX2 SSE2Fast"));
  EXPECT_TRUE(
      IsMuxerDtsFixup("[mpegts @ 0x1] Non-monotonous DTS in output stream 0:0; previous: "
                      "-11790, current: -11790; changing to -11789. This may result in "
                      "incorrect timestamps in the output file."));
  EXPECT_FALSE(
      IsMuxerDtsFixup("Application provided invalid, non monotonically increasing dts "
                      "to muxer in stream 0: 5 >= 5"));
}

// A real file: the plan takes the GOP at 2 s, the "output" is a copy of the GOP at 1 s (what a
// Matroska seek that lands one keyframe early gives). The check reads both and fails.
TEST(AssemblyCheckRealFileTest, CopyFromTheWrongKeyframeFails) {
  TempDir dir("ruko-check");
  std::string error;
  const std::string source = dir.File("source.mp4");
  TVideoSpec spec = H264Spec();
  spec.duration = 4;
  spec.gop = 25;
  spec.audio_streams = 0;
  ASSERT_TRUE(MakeVideo(source, spec, error)) << error;
  std::vector<std::string> lines;
  ASSERT_TRUE(RunFixtureFfprobe(SourceListingArgs(source, 0), lines, error)) << error;
  std::string json;
  for (const std::string& line : lines) json += line + "\n";
  TSourceFacts facts;
  ASSERT_TRUE(ParseSourceListing(json, 0, facts)) << facts.Error;
  TFlatSegment segment;
  segment.File = source;
  segment.SourceIn = 2;
  segment.Duration = 1;
  const TAssemblyOutputPlan plan = PlanAssemblyOutput({segment}, 25, 1, {{source, facts}});
  ASSERT_EQ(plan.FrameCount, 25);

  const std::string wrong = dir.File("wrong.mkv");
  ASSERT_TRUE(RunFixtureFfmpeg(
      {"-ss", "1", "-i", source, "-map", "0:v", "-c", "copy", "-frames:v", "25", wrong}, error))
      << error;
  auto list_of = [&](const std::string& path) {
    TPacketList list;
    const TToolRun run = RunTool(FixtureFfmpeg(), PacketHashArgs(path, "h264", false, 0));
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = run.Out.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(run.Out.substr(start, end - start));
    EXPECT_TRUE(ParsePacketHashes(lines, list)) << path << run.Err;
    return list;
  };
  const TPacketList output = list_of(wrong);
  const TSourceHashes source_hashes = HashesByTime(list_of(source));
  const TAssemblyCheck check =
      CheckAssembly(plan, output, {{source, source_hashes}}, TCheckExpectation{}, {}, {});
  EXPECT_FALSE(check.Passed);
  EXPECT_NE(Joined(check).find("не совпадает с исходным пакетом"), std::string::npos)
      << Joined(check);
}

}  // namespace
