// Normalised copies: one per source path, the command for the master parameters, and
// publishing only a finished part file.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/uAppTypes.h"
#include "media/uMediaProbe.h"
#include "platform/uPaths.h"
#include "pool/uNormalize.h"
#include "support/InfoFixtures.h"
#include "support/MediaFixtures.h"
#include "support/RunTool.h"
#include "support/TempDir.h"
#include "support/TurnedPictures.h"
#include "tools/uFfmpegCmd.h"

namespace {

// Follows a source file on its way to a copy in the project's format. The cache folder, source
// path and master parameters give the copy's path, that path gives a part path, ffmpeg writes the
// part, and publishing moves it to the final name. Some tests only inspect paths and argument
// lists, while others run ffmpeg on generated media and probe or measure what comes out. The order
// matters: the target folder must exist before the part is written, and a part is published only
// after ffmpeg has ended with 0.
TMediaInfo Master() { return H264Info(1920, 1080); }

// Looks for the two values side by side at every position, so a repeated option such as -map is
// found whichever of its uses matches. The bound is i + 1 < size() because size() - 1 would wrap
// round to a huge number on an empty list.
bool Has(const TArgs& args, const std::string& a, const std::string& b) {
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == a && args[i + 1] == b) return true;
  return false;
}

}  // namespace

TEST(NormalizedCopyPath, SameNameInTwoFoldersGivesTwoCopies) {
  std::string a = NormalizedCopyPath("/p/x.ruko-cache/", "/films/day1/clip.mp4", Master());
  std::string b = NormalizedCopyPath("/p/x.ruko-cache/", "/films/day2/clip.mp4", Master());
  EXPECT_NE(a, b);
  // The folder comes without its trailing slash here and must still give the same path, or one
  // project would get two copies of a file.
  EXPECT_EQ(a, NormalizedCopyPath("/p/x.ruko-cache", "/films/day1/clip.mp4", Master()));
  EXPECT_EQ(a.rfind("/p/x.ruko-cache/norm/clip-", 0), 0u) << a;
  // Compares lengths only: "clip-" is followed by eight characters whose values are left open.
  EXPECT_EQ(ExtractFileName(a).size(), std::string("clip-12345678.mp4").size());
  // Dropping the last four characters removes ".mp4", so ".part" lands before the extension. With
  // the real extension still last, ffmpeg can tell the container from the part's name.
  EXPECT_EQ(NormalizePartPath(a), a.substr(0, a.size() - 4) + ".part.mp4");
}

// MP4 where it holds the master's codecs (it hides the sound's encoder priming), else Matroska.
TEST(NormalizedCopyPath, ContainerFollowsTheMasterCodecs) {
  // Two pairs of rows carry the point. With h264, pcm_s16le gives .mkv only when has_audio is
  // true; a codec name left over in a silent master does not count. And aac goes into .mp4 beside
  // h264 but into .mkv beside prores, so either codec alone can rule MP4 out.
  struct {
    const char* video;
    const char* audio;
    bool has_audio;
    const char* ext;
  } cases[] = {
      {"h264", "aac", true, ".mp4"},   {"hevc", "aac", true, ".mp4"},
      {"h264", "", false, ".mp4"},     {"h264", "pcm_s16le", false, ".mp4"},
      {"h264", "mp3", true, ".mp4"},   {"h264", "pcm_s16le", true, ".mkv"},
      {"h264", "opus", true, ".mkv"},  {"vp9", "opus", true, ".mkv"},
      {"prores", "aac", true, ".mkv"},
  };
  for (const auto& c : cases) {
    TMediaInfo master = Master();
    master.video_codec = c.video;
    master.audio_codec = c.audio;
    master.has_audio = c.has_audio;
    const std::string copy = NormalizedCopyPath("/p/c/", "/f/a.mov", master);
    EXPECT_EQ(ExtractFileExt(copy), c.ext) << c.video << " " << c.audio;
    EXPECT_EQ(NormalizePartPath(copy), ChangeFileExt(copy, std::string(".part") + c.ext));
  }
  // A turned project: its copies are Matroska, which takes the rotation after ffmpeg.
  TMediaInfo phone = Master();
  // The codecs are still those of Master(), so the rotation alone changes the extension.
  phone.rotation = 90;
  EXPECT_EQ(ExtractFileExt(NormalizedCopyPath("/p/c/", "/f/a.mov", phone)), ".mkv");
}

