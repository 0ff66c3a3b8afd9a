// Keyframe indexes of sources whose time stamps do not start at 0 (MPEG-TS from ffmpeg at
// 1.4 s or shifted to 4.4 s, from GStreamer at 3600 s, an MPEG-PS): the index counts from the
// file's start, on the same scale as the assembly plan's listing, and a cache written with the
// container's own clock is never taken for one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "assembly/uSourceFacts.h"
#include "base/uAppTypes.h"
#include "media/uKeyframeIndex.h"
#include "platform/uPaths.h"
#include "platform/uSafeFiles.h"
#include "support/MakerFixtures.h"
#include "support/MediaFixtures.h"
#include "support/TempDir.h"

namespace {

enum class TClockMaker { FfmpegTs, ShiftedTs, GstreamerTs, MpegPs };

struct TClockCase {
  const char* name;  // file name, its extension the container
  TClockMaker maker;
  bool sound;  // a sound that starts before the picture moves the file's start ahead of it
};

void PrintTo(const TClockCase& c, std::ostream* os) { *os << c.name; }

std::unique_ptr<TempDir> g_dir;

// 2 s of 25 fps H.264 with a keyframe every 0.5 s; the picture-only twin in MP4 has the same
// keyframes counted from 0 by its header.
TVideoSpec ClockSpec(bool sound) {
  TVideoSpec spec = H264Spec();
  spec.gop = 12;
  spec.audio_streams = sound ? 1 : 0;
  return spec;
}

bool MakeClockFile(const TClockCase& c, std::string& error) {
  const std::string path = g_dir->File(c.name);
  TVideoSpec spec = ClockSpec(c.sound);
  switch (c.maker) {
    case TClockMaker::FfmpegTs:
      return MakeVideo(path, spec, error);  // mpegts's own delay: 1.4 s
    case TClockMaker::ShiftedTs:
      spec.extra_args = {"-muxdelay", "0", "-muxpreload", "0", "-output_ts_offset", "4.4"};
      return MakeVideo(path, spec, error);
    case TClockMaker::MpegPs:
      spec.video_codec = "mpeg2video";
      spec.audio_codec = "mp2";
      spec.extra_args = {"-f", "vob"};
      return MakeVideo(path, spec, error);
    case TClockMaker::GstreamerTs: {
      TMakerSpec maker;
      maker.gop = 12;
      maker.sound = c.sound;
      return MakeMakerFile(path, TMaker::GstTs, maker, error);
    }
  }
  return false;
}

// The keyframes of the assembly plan's listing: the project's scale for this file.
std::vector<double> PlanKeyframes(const std::string& path, double& start_time) {
  std::vector<std::string> lines;
  std::string error;
  EXPECT_TRUE(RunFixtureFfprobe(SourceListingArgs(path, 0), lines, error)) << error;
  std::string json;
  for (const std::string& line : lines) json += line + "\n";
  TSourceFacts facts;
  EXPECT_TRUE(ParseSourceListing(json, 0, facts)) << facts.Error;
  start_time = facts.StartTime;
  std::vector<double> times;
  for (const TSourcePacket& packet : facts.Packets)
    if (packet.Key) times.push_back(packet.Pts);
  std::sort(times.begin(), times.end());
  return times;
}

void ExpectSameTimes(const TDoubleArray& ours, const std::vector<double>& theirs) {
  ASSERT_EQ(ours.size(), theirs.size());
  for (size_t i = 0; i < ours.size(); ++i) EXPECT_NEAR(ours[i], theirs[i], 1e-6) << i;
}

class KeyframeClock : public ::testing::TestWithParam<TClockCase> {
 protected:
  static void SetUpTestSuite() { g_dir = std::make_unique<TempDir>("ruko-keyclock"); }
  static void TearDownTestSuite() { g_dir.reset(); }
  void SetUp() override {
    std::string missing;
    if (GetParam().maker == TClockMaker::GstreamerTs && !MakerToolsPresent(missing))
      GTEST_SKIP() << "not installed: " << missing;
    path = g_dir->File(GetParam().name);
    std::string error;
    if (!FileExists(path)) {
      ASSERT_TRUE(MakeClockFile(GetParam(), error)) << error;
    }
  }
  std::string path;
};

}  // namespace

