// A file normalised to the project's parameters is a clean copy: its picture and its sound
// start at 0, the picture with a keyframe, so an assembly copies it from its first frame with
// nothing pulled or encoded, the sound on its picture. The sources are 320x240 at 30 fps, one
// from ffmpeg's Matroska (whose AAC priming moves its picture to 0.021 s) and one MP4.
#include <gtest/gtest.h>

#include <cmath>

#include "ExportKit.h"
#include "pool/uNormalize.h"
#include "support/RunTool.h"
#include "tools/uFfmpegCmd.h"

namespace {

constexpr double kFrame = 0.04;

// Flashes white and beeps during the first 40 ms of every whole second, for duration seconds.
bool MakeFlashBeepSource(const std::string& path, double duration, std::string& error) {
  const std::string length = SecondsToText(duration);
  return RunFixtureFfmpeg(
      {"-f", "lavfi", "-i",
       "testsrc2=s=320x240:r=30,drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='lt(mod(t+"
       "0.0001\\,1)\\,0.0333)'",
       "-f", "lavfi", "-i",
       "aevalsrc='0.5*sin(2*PI*1000*t)*lt(mod(t\\,1)\\,0.04)':s=48000:c=stereo", "-t", length,
       "-c:v", "libx264", "-g", "30", "-pix_fmt", "yuv420p", "-c:a", "aac", path},
      error);
}

// Runs the normalisation the pool runs and publishes the copy; empty on failure.
std::string Normalize(TTestProject& test, TMediaItem& item) {
  const std::string copy =
      NormalizedCopyPath(test.project.CacheDir(), item.path, test.project.master);
  EXPECT_TRUE(ForceDirectories(ExtractFileDir(copy)));
  const std::string part = NormalizePartPath(copy);
  const TToolRun run = RunTool(FfmpegPath(), NormalizeCommand(item, test.project.master, part));
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Err, "") << "ffmpeg warned while normalising";
  std::string error;
  if (run.ExitCode != 0 || !PublishNormalized(part, copy, error)) return "";
  item.normalized_path = copy;
  return copy;
}

// The presentation time of the first decoded sound frame.
double FirstSoundFrameTime(const std::string& path) {
  const TToolRun run = RunTool(FfprobePath(), {"-v", "error", "-select_streams", "a:0",
                                               "-read_intervals", "%+0.5", "-show_entries",
                                               "frame=pts_time", "-of", "csv=p=0", path});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  return std::stod(run.Out.substr(0, run.Out.find('\n')));
}

// Flashes at 0, 1, 2 ... as the picture shows them, each with its beep within sound_slack.
void ExpectMarksOnTheSecond(const std::string& path, const std::string& work, int marks,
                            double sound_slack) {
  std::string error;
  TGreyFrames frames;
  ASSERT_TRUE(GreyFrames(path, work, 16, 12, frames, error)) << error;
  std::vector<int16_t> samples;
  ASSERT_TRUE(MonoSamples(path, work, 48000, samples, error)) << error;
  const std::vector<double> flashes = FlashTimes(frames);
  const std::vector<double> beeps = BeepTimes(samples, 48000);
  ASSERT_EQ(flashes.size(), static_cast<size_t>(marks)) << path;
  ASSERT_EQ(beeps.size(), flashes.size()) << path;
  for (int i = 0; i < marks; ++i) {
    EXPECT_NEAR(flashes[i], i, kFrame / 2) << path << " flash #" << i;
    EXPECT_NEAR(beeps[i], i, sound_slack) << path << " beep #" << i;
  }
}

class NormalizedCopyTest : public ::testing::TestWithParam<const char*> {};

TEST_P(NormalizedCopyTest, StartsAtZeroAndIsCopiedWithNothingPulled) {
  TempDir dir("ruko-normalized");
  std::string error;
  const std::string master_file = dir.File("master.mp4");
  ASSERT_TRUE(MakeSyncSource(master_file, 2, 160, 90, 25, error)) << error;
  const std::string source = dir.File(std::string("phone.") + GetParam());
  ASSERT_TRUE(MakeFlashBeepSource(source, 3, error)) << error;

  TTestProject test(dir.File("edit.ruko"));
  test.Add(master_file);
  TMediaItem* item = test.Add(source);
  ASSERT_TRUE(HasBlocking(CompareMedia(test.project.master, item->info)));
  const std::string copy = Normalize(test, *item);
  ASSERT_FALSE(copy.empty());

  TMediaInfo info;
  ASSERT_TRUE(ProbeMedia(copy, info, error)) << error;
  EXPECT_FALSE(HasBlocking(CompareMedia(test.project.master, info)));
  std::vector<TCheckPacket> packets;
  ASSERT_TRUE(VideoPackets(copy, packets, error)) << error;
  ASSERT_FALSE(packets.empty());
  EXPECT_TRUE(packets.front().Key);
  EXPECT_NEAR(packets.front().Pts, 0, 1e-6);
  double earliest = packets.front().Pts;
  for (const TCheckPacket& packet : packets) earliest = std::min(earliest, packet.Pts);
  EXPECT_NEAR(earliest, 0, 1e-6);
  EXPECT_NEAR(FirstSoundFrameTime(copy), 0, 1e-6);
  EXPECT_EQ(DecodeWarnings(copy), "");
  ExpectMarksOnTheSecond(copy, dir.Path(), 3, 0.002);

  // The whole copy and a piece from its first frame, both copied as they are.
  test.Place(item, 0, 3, 0);
  test.Place(item, 0, 1.2, 3);
  for (const char* ext : {".mp4", ".mkv"}) {
    const std::string output = dir.File(std::string("out") + ext);
    const TExportRun run = ExportProject(test, output);
    ASSERT_TRUE(run.Report.Success) << run.Report.Error << "\n" << run.LogText();
    EXPECT_FALSE(run.Logged("притянуто")) << run.LogText();
    EXPECT_TRUE(run.Report.Check.Passed) << run.LogText();
    ASSERT_FALSE(run.Report.Parts.empty());
    for (const TSegmentReport& part : run.Report.Parts) {
      EXPECT_FALSE(part.Reencoded) << ext << " segment " << part.Segment << "\n" << run.LogText();
      EXPECT_NEAR(part.ActualStart, part.RequestedStart, 1e-6) << ext;
    }
    ExpectPlayableWithLength(output, 4.2);
    // A copied sound frame may stand up to half a frame (10.7 ms) off its place.
    ExpectMarksOnTheSecond(output, dir.Path(), 5, 0.011);
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, NormalizedCopyTest, ::testing::Values("mkv", "mp4"));

}  // namespace
