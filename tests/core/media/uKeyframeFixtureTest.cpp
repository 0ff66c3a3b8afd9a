// The keyframe index on real files made by ffmpeg: the header path must report the times
// ffprobe reports (to within 1 ms), and files the header cannot describe go to ffprobe.
#include <gtest/gtest.h>
#include <utime.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>

#include "media/uKeyframeIndex.h"
#include "platform/uPaths.h"
#include "support/MediaFixtures.h"
#include "support/TempDir.h"

namespace {

// One generated file. expected_source is checked twice: against the source BuildKeyframeIndex
// picks, and as the sign of whether the header parser alone must succeed.
struct TFixtureCase {
  const char* name;
  int expected_source;  // what BuildKeyframeIndex must choose
};

void PrintTo(const TFixtureCase& c, std::ostream* os) { *os << c.name; }

// Shared by the whole suite: created in SetUpTestSuite and released in TearDownTestSuite. PathOf
// dereferences it, so it may only be called between the two.
std::unique_ptr<TempDir> g_dir;

std::string PathOf(const std::string& name) { return g_dir->File(name); }

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Overwrites four bytes in place, highest first. The length of the buffer does not change, so the
// box sizes and sample offsets elsewhere in the file stay right. The caller must make sure that at
// + 3 lies inside the buffer.
void PutBE32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

// Rewrites the first (the video track's) version 0 edit of a file ffmpeg made.
void PatchFirstEdit(const std::string& from, const std::string& to, int64_t media_time,
                    int64_t duration_ms) {
  // Offsets count from the "elst" type: version at +4, entry count at +8, then the first entry
  // with its duration at +12 and media time at +16. These hold for version 0 only, as version 1
  // has 64-bit fields. A negative argument leaves its field as it was. The duration is stored in
  // movie time scale units, so passing milliseconds relies on a scale of 1000.
  std::string bytes = ReadBytes(from);
  size_t elst = bytes.find("elst");
  ASSERT_NE(elst, std::string::npos);
  ASSERT_EQ(bytes[elst + 4], 0) << "version 0 expected";
  if (duration_ms >= 0) PutBE32(bytes, elst + 12, static_cast<uint32_t>(duration_ms));
  if (media_time >= 0) PutBE32(bytes, elst + 16, static_cast<uint32_t>(media_time));
  WriteBytes(to, bytes);
}

void Make(const std::string& name, TVideoSpec spec) {
  std::string error;
  ASSERT_TRUE(MakeVideo(PathOf(name), spec, error)) << name << ": " << error;
}

// The order matters: gop10.mp4 must exist before the cut and the two patched copies are made from
// it, and h264.mp4 before the delayed file.
void MakeFixtures() {
  TVideoSpec h264 = H264Spec();
  h264.rate = "50";
  Make("h264.mp4", h264);
  Make("h264.mov", h264);
  Make("h264.mkv", h264);
  TVideoSpec hevc = HevcSpec();
  hevc.rate = "50";
  Make("hevc.mp4", hevc);
  TVideoSpec ntsc = H264Spec();
  ntsc.rate = "30000/1001";
  // 15 frames at 30000/1001 last 0.5005 s, so the keyframes fall on times that are not round.
  ntsc.gop = 15;
  Make("ntsc.mp4", ntsc);
  Make("mjpeg.mov", MjpegSpec());
  Make("frag.mp4", FragmentedSpec());
  TVideoSpec short_gop = H264Spec();
  short_gop.gop = 10;
  short_gop.audio_streams = 0;
  Make("gop10.mp4", short_gop);
  // A copy of the short-group spec, so this file differs from gop10.mp4 only in how the
  // composition offsets are written: they may go below zero.
  TVideoSpec negative = short_gop;
  negative.movflags = "+negative_cts_offsets";
  Make("negcts.mp4", negative);
  std::string error;
  // A stream-copy cut starting inside a group of pictures, as our own export makes them.
  ASSERT_TRUE(RunFixtureFfmpeg(
      {"-ss", "0.5", "-i", PathOf("gop10.mp4"), "-t", "1.0", "-c", "copy", PathOf("cut.mp4")},
      error))
      << error;
  // Picture delayed against the sound: an empty edit before the video.
  ASSERT_TRUE(
      RunFixtureFfmpeg({"-i", PathOf("h264.mp4"), "-itsoffset", "0.3", "-i", PathOf("h264.mp4"),
                        "-map", "0:a", "-map", "1:v", "-c", "copy", PathOf("delayed.mp4")},
                       error))
      << error;
  // The edit moved deep into the media, and an edit that ends early.
  PatchFirstEdit(PathOf("gop10.mp4"), PathOf("deepedit.mp4"), 1024 + 512 * 12, -1);
  // The media time is left alone and the edit ends at 0.7 s. With 10 frames to a group at 25 fps,
  // that is between the keyframes at 0.4 and 0.8.
  PatchFirstEdit(PathOf("gop10.mp4"), PathOf("shortedit.mp4"), -1, 700);
}

class KeyframeFixtures : public ::testing::TestWithParam<TFixtureCase> {
 protected:
  // Runs once for the suite, so the files are encoded a single time and every row reads the same
  // set. The tests must not change them.
  static void SetUpTestSuite() {
    g_dir = std::make_unique<TempDir>("ruko-keyframes");
    MakeFixtures();
  }
  static void TearDownTestSuite() { g_dir.reset(); }
};

// The size check is fatal because the loop indexes both lists; it ends only this helper, and the
// calling test goes on.
void ExpectSameTimes(const TDoubleArray& ours, const std::vector<double>& theirs) {
  ASSERT_EQ(ours.size(), theirs.size());
  for (size_t i = 0; i < ours.size(); ++i) EXPECT_NEAR(ours[i], theirs[i], 0.001) << i;
}

}  // namespace