TEST_P(KeyframeClock, CountsFromTheFileStartLikeThePlan) {
  TKeyframeIndex index;
  std::string error;
  ASSERT_TRUE(BuildKeyframeIndex(path, index, error)) << error;
  EXPECT_EQ(index.Source, ksFfprobe);
  double start = 0;
  const std::vector<double> plan = PlanKeyframes(path, start);
  // ffmpeg's program stream starts at 0.5 s, its transport stream at 1.4 s.
  EXPECT_GT(start, 0.4) << "the fixture must not start at 0";
  ExpectSameTimes(index.Times, plan);
  ASSERT_FALSE(index.Times.empty());
  // The first keyframe is the first picture: at the start, or just after a sound that starts
  // a little earlier; never where the container's clock has it.
  EXPECT_GE(index.Times.front(), -1e-6);
  EXPECT_LT(index.Times.front(), GetParam().sound ? 0.2 : 1e-6);
  std::vector<double> own;
  int packets = 0;
  ASSERT_TRUE(FfprobeKeyframes(path, own, packets, error)) << error;
  ASSERT_EQ(own.size(), index.Times.size());
  EXPECT_NEAR(own.front() - index.Times.front(), start, 1e-6);
}

TEST_P(KeyframeClock, PictureOnlyAgreesWithTheHeaderOfAnMp4Twin) {
  if (GetParam().sound || GetParam().maker == TClockMaker::GstreamerTs) return;
  const std::string twin = g_dir->File(std::string(GetParam().name) + ".mp4");
  std::string error;
  TVideoSpec spec = ClockSpec(false);
  if (GetParam().maker == TClockMaker::MpegPs) spec.video_codec = "mpeg2video";
  ASSERT_TRUE(MakeVideo(twin, spec, error)) << error;
  TKeyframeIndex header, probed;
  ASSERT_TRUE(ParseMp4Header(twin, header, error)) << error;
  ASSERT_TRUE(BuildKeyframeIndex(path, probed, error)) << error;
  ASSERT_EQ(header.Times.size(), probed.Times.size());
  for (size_t i = 0; i < header.Times.size(); ++i)
    EXPECT_NEAR(probed.Times[i], header.Times[i], 0.001) << i;
}

TEST_P(KeyframeClock, ACacheOnTheContainersClockIsNotReused) {
  TKeyframeIndex built;
  std::string error;
  ASSERT_TRUE(BuildKeyframeIndex(path, built, error)) << error;
  // What an earlier version cached for this very file: the container's own times, under the
  // name of the file's size and time alone.
  TKeyframeIndex absolute = built;
  double start = 0;
  PlanKeyframes(path, start);
  for (double& t : absolute.Times) t += start;
  const std::string cache = g_dir->File(std::string(GetParam().name) + ".cache");
  const std::string old_name = IncludeTrailingDelimiter(cache) + "idx" + PathDelim +
                               Md5Hex(path + "|" + std::to_string(FileSizeOf(path)) + "|" +
                                      std::to_string(FileAgeSeconds(path))) +
                               ".json";
  ASSERT_TRUE(WriteKeyframeCache(old_name, absolute, error)) << error;
  EXPECT_NE(KeyframeCachePath(cache, path), old_name);
  TKeyframeIndex loaded;
  ASSERT_TRUE(LoadKeyframeIndex(cache, path, loaded, error)) << error;
  EXPECT_EQ(loaded, built);
  TKeyframeIndex again;
  ASSERT_TRUE(ReadKeyframeCache(KeyframeCachePath(cache, path), again));
  EXPECT_EQ(again, built);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, KeyframeClock,
    ::testing::Values(TClockCase{"ffmpeg.ts", TClockMaker::FfmpegTs, true},
                      TClockCase{"ffmpeg_picture.ts", TClockMaker::FfmpegTs, false},
                      TClockCase{"shifted.ts", TClockMaker::ShiftedTs, false},
                      TClockCase{"shifted_sound.ts", TClockMaker::ShiftedTs, true},
                      TClockCase{"gstreamer.ts", TClockMaker::GstreamerTs, true},
                      TClockCase{"gstreamer_picture.ts", TClockMaker::GstreamerTs, false},
                      TClockCase{"program.mpg", TClockMaker::MpegPs, true},
                      TClockCase{"program_picture.mpg", TClockMaker::MpegPs, false}),
    [](const ::testing::TestParamInfo<TClockCase>& info) {
      std::string name = info.param.name;
      for (char& c : name)
        if (c == '.') c = '_';
      return name;
    });

TEST(ProbeCollector, ReadsSectionPrefixesAndTheStartLine) {
  TProbeCollector collector;
  for (const char* line : {"packet,3600.000000,K_,side_data,", "packet,3600.040000,__",
                           "packet,N/A,K_", "format,3600.000000", "packet,3601.000000,K__"})
    collector.AddLine(line);
  EXPECT_DOUBLE_EQ(collector.StartTime(), 3600.0);
  EXPECT_EQ(collector.Take(), (TDoubleArray{3600.0, 3601.0}));
  TProbeCollector unknown;
  unknown.AddLine("format,N/A");
  unknown.AddLine("0.500000,K_");
  EXPECT_DOUBLE_EQ(unknown.StartTime(), 0.0);
  EXPECT_EQ(unknown.Take(), (TDoubleArray{0.5}));
}