TEST(NormalizeCommand, PortraitFileIsFittedIntoTheMasterFrame) {
  TMediaItem item;
  item.path = "/films/портрет.mp4";
  item.info = Master();
  item.info.width = 1080;
  item.info.height = 1920;
  TArgs args = NormalizeCommand(item, Master(), "/c/norm/x.part.mkv");
  EXPECT_TRUE(Has(args, "-i", "/films/портрет.mp4"));
  // The height is the limit: 1080 / 1920 = 0.5625, and 1080 * 0.5625 = 607.5 becomes 608. The bars
  // share the rest equally: (1920 - 608) / 2 = 656 on the left.
  EXPECT_TRUE(
      Has(args, "-vf", "fps=25/1:start_time=0,scale=608:1080,pad=1920:1080:656:0,setsar=1"));
  // The question mark makes the mapping optional, so ffmpeg does not fail on a file that has no
  // sound.
  EXPECT_TRUE(Has(args, "-map", "0:a:0?"));
  EXPECT_EQ(args.back(), "/c/norm/x.part.mkv");
}

// ffmpeg decodes a file turned upright; the copy is stored as the project's pictures are.
TEST(NormalizeCommand, AFileTurnedOtherwiseIsFittedUprightAndStoredAsTheProject) {
  TMediaItem phone;
  phone.path = "/films/phone.mp4";
  phone.info = Master();
  phone.info.rotation = 90;  // shown 1080x1920
  // The stored size is still 1920x1080; the quarter turn swaps the sides before fitting, which
  // gives the same numbers as a file stored as 1080x1920.
  EXPECT_TRUE(Has(NormalizeCommand(phone, Master(), "/c/a.part.mkv"), "-vf",
                  "fps=25/1:start_time=0,scale=608:1080,pad=1920:1080:656:0,setsar=1"));
  TMediaItem camera;
  camera.path = "/films/camera.mp4";
  camera.info = Master();
  TMediaInfo phone_project = phone.info;
  // The project is shown as 1080x1920, so the camera's picture is fitted to the width: 1080 * 1080
  // / 1920 = 607.5, taken as 608, with (1920 - 608) / 2 = 656 above it. The transpose comes last,
  // since fitting works on the upright frame; it turns 1080x1920 into the stored 1920x1080.
  EXPECT_TRUE(Has(NormalizeCommand(camera, phone_project, "/c/b.part.mkv"), "-vf",
                  "fps=25/1:start_time=0,scale=1080:608,pad=1080:1920:0:656,setsar=1,transpose=1"));
  // Turned as the project is, of another rate: upright, then stored turned back.
  TMediaItem other_rate = phone;
  other_rate.info.fps_num = 30;
  phone_project.fps_num = 25;
  // Both are shown as 1080x1920, so there is nothing to pad and the scale keeps the size. The turn
  // back is still needed, because the frames reach the filters upright.
  EXPECT_TRUE(Has(NormalizeCommand(other_rate, phone_project, "/c/c.part.mkv"), "-vf",
                  "fps=25/1:start_time=0,scale=1080:1920,setsar=1,transpose=1"));
}

TEST(NormalizeCommand, SameFrameWithIdentityNeedsOnlyTheFrameGridAndNoSoundMeansNoSoundMap) {
  TMediaItem item;
  item.path = "/films/a.mp4";
  item.info = Master();
  item.info.fps_num = 30;
  TMediaInfo master = Master();
  master.has_audio = false;
  master.audio_codec.clear();
  TArgs args = NormalizeCommand(item, master, "/c/o.part.mkv");
  // The frame sizes agree, so neither scale nor pad appears and the 30 fps file is only brought to
  // the master's 25 fps.
  EXPECT_TRUE(Has(args, "-vf", "fps=25/1:start_time=0"));
  EXPECT_FALSE(Has(args, "-map", "0:a:0?"));
  // Searches for the option itself, whatever value follows it: a sound filter would have no stream
  // to work on.
  EXPECT_EQ(std::find(args.begin(), args.end(), "-af"), args.end());
}

