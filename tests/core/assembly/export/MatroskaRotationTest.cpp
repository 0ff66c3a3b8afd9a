// The rotation written into a finished Matroska file's header: ffprobe reads it back as the
// source's display matrix, the packets are untouched, the file decodes cleanly, and a file that
// is not laid out as ffmpeg's muxer lays it out is refused and left as it was.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <ostream>

#include "assembly/uMatroskaRotation.h"
#include "support/MediaFixtures.h"
#include "support/RunTool.h"
#include "support/TempDir.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int ProbedRotation(const std::string& path) {
  const TToolRun run =
      RunTool(FixtureFfprobe(), {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                 "stream_side_data=rotation", "-of", "csv=p=0", path});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  return run.Out.empty() ? 0 : std::stoi(run.Out);
}

// The packets' hashes of every stream, as the demuxer hands them out.
std::string PacketHashes(const std::string& path) {
  const TToolRun run = RunTool(FixtureFfmpeg(), {"-nostdin", "-v", "error", "-i", path, "-map", "0",
                                                 "-c", "copy", "-f", "framemd5", "-"});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  return run.Out;
}

std::string DecodeMessages(const std::string& path) {
  return RunTool(FixtureFfmpeg(), {"-nostdin", "-v", "warning", "-i", path, "-f", "null", "-"}).Err;
}

struct TRotationCase {
  const char* Name;
  int Degrees;  // as the display matrix says: counter-clockwise
  int Sound;    // sound streams
};
void PrintTo(const TRotationCase& c, std::ostream* os) { *os << c.Name; }

class MatroskaRotationTest : public ::testing::TestWithParam<TRotationCase> {};

TEST_P(MatroskaRotationTest, ReadsBackAsTheSourcesDisplayMatrix) {
  const TRotationCase& c = GetParam();
  TempDir dir("ruko-mkv-rotation");
  std::string error;
  TVideoSpec spec = H264Spec();
  spec.duration = 1;
  spec.audio_streams = c.Sound;
  const std::string file = dir.File("out.mkv");
  ASSERT_TRUE(MakeVideo(file, spec, error)) << error;
  const std::string packets = PacketHashes(file);

  ASSERT_TRUE(WriteMatroskaRotation(file, c.Degrees, error)) << error;
  const int expected = c.Degrees;
  EXPECT_EQ((ProbedRotation(file) + 360) % 360, expected);
  EXPECT_EQ(PacketHashes(file), packets);
  EXPECT_EQ(DecodeMessages(file), "");
  // ffmpeg's own decode turns the picture upright by it.
  const std::string png = dir.File("first.png");
  ASSERT_TRUE(RunFixtureFfmpeg({"-i", file, "-frames:v", "1", png}, error)) << error;
  const TToolRun size = RunTool(FixtureFfprobe(), {"-v", "error", "-show_entries",
                                                   "stream=width,height", "-of", "csv=p=0", png});
  EXPECT_EQ(size.Out, c.Degrees == 180 ? "64,36\n" : "36,64\n");
  // A second rotation is refused: the track has one.
  EXPECT_FALSE(WriteMatroskaRotation(file, c.Degrees, error));
  EXPECT_EQ((ProbedRotation(file) + 360) % 360, expected);
}

const TRotationCase kRotations[] = {
    {"quarter_with_sound", 90, 1},
    {"half_picture_only", 180, 0},
    {"three_quarters_with_two_sounds", 270, 2},
};

INSTANTIATE_TEST_SUITE_P(Degrees, MatroskaRotationTest, ::testing::ValuesIn(kRotations),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(MatroskaRotation, FilesNotLaidOutSoAreRefusedAndLeftAsTheyWere) {
  TempDir dir("ruko-mkv-rotation");
  std::string error;
  TVideoSpec spec = H264Spec();
  spec.duration = 1;
  const std::string mp4 = dir.File("a.mp4");
  ASSERT_TRUE(MakeVideo(mp4, spec, error)) << error;
  const std::string mkv = dir.File("a.mkv");
  ASSERT_TRUE(MakeVideo(mkv, spec, error)) << error;
  // The head cut off inside the tracks.
  const std::string cut = dir.File("cut.mkv");
  {
    const std::string whole = ReadAll(mkv);
    std::ofstream(cut, std::ios::binary) << whole.substr(0, 200);
  }
  for (const std::string& path : {mp4, cut, dir.File("missing.mkv")}) {
    SCOPED_TRACE(path);
    const std::string before = ReadAll(path);
    error.clear();
    EXPECT_FALSE(WriteMatroskaRotation(path, 90, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ReadAll(path), before);
  }
}

// Hostile heads in memory: every prefix of a real head is refused or rotated, never read past.
TEST(MatroskaRotation, EveryPrefixOfAHeadIsHandledWithinItsBytes) {
  TempDir dir("ruko-mkv-rotation");
  std::string error;
  TVideoSpec spec = H264Spec();
  spec.duration = 0.2;
  const std::string mkv = dir.File("a.mkv");
  ASSERT_TRUE(MakeVideo(mkv, spec, error)) << error;
  const std::string whole = ReadAll(mkv);
  for (size_t length = 0; length < std::min<size_t>(whole.size(), 700); ++length) {
    std::vector<uint8_t> head(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
    const std::vector<uint8_t> before = head;
    if (!AddMatroskaRotation(head, 90, error)) {
      EXPECT_EQ(head, before) << length;
    }
    EXPECT_EQ(head.size(), length);
  }
}

}  // namespace
