// The fixtures from other makers are what the assembly tests rely on: each maker's file must
// really hold what its spec says (frames, keyframe distance, field order, rotation, a start
// time that is not 0 for MPEG-TS), and the keyframe index must agree with ffprobe on it.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "media/uKeyframeIndex.h"
#include "support/MakerFixtures.h"
#include "support/MediaFixtures.h"
#include "support/TempDir.h"

namespace {

// One row of the maker table. Extension is appended to "clip" to name the file, and Frames is the
// packet count ffprobe must report for it.
struct TMakerCase {
  TMaker Maker;
  const char* Extension;
  int Frames;
};
// GoogleTest finds this overload by argument type and uses it to show the parameter; without it a
// failing case would print the raw bytes of the struct.
void PrintTo(const TMakerCase& c, std::ostream* os) {
  *os << c.Extension << ", " << c.Frames << " кадров";
}

class MakerFixturesTest : public ::testing::TestWithParam<TMakerCase> {};

// Asks ffprobe for one field and returns its first output line. The nw=1:nk=1 options drop section
// wrappers and key names, so the line is the bare value. No output gives "", and a failed run
// gives text starting with "error: ", which an equality check then prints as the actual value. The
// entry may also name a format or side data field.
std::string StreamField(const std::string& path, const std::string& entry) {
  std::vector<std::string> out;
  std::string error;
  if (!RunFixtureFfprobe({"-v", "error", "-select_streams", "v:0", "-show_entries", entry, "-of",
                          "default=nw=1:nk=1", path},
                         out, error))
    return "error: " + error;
  return out.empty() ? "" : out.front();
}

TEST_P(MakerFixturesTest, FileHoldsWhatTheSpecSaysAndTheIndexAgrees) {
  std::string missing;
  // A missing tool fails the case here instead of skipping it.
  ASSERT_TRUE(MakerToolsPresent(missing)) << "missing: " << missing;
  TempDir dir("ruko-maker");
  const std::string path = dir.File(std::string("clip") + GetParam().Extension);
  std::string error;
  TMakerSpec spec;
  ASSERT_TRUE(MakeMakerFile(path, GetParam().Maker, spec, error)) << error;
  std::vector<double> keyframes;
  int packets = 0;
  ASSERT_TRUE(FfprobeKeyframes(path, keyframes, packets, error)) << error;
  EXPECT_EQ(packets, GetParam().Frames);
  EXPECT_EQ(keyframes.size(), 2u);
  TKeyframeIndex index;
  ASSERT_TRUE(BuildKeyframeIndex(path, index, error)) << error;
  // Fatal on purpose: the loop below reads both lists with the same i.
  ASSERT_EQ(index.Times.size(), keyframes.size());
  // ffprobe prints the container's own clock; an index it lists counts from the file's start
  // (an MP4's header index keeps the track's own times).
  double start = 0;
  if (index.Source == ksFfprobe) {
    ASSERT_TRUE(InvariantToDouble(StreamField(path, "format=start_time"), start));
  }
  // With an ffprobe index, a keyframe printed at 3601 in a file that starts at 3600 is compared as
  // 1. With a header index start stays 0 and the times are compared as they stand.
  for (size_t i = 0; i < keyframes.size(); ++i)
    EXPECT_NEAR(index.Times[i], keyframes[i] - start, 0.001);
}

// The maker's name labels each case, because GoogleTest needs unique names and several rows share
// an extension.
INSTANTIATE_TEST_SUITE_P(Makers, MakerFixturesTest,
                         ::testing::Values(TMakerCase{TMaker::GstMp4, ".mp4", 50},
                                           TMakerCase{TMaker::GstMov, ".mov", 50},
                                           TMakerCase{TMaker::GstMkv, ".mkv", 50},
                                           TMakerCase{TMaker::GstTs, ".ts", 50},
                                           TMakerCase{TMaker::GstFragmentedMp4, ".mp4", 50},
                                           TMakerCase{TMaker::X264Mkvmerge, ".mkv", 50},
                                           TMakerCase{TMaker::X265Mkvmerge, ".mkv", 50}),
                         [](const auto& info) { return std::string(MakerName(info.param.Maker)); });

TEST(MakerFixturesSpecialTest, TsClockStartsLateRotationAndFieldOrderAreWritten) {
  TempDir dir("ruko-maker");
  std::string error;
  TMakerSpec spec;
  ASSERT_TRUE(MakeMakerFile(dir.File("a.ts"), TMaker::GstTs, spec, error)) << error;
  double start = 0;
  ASSERT_TRUE(InvariantToDouble(StreamField(dir.File("a.ts"), "stream=start_time"), start));
  EXPECT_GT(start, 1.0);

  TMakerSpec rotated;
  rotated.rotation = 90;
  ASSERT_TRUE(MakeMakerFile(dir.File("r.mp4"), TMaker::GstMp4, rotated, error)) << error;
  EXPECT_NE(StreamField(dir.File("r.mp4"), "stream_side_data=rotation"), "");

  TMakerSpec interlaced;
  interlaced.interlaced = true;
  ASSERT_TRUE(MakeMakerFile(dir.File("i.mkv"), TMaker::X264Mkvmerge, interlaced, error)) << error;
  // "tt" is ffprobe's value for top field first, both as coded and as displayed.
  EXPECT_EQ(StreamField(dir.File("i.mkv"), "stream=field_order"), "tt");

  TMakerSpec vfr;
  // Uneven frame times with a group of 5 frames: the second keyframe is frame 5 counted from 0,
  // and its time in this list is 0.5. At a steady 25 fps the same frame would sit at 0.2, so lost
  // time stamps show up in the check below.
  vfr.frame_times = {0, 0.04, 0.08, 0.2, 0.24, 0.5, 0.54, 0.58, 1.0, 1.04};
  vfr.gop = 5;
  ASSERT_TRUE(MakeMakerFile(dir.File("v.mkv"), TMaker::X264Mkvmerge, vfr, error)) << error;
  std::vector<double> keyframes;
  int packets = 0;
  ASSERT_TRUE(FfprobeKeyframes(dir.File("v.mkv"), keyframes, packets, error)) << error;
  EXPECT_EQ(packets, 10);
  ASSERT_EQ(keyframes.size(), 2u);
  EXPECT_NEAR(keyframes[1], 0.5, 0.001);

  TMakerSpec ntsc;
  ntsc.rate = "30000/1001";
  ASSERT_TRUE(MakeMakerFile(dir.File("n.mp4"), TMaker::GstMp4, ntsc, error)) << error;
  // The rate is compared as the exact fraction, so a file written with a rounded 29.97 would fail.
  EXPECT_EQ(StreamField(dir.File("n.mp4"), "stream=r_frame_rate"), "30000/1001");
}

}  // namespace
