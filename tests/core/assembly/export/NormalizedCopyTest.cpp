// A file normalised to the project's parameters is a clean copy: its picture and its sound
// start at 0, the picture with a keyframe, so an assembly copies it from its first frame with
// nothing pulled or encoded, the sound on its picture. The sources are 320x240 at 30 fps (the
// master 160x120 at 25 fps), one
// from ffmpeg's Matroska (whose AAC priming moves its picture to 0.021 s) and one MP4.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include "ExportKit.h"
#include "platform/uPaths.h"
#include "pool/uNormalize.h"
#include "support/RunTool.h"
#include "tools/uFfmpegCmd.h"

namespace {

constexpr double kFrame = 0.04;

// Flashes white for two frames and beeps during the first 40 ms of every whole second, for
// duration seconds (two frames, so that one is still shown at 25 fps).
bool MakeFlashBeepSource(const std::string& path, double duration, std::string& error) {
  const std::string length = SecondsToText(duration);
  return RunFixtureFfmpeg(
      {"-f", "lavfi", "-i",
       "testsrc2=s=320x240:r=30,drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='lt(mod(t+"
       "0.0001\\,1)\\,0.066)'",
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
  if (run.ExitCode != 0 || !PublishNormalized(part, copy, test.project.master.rotation, error))
    return "";
  item.normalized_path = copy;
  return copy;
}

// The presentation time of the first decoded sound frame.
double FirstSoundFrameTime(const std::string& path) {
  const TToolRun run =
      RunTool(FfprobePath(), {"-v", "error", "-select_streams", "a:0", "-read_intervals", "%+0.5",
                              "-show_entries", "frame=pts_time", "-of", "csv=p=0", path});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  return std::stod(run.Out.substr(0, run.Out.find('\n')));
}

// The first sound stream decoded to mono at 48 kHz, sample i shown at i / 48000 s of the file's
// own time stamps: what an encoder's priming holds before 0 is left out, as a player leaves it.
bool TimedSamples(const std::string& path, const std::string& work, std::vector<int16_t>& samples,
                  std::string& error) {
  const std::string raw = IncludeTrailingDelimiter(work) + "timed_samples.raw";
  if (!RunFixtureFfmpeg({"-copyts", "-i", path, "-map", "0:a:0", "-af", "aresample=first_pts=0",
                         "-ac", "1", "-ar", "48000", "-f", "s16le", raw},
                        error))
    return false;
  std::ifstream in(raw, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  samples.resize(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  DeleteFileIfExists(raw);
  return true;
}

// Flashes at marks as the picture shows them (within a frame at 25 fps: 30 fps frames fall
// between the 25 fps ones), each beep within sound_slack of its mark.
void ExpectMarks(const std::string& path, const std::string& work, const std::vector<double>& marks,
                 double sound_slack) {
  std::string error;
  TGreyFrames frames;
  ASSERT_TRUE(GreyFrames(path, work, 16, 12, frames, error)) << error;
  std::vector<int16_t> samples;
  ASSERT_TRUE(TimedSamples(path, work, samples, error)) << error;
  // A flash of two 30 fps frames may be shown on two 25 fps ones: its first counts.
  std::vector<double> flashes;
  for (double t : FlashTimes(frames))
    if (flashes.empty() || t - flashes.back() > 0.1) flashes.push_back(t);
  const std::vector<double> beeps = BeepTimes(samples, 48000);
  ASSERT_EQ(flashes.size(), marks.size()) << path;
  ASSERT_EQ(beeps.size(), marks.size()) << path;
  for (size_t i = 0; i < marks.size(); ++i) {
    EXPECT_NEAR(flashes[i], marks[i], kFrame + 1e-6) << path << " flash #" << i;
    EXPECT_NEAR(beeps[i], marks[i], sound_slack) << path << " beep #" << i;
  }
}

class NormalizedCopyTest : public ::testing::TestWithParam<const char*> {};

TEST_P(NormalizedCopyTest, StartsAtZeroAndIsCopiedWithNothingPulled) {
  TempDir dir("ruko-normalized");
  std::string error;
  const std::string master_file = dir.File("master.mp4");
  ASSERT_TRUE(MakeSyncSource(master_file, 2, 160, 120, 25, error)) << error;
  const std::string source = dir.File(std::string("phone.") + GetParam());
  ASSERT_TRUE(MakeFlashBeepSource(source, 3, error)) << error;

  TTestProject test(dir.File("edit.ruko"));
  TMediaItem* master_item = test.Add(master_file);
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
  // The source's picture and sound as they were against each other: the Matroska source shows
  // its marks (and its first frame) 0.021 s after its start.
  std::vector<TCheckPacket> source_packets;
  ASSERT_TRUE(VideoPackets(source, source_packets, error)) << error;
  const double lead = source_packets.front().Pts;
  ExpectMarks(copy, dir.Path(), {lead, 1 + lead, 2 + lead}, 0.002);

  // The file as placed from the pool (its own length, in whole frames of the project), then
  // the whole master file. Its piece is copied from the copy's first frame; only where that
  // length ends before the copy's last frame may a tail be encoded.
  const double length = std::floor(item->info.duration / kFrame + 1e-6) * kFrame;
  test.Place(item, 0, length, 0);
  test.Place(master_item, 0, 2, length);
  for (const char* ext : {".mp4", ".mkv"}) {
    const std::string output = dir.File(std::string("out") + ext);
    const TExportRun run = ExportProject(test, output);
    ASSERT_TRUE(run.Report.Success) << run.Report.Error << "\n" << run.LogText();
    EXPECT_FALSE(run.Logged("притянуто")) << run.LogText();
    EXPECT_TRUE(run.Report.Check.Passed) << run.LogText();
    ASSERT_FALSE(run.Report.Parts.empty());
    EXPECT_FALSE(run.Report.Parts[0].Reencoded) << ext << "\n" << run.LogText();
    EXPECT_NEAR(run.Report.Parts[0].ActualStart, 0, 1e-6) << ext;
    for (const TSegmentReport& part : run.Report.Parts) {
      EXPECT_NEAR(part.ActualStart, part.RequestedStart, 1e-6)
          << ext << " segment " << part.Segment;
      if (part.Reencoded) {
        EXPECT_EQ(part.Reason, TPlanReason::SnapEndTail) << ext;
      }
    }
    ExpectPlayableWithLength(output, length + 2);
    // A copied sound frame may stand up to half a frame (10.7 ms) off its place.
    ExpectMarks(output, dir.Path(), {lead, 1 + lead, 2 + lead, length, length + 1}, 0.011);
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, NormalizedCopyTest, ::testing::Values("mkv", "mp4"));

}  // namespace