// Takes ffprobe's keyframe list as the reference and holds three results against it: the index
// BuildKeyframeIndex chooses, the header parser on its own, and the ffprobe path on its own. The
// reference is not shifted by a start time, so a fixture added here has to start at 0.
TEST_P(KeyframeFixtures, AgreesWithFfprobe) {
  if (HasFatalFailure()) return;
  std::string path = PathOf(GetParam().name);
  std::vector<double> theirs;
  int packets = 0;
  std::string error;
  ASSERT_TRUE(FfprobeKeyframes(path, theirs, packets, error)) << error;
  ASSERT_FALSE(theirs.empty());

  TKeyframeIndex index;
  ASSERT_TRUE(BuildKeyframeIndex(path, index, error)) << error;
  EXPECT_EQ(index.Source, GetParam().expected_source);
  TKeyframeIndex header;
  bool header_ok = ParseMp4Header(path, header, error);
  // The header parser must succeed exactly where ffprobe is not the expected source. For frag.mp4
  // and h264.mkv it has to refuse, since that refusal is what sends the build to ffprobe.
  EXPECT_EQ(header_ok, GetParam().expected_source != ksFfprobe) << error;
  // An index with AllFrames set carries no times, so there is no list to compare. Instead ffprobe
  // must show as many keyframes as packets.
  if (index.AllFrames) {
    EXPECT_EQ(static_cast<int>(theirs.size()), packets) << "ffprobe: every packet a keyframe";
    EXPECT_TRUE(index.Times.empty());
  } else {
    ExpectSameTimes(index.Times, theirs);
  }
  TKeyframeIndex probed;
  // Run for header files too, so both paths are held to the same times. For mjpeg.mov this path
  // lists each frame instead of setting Times aside.
  ASSERT_TRUE(ProbeKeyframes(path, probed, error)) << error;
  EXPECT_EQ(probed.Source, ksFfprobe);
  ExpectSameTimes(probed.Times, theirs);
}

INSTANTIATE_TEST_SUITE_P(
    Files, KeyframeFixtures,
    ::testing::Values(TFixtureCase{"h264.mp4", ksMp4Header}, TFixtureCase{"h264.mov", ksMp4Header},
                      TFixtureCase{"hevc.mp4", ksMp4Header}, TFixtureCase{"ntsc.mp4", ksMp4Header},
                      TFixtureCase{"mjpeg.mov", ksAllFrames},
                      TFixtureCase{"gop10.mp4", ksMp4Header},
                      TFixtureCase{"negcts.mp4", ksMp4Header}, TFixtureCase{"cut.mp4", ksMp4Header},
                      TFixtureCase{"delayed.mp4", ksMp4Header},
                      TFixtureCase{"deepedit.mp4", ksMp4Header},
                      TFixtureCase{"shortedit.mp4", ksMp4Header},
                      TFixtureCase{"frag.mp4", ksFfprobe}, TFixtureCase{"h264.mkv", ksFfprobe}),
    [](const ::testing::TestParamInfo<TFixtureCase>& info) {
      // GoogleTest accepts only letters, digits and underscores in case names, so "h264.mp4"
      // becomes "h264_mp4".
      std::string name = info.param.name;
      for (char& c : name)
        if (c == '.') c = '_';
      return name;
    });