// A sound file brought to a project with picture stays sound alone: the command neither maps
// nor encodes a picture it does not have, and ffmpeg writes the project's sound.
TEST(NormalizeCommand, SoundFileGetsTheProjectsSoundAndNoPicture) {
  // Makes a real one-second mono MP3 at 44100 Hz, so that all three sound parameters differ from
  // the project's and the probe at the end can show each one converted.
  TempDir dir("ruko-normalize-sound");
  const std::string source = dir.File("voice.mp3");
  const TToolRun made =
      RunTool(FfmpegPath(), {"-hide_banner", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                             "sine=f=300:r=44100:d=1", "-ac", "1", "-c:a", "libmp3lame", source});
  ASSERT_EQ(made.ExitCode, 0) << made.Output;
  TMediaItem item;
  item.path = source;
  item.info.valid = true;
  // The kind is Video although the file holds only sound, and has_video is left at its default.
  // The command therefore has to go by the streams, not by the kind.
  item.info.kind = TMediaKind::Video;
  item.info.has_audio = true;
  item.info.audio_codec = "mp3";
  item.info.sample_rate = 44100;
  item.info.channels = 1;
  const TArgs args = NormalizeCommand(item, Master(), dir.File("voice.part.mkv"));
  EXPECT_EQ(std::find(args.begin(), args.end(), "-c:v"), args.end());
  EXPECT_FALSE(Has(args, "-map", "0:v:0"));
  const TToolRun run = RunTool(FfmpegPath(), args);
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  const TToolRun probe =
      RunTool(FfprobePath(),
              {"-v", "error", "-show_entries", "stream=codec_type,codec_name,sample_rate,channels",
               "-of", "csv=p=0", dir.File("voice.part.mkv")});
  // One line means one stream, so no picture was written. The codec name stands first although
  // codec_type was asked for first: ffprobe prints fields in its own order.
  EXPECT_EQ(probe.Out, "aac,audio,48000,2\n");
}

TEST(PublishNormalized, RenamesTheFinishedPartAndReportsAFailure) {
  TempDir dir("ruko-norm");
  std::string copy = dir.File("norm/a-00000000.mkv");
  std::string part = NormalizePartPath(copy);
  ASSERT_TRUE(ForceDirectories(ExtractFileDir(copy)));
  std::string error;
  ASSERT_TRUE(WriteFileAtomic(part, "data", error));
  // With rotation 0 the content may be anything, so plain text stands in for a media file.
  EXPECT_TRUE(PublishNormalized(part, copy, 0, error)) << error;
  EXPECT_TRUE(FileExists(copy));
  EXPECT_FALSE(FileExists(part));
  // The first call moved the part away, so this one has nothing to publish. It must fail even
  // though the finished copy is already there.
  EXPECT_FALSE(PublishNormalized(part, copy, 0, error));
  EXPECT_FALSE(error.empty());
}

