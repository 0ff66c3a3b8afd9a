// The check reads an MP4/MOV output's start time and picture rotation from its header instead
// of asking ffprobe: both must be what ffprobe reports for files from every maker, with
// B-frames, primed AAC sound, start offsets and cuts (edit lists), and every rotation. A
// header that cannot be read tells neither, so the check asks ffprobe.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <ostream>

#include "assembly/uSourceFacts.h"
#include "media/uMp4StreamFacts.h"
#include "support/MediaFixtures.h"
#include "support/Mp4MakerCases.h"
#include "support/TempDir.h"

namespace {

// What the check took from ffprobe: its listing of the output, parsed the same way.
TSourceFacts ProbedFacts(const std::string& path) {
  std::vector<std::string> lines;
  std::string error;
  EXPECT_TRUE(RunFixtureFfprobe(SourceListingArgs(path, 0.001), lines, error)) << error;
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  TSourceFacts facts;
  ParseSourceListing(text, 0.001, facts);
  return facts;
}

void ExpectFfprobesFacts(const std::string& path) {
  const TSourceFacts probed = ProbedFacts(path);
  TMp4Listing listing;
  std::string error;
  ASSERT_TRUE(ListMp4PacketsOfFile(path, listing, error)) << error;
  double start = -1;
  ASSERT_TRUE(Mp4StartTime(listing, start));
  EXPECT_EQ(start, probed.StartTime);
  if (!listing.First(FourCC("vide"))) return;
  int rotation = -1;
  ASSERT_TRUE(Mp4PictureRotationOfFile(path, rotation));
  EXPECT_EQ(rotation, probed.Rotation);
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class HeaderStreamFactsTest : public ::testing::TestWithParam<TMp4MakerCase> {};

TEST_P(HeaderStreamFactsTest, StartTimeAndRotationAreFfprobes) {
  TempDir dir("ruko-header-facts");
  const std::string path = dir.File(std::string("clip") + GetParam().Extension);
  std::string error;
  ASSERT_TRUE(GetParam().Make(path, dir.File(""), error)) << error;
  ExpectFfprobesFacts(path);
}

INSTANTIATE_TEST_SUITE_P(Makers, HeaderStreamFactsTest, ::testing::ValuesIn(Mp4MakerCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

struct TRotatedCase {
  const char* Name;
  const char* Extension;
  int Rotation;
  TArgs Before;  // options of the copy before its input
};

void PrintTo(const TRotatedCase& c, std::ostream* os) { *os << c.Name; }

class RotatedHeaderTest : public ::testing::TestWithParam<TRotatedCase> {};

// A stream copy that writes the rotation into the track matrix, as phones store it.
TEST_P(RotatedHeaderTest, RotationAndStartAreFfprobes) {
  TempDir dir("ruko-header-rotation");
  const std::string source = dir.File(std::string("source") + GetParam().Extension);
  const std::string path = dir.File(std::string("rotated") + GetParam().Extension);
  std::string error;
  ASSERT_TRUE(MakeVideo(source, H264Spec(), error)) << error;
  TArgs args = GetParam().Before;
  args.insert(args.end(), {"-i", source, "-map", "0", "-c", "copy", "-metadata:s:v:0",
                           "rotate=" + std::to_string(GetParam().Rotation), path});
  ASSERT_TRUE(RunFixtureFfmpeg(args, error)) << error;
  ExpectFfprobesFacts(path);
  int rotation = -1;
  ASSERT_TRUE(Mp4PictureRotationOfFile(path, rotation));
  EXPECT_EQ(rotation, GetParam().Rotation);
}

INSTANTIATE_TEST_SUITE_P(
    Rotations, RotatedHeaderTest,
    ::testing::Values(TRotatedCase{"mp4_0", ".mp4", 0, {}}, TRotatedCase{"mp4_90", ".mp4", 90, {}},
                      TRotatedCase{"mp4_180", ".mp4", 180, {}},
                      TRotatedCase{"mp4_270", ".mp4", 270, {}},
                      TRotatedCase{"mov_90", ".mov", 90, {}},
                      TRotatedCase{"mov_270", ".mov", 270, {}},
                      TRotatedCase{"offset_180", ".mp4", 180, {"-itsoffset", "0.3"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// A text track may start the file for ffprobe: its start is left to ffprobe.
TEST(OtherTrackFactsTest, SubtitleTrackLeavesTheStartToFfprobe) {
  TempDir dir("ruko-header-subtitle");
  const std::string path = dir.File("clip.mp4");
  std::string error;
  TVideoSpec spec = H264Spec();
  spec.subtitle = true;
  ASSERT_TRUE(MakeVideo(path, spec, error)) << error;
  TMp4Listing listing;
  ASSERT_TRUE(ListMp4PacketsOfFile(path, listing, error)) << error;
  EXPECT_EQ(listing.OtherTracks, 1);
  double start = -1;
  EXPECT_FALSE(Mp4StartTime(listing, start));
}

// A header cut short, and a track matrix that scales the picture to nothing, give no facts.
TEST(DamagedHeaderFactsTest, CutOrDegenerateHeaderTellsNothing) {
  TempDir dir("ruko-header-damaged");
  const std::string path = dir.File("clip.mp4");
  std::string error;
  TVideoSpec spec = H264Spec();
  spec.extra_args = {"-movflags", "+faststart", "-metadata:s:v:0", "rotate=90"};
  ASSERT_TRUE(MakeVideo(path, spec, error)) << error;
  std::vector<uint8_t> bytes = FileBytes(path);
  const auto moov =
      std::search(bytes.begin(), bytes.end(), std::begin("moov"), std::prev(std::end("moov")));
  ASSERT_NE(moov, bytes.end());
  const size_t moov_at = static_cast<size_t>(moov - bytes.begin());
  for (size_t keep : {moov_at + 8, moov_at + 200, moov_at + 600}) {
    TMemoryByteSource cut(bytes.data(), keep);
    TMp4Listing listing;
    EXPECT_FALSE(ListMp4Packets(cut, listing, error)) << keep;
    int rotation = -1;
    EXPECT_FALSE(Mp4PictureRotation(cut, rotation)) << keep;
  }
  const auto tkhd =
      std::search(bytes.begin(), bytes.end(), std::begin("tkhd"), std::prev(std::end("tkhd")));
  ASSERT_NE(tkhd, bytes.end());
  const size_t matrix_at = static_cast<size_t>(tkhd - bytes.begin()) + 4 + 40;
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(matrix_at),
            bytes.begin() + static_cast<std::ptrdiff_t>(matrix_at + 36), 0);
  TMemoryByteSource degenerate(bytes.data(), bytes.size());
  int rotation = -1;
  EXPECT_FALSE(Mp4PictureRotation(degenerate, rotation));
}

}  // namespace