TEST(KeyframeFixtureFacts, H264WithBFramesStartsAtZero) {
  // The fault the edit list fixes: without it the header said 0.04, 1.04 for this file.
  TempDir dir("ruko-keyframes");
  TVideoSpec spec = H264Spec();
  spec.rate = "50";
  std::string error;
  ASSERT_TRUE(MakeVideo(dir.File("b.mp4"), spec, error)) << error;
  TKeyframeIndex index;
  ASSERT_TRUE(ParseMp4Header(dir.File("b.mp4"), index, error)) << error;
  ASSERT_EQ(index.Times.size(), 2u);
  EXPECT_NEAR(index.Times[0], 0.0, 1e-9);
  EXPECT_NEAR(index.Times[1], 1.0, 1e-9);
  // 0.7 is 0.3 away from the keyframe at 1.0 and 0.7 away from the one at 0.
  EXPECT_DOUBLE_EQ(NearestKeyframe(index, 0.7), 1.0);
}

TEST(KeyframeFixtureFacts, BuildFailsWithBothReasons) {
  TempDir dir("ruko-keyframes");
  std::string error;
  ASSERT_TRUE(WriteFileAtomic(dir.File("noise.mp4"), "not a media file at all", error));
  TKeyframeIndex index;
  EXPECT_FALSE(BuildKeyframeIndex(dir.File("noise.mp4"), index, error));
  // rfind with position 0 tests for a prefix. The header's reason and the "ffprobe: " label are
  // fixed, while the text ffprobe adds after them is left open.
  EXPECT_EQ(
      error.rfind("Разбор заголовка: Это не MP4 или MOV: блок moov не найден.\r\nffprobe: ", 0), 0u)
      << error;
  // The index went in empty, and a failed build must not leave partial results in it.
  EXPECT_EQ(index, TKeyframeIndex());
  EXPECT_FALSE(ParseMp4Header(dir.File("missing.mp4"), index, error));
  EXPECT_EQ(error, "Файл не найден: " + dir.File("missing.mp4"));
}

// A file without a picture is a failure with its own message, not a success with an empty list.
TEST(KeyframeFixtureFacts, SoundOnlyFileHasNoKeyframes) {
  TempDir dir("ruko-keyframes");
  std::string error;
  ASSERT_TRUE(MakeAudio(dir.File("a.m4a"), TAudioSpec(), error)) << error;
  TKeyframeIndex index;
  EXPECT_FALSE(ProbeKeyframes(dir.File("a.m4a"), index, error));
  EXPECT_EQ(error, "ffprobe не нашёл ни одного опорного кадра.");
}

TEST(KeyframeFixtureFacts, CacheIsReusedUntilTheFileChanges) {
  TempDir dir("ruko-keyframes");
  TVideoSpec spec = H264Spec();
  spec.duration = 1;
  spec.gop = 10;
  spec.audio_streams = 0;
  std::string media = dir.File("v.mp4");
  std::string error;
  ASSERT_TRUE(MakeVideo(media, spec, error)) << error;
  TKeyframeIndex real;
  ASSERT_TRUE(LoadKeyframeIndex(dir.Path(), media, real, error)) << error;
  // One second at 25 fps with a group of 10 frames puts keyframes at frames 0, 10 and 20, that is
  // 0, 0.4 and 0.8 s.
  ASSERT_EQ(real.Times.size(), 3u);
  std::string cache = KeyframeCachePath(dir.Path(), media);
  ASSERT_TRUE(FileExists(cache));
  TKeyframeIndex cached;
  ASSERT_TRUE(ReadKeyframeCache(cache, cached));
  EXPECT_EQ(cached, real);

  // A planted entry is what the next load answers while the file is unchanged...
  TKeyframeIndex planted;
  // 0.5 is not a keyframe of this video, so getting it back proves the answer came from the cache.
  planted.Times = {0.5};
  planted.Source = ksFfprobe;
  ASSERT_TRUE(WriteKeyframeCache(cache, planted, error)) << error;
  TKeyframeIndex index;
  ASSERT_TRUE(LoadKeyframeIndex(dir.Path(), media, index, error));
  EXPECT_EQ(index, planted);
  // ...and is never used once the file's time changes.
  struct utimbuf times = {1500000000, 1500000000};
  // Only the file's time changes, not its content. The cache name depends on that time, so the
  // planted entry stays behind under the old name and the load has to build the index again.
  ASSERT_EQ(utime(media.c_str(), &times), 0);
  ASSERT_TRUE(LoadKeyframeIndex(dir.Path(), media, index, error));
  EXPECT_EQ(index, real);
  // An unusable cache file is rebuilt and rewritten.
  std::string new_cache = KeyframeCachePath(dir.Path(), media);
  // This is valid JSON but has an empty time list, which the cache reader rejects.
  ASSERT_TRUE(WriteFileAtomic(new_cache, "{\"times\": []}", error));
  ASSERT_TRUE(LoadKeyframeIndex(dir.Path(), media, index, error));
  EXPECT_EQ(index, real);
  // Reading the file directly shows that the load also replaced the bad entry on disk, and did not
  // just return a fresh index.
  ASSERT_TRUE(ReadKeyframeCache(new_cache, cached));
  EXPECT_EQ(cached, real);
}
