// HEVC open-GOP keyframes (CRA) at joints: the header byte that makes one start a sequence of
// its own, found in a packet and in the pieces the export cuts, and the check's decode of a
// joint that tells frames shown out of order.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "EditJudge.h"
#include "assembly/uJointOrder.h"
#include "media/uHevcSplice.h"
#include "support/MediaFixtures.h"
#include "support/TempDir.h"
#include "tools/uProcRunner.h"

namespace {

std::vector<uint8_t> Nal(uint8_t type, size_t payload) {
  std::vector<uint8_t> nal = {static_cast<uint8_t>(type << 1), 1};
  nal.resize(2 + payload, 0x5a);
  return nal;
}

std::vector<uint8_t> WithLengths(const std::vector<std::vector<uint8_t>>& nals) {
  std::vector<uint8_t> bytes;
  for (const auto& nal : nals) {
    const size_t n = nal.size();
    bytes.insert(bytes.end(), {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                               static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    bytes.insert(bytes.end(), nal.begin(), nal.end());
  }
  return bytes;
}

std::vector<uint8_t> WithStartCodes(const std::vector<std::vector<uint8_t>>& nals) {
  std::vector<uint8_t> bytes;
  for (const auto& nal : nals) {
    bytes.insert(bytes.end(), {0, 0, 0, 1});
    bytes.insert(bytes.end(), nal.begin(), nal.end());
  }
  return bytes;
}

TEST(HevcJoint, TheFirstPictureOfAPacketIsFoundBehindParameterSetsInEitherFraming) {
  // VPS, SPS, PPS, a prefix SEI, then the CRA slice and a second slice of the same picture.
  const std::vector<std::vector<uint8_t>> cra = {Nal(32, 20), Nal(33, 40),  Nal(34, 8),
                                                 Nal(39, 5),  Nal(21, 300), Nal(21, 100)};
  const std::vector<uint8_t> lengths = WithLengths(cra);
  const TCraSplice in_lengths = FindCraSplice(lengths);
  ASSERT_TRUE(in_lengths.Found);
  EXPECT_EQ(in_lengths.Offset, 4u * 4 + 22 + 42 + 10 + 7 + 4);
  EXPECT_EQ(in_lengths.Byte, 16 << 1);
  const std::vector<uint8_t> codes = WithStartCodes(cra);
  const TCraSplice in_codes = FindCraSplice(codes);
  ASSERT_TRUE(in_codes.Found);
  EXPECT_EQ(codes[in_codes.Offset], 21 << 1);
  EXPECT_EQ(in_codes.Offset, 4u * 5 + 22 + 42 + 10 + 7);
  // An IDR, a BLA already, or a trailing picture stays as it is.
  for (uint8_t other : {19, 20, 16, 1})
    EXPECT_FALSE(FindCraSplice(WithLengths({Nal(32, 20), Nal(other, 50)})).Found) << int(other);
  // Lengths that do not add up are not read as NAL units.
  std::vector<uint8_t> broken = lengths;
  broken[3] = 0xff;
  EXPECT_FALSE(FindCraSplice(broken).Found);
}

struct TPieceForm {
  const char* Format;
  const char* Extension;
};

class HevcPieceTest : public ::testing::TestWithParam<TPieceForm> {};

TEST_P(HevcPieceTest, APieceCutAtAnOpenGopKeyframeStartsWithABlaAfterwards) {
  TempDir dir("ruko-hevc-piece");
  std::string error;
  const std::string source = dir.File("source.mp4");
  ASSERT_TRUE(MakeNumberedSource(source, 3, 25, error, "libx265")) << error;
  const std::string piece = dir.File(std::string("piece") + GetParam().Extension);
  ASSERT_TRUE(RunFixtureFfmpeg({"-ss", "1", "-i", source, "-map", "0:v:0", "-c", "copy",
                                "-frames:v", "20", "-f", GetParam().Format, piece},
                               error))
      << error;
  bool turned = false;
  ASSERT_TRUE(SpliceFirstCraOfPiece(piece, GetParam().Format, turned, error)) << error;
  EXPECT_TRUE(turned);
  // Now a BLA: nothing left to turn, and the piece still decodes clean.
  ASSERT_TRUE(SpliceFirstCraOfPiece(piece, GetParam().Format, turned, error)) << error;
  EXPECT_FALSE(turned);
  EXPECT_EQ(DecodeWarnings(piece), "");
}

INSTANTIATE_TEST_SUITE_P(Forms, HevcPieceTest,
                         ::testing::Values(TPieceForm{"mpegts", ".ts"},
                                           TPieceForm{"matroska", ".mkv"}),
                         [](const auto& info) { return std::string(info.param.Format); });

std::string JointOrder(const std::string& path, double joint) {
  std::vector<std::string> lines;
  RunProcess(FixtureFfmpeg(), JointDecodeArgs(path, joint, 0.04),
             [&lines](const std::string& line) { lines.push_back(line); });
  return JointOrderFailure(lines, joint);
}

TEST(HevcJoint, TheDecodeOfAJointTellsFramesShownOutOfOrder) {
  TempDir dir("ruko-hevc-order");
  std::string error;
  const std::string source = dir.File("source.mp4");
  ASSERT_TRUE(MakeNumberedSource(source, 5, 25, error, "libx265")) << error;
  // ffmpeg's own join of two cuts at open-GOP keyframes, the later one first: the packets'
  // times are right, the decoder mixes the two.
  const std::string list = dir.File("list.txt");
  std::ofstream(list) << "file '" << source << "'\ninpoint 3\noutpoint 3.76\nfile '" << source
                      << "'\ninpoint 1\noutpoint 1.76\n";
  const std::string joined = dir.File("joined.mp4");
  ASSERT_TRUE(RunFixtureFfmpeg(
      {"-f", "concat", "-safe", "0", "-i", list, "-map", "0:v:0", "-c", "copy", joined}, error))
      << error;
  EXPECT_NE(JointOrder(joined, 0.76).find("не в порядке показа"), std::string::npos);
  // The source itself, at the same place in the picture, passes.
  EXPECT_EQ(JointOrder(source, 1.0), "");
}

}  // namespace