// The sizes are those of the picture as shown, and the decoded frames are measured against them.
// The rotations are handed to the source maker separately.
struct TTurnCase {
  const char* Name;
  TUpright ProjectUpright, FileUpright;
  int ProjectRotation, FileRotation;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TTurnCase; otherwise failures print the case as raw bytes.
void PrintTo(const TTurnCase& c, std::ostream* os) { *os << c.Name; }

class NormalizeTurnedTest : public ::testing::TestWithParam<TTurnCase> {};

// A copy normalised for a project turned otherwise than its file matches the project (it is
// copied at assembly from then on) and shows its picture upright, fitted into the frame.
TEST_P(NormalizeTurnedTest, TheCopyMatchesTheProjectAndShowsUpright) {
  const TTurnCase& c = GetParam();
  TempDir dir("ruko-norm-turned");
  std::string error;
  const std::string project_file = dir.File("project.mp4");
  const std::string file = dir.File("file.mp4");
  ASSERT_TRUE(MakeTurnedSource(project_file, c.ProjectUpright, c.ProjectRotation, error)) << error;
  ASSERT_TRUE(MakeTurnedSource(file, c.FileUpright, c.FileRotation, error)) << error;
  TMediaInfo master;
  TMediaItem item;
  item.path = file;
  ASSERT_TRUE(ProbeMedia(project_file, master, error)) << error;
  ASSERT_TRUE(ProbeMedia(file, item.info, error)) << error;
  // A precondition: if the two files already matched, the comparison after normalising would prove
  // nothing.
  ASSERT_TRUE(HasBlocking(CompareMedia(master, item.info)));

  // The copy's own container: MP4 for these codecs, Matroska for a turned project (ffmpeg
  // writes no rotation into an MP4 whose picture it encodes).
  const std::string own = NormalizedCopyPath(dir.File("cache"), file, master);
  ASSERT_EQ(ExtractFileExt(own), master.rotation == 0 ? ".mp4" : ".mkv");
  std::vector<std::string> copies = {own};
  // An unturned project is tried in both containers, so phone_for_landscape goes through the loop
  // twice and landscape_for_phone once.
  if (master.rotation == 0) copies.push_back(ChangeFileExt(own, ".mkv"));
  for (const std::string& copy : copies) {
    SCOPED_TRACE(copy);
    const std::string part = NormalizePartPath(copy);
    ASSERT_TRUE(ForceDirectories(ExtractFileDir(copy)));
    const TToolRun run = RunTool(FixtureFfmpeg(), NormalizeCommand(item, master, part));
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    // The master's rotation has to be handed over here, as the probe below expects to find it in
    // the published copy.
    ASSERT_TRUE(PublishNormalized(part, copy, master.rotation, error)) << error;
    TMediaInfo normalised;
    ASSERT_TRUE(ProbeMedia(copy, normalised, error)) << error;
    EXPECT_EQ(normalised.rotation, master.rotation);
    EXPECT_FALSE(HasBlocking(CompareMedia(master, normalised)));

    std::vector<TShownFrame> frames;
    ASSERT_TRUE(ShownFrames(copy, dir.Path(), frames, error)) << error;
    // No frame may be lost or doubled. It is an assertion because the loop below would pass
    // without checking anything on an empty list.
    ASSERT_EQ(frames.size(), 50u);
    // For the 180x320 file in a 320x180 frame the picture is about 101 wide and 180 high, starting
    // near x 109. The tolerances below leave room for rounding to whole pixels and for lossy
    // encoding.
    const TRect expected =
        FittedRect(c.FileUpright, c.ProjectUpright.Width, c.ProjectUpright.Height);
    // Steps of seven take frames 0, 7 and so on up to 49, so the first and the last are both read.
    for (size_t i = 0; i < frames.size(); i += 7) {
      SCOPED_TRACE(i);
      EXPECT_EQ(frames[i].Width, c.ProjectUpright.Width);
      EXPECT_EQ(frames[i].Height, c.ProjectUpright.Height);
      const TReading reading = ReadFrame(frames[i]);
      EXPECT_NEAR(reading.Picture.X, expected.X, 3);
      EXPECT_NEAR(reading.Picture.Width, expected.Width, 4);
      EXPECT_NEAR(reading.Picture.Y, expected.Y, 3);
      EXPECT_NEAR(reading.Picture.Height, expected.Height, 4);
      EXPECT_EQ(reading.MarkCorner, 0);
      // The number read from the picture must equal its index, which shows that the copy neither
      // starts late nor shifts on the way.
      EXPECT_EQ(reading.Frame, static_cast<int>(i));
    }
  }
}

// The last argument names each case after its Name field, so names must be unique and free of
// spaces and dashes.
INSTANTIATE_TEST_SUITE_P(
    Turns, NormalizeTurnedTest,
    ::testing::Values(TTurnCase{"phone_for_landscape", {320, 180}, {180, 320}, 0, 90},
                      TTurnCase{"landscape_for_phone", {180, 320}, {320, 180}, 90, 0}),
    [](const auto& info) { return std::string(info.param.Name); });
