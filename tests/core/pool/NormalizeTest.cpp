// Normalised copies: one per source path, the command for the master parameters, and
// publishing only a finished part file.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/uAppTypes.h"
#include "platform/uPaths.h"
#include "pool/uNormalize.h"
#include "support/InfoFixtures.h"
#include "support/RunTool.h"
#include "support/TempDir.h"
#include "tools/uFfmpegCmd.h"

namespace {

TMediaInfo Master() { return H264Info(1920, 1080); }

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
  EXPECT_EQ(a, NormalizedCopyPath("/p/x.ruko-cache", "/films/day1/clip.mp4", Master()));
  EXPECT_EQ(a.rfind("/p/x.ruko-cache/norm/clip-", 0), 0u) << a;
  EXPECT_EQ(ExtractFileName(a).size(), std::string("clip-12345678.mp4").size());
  EXPECT_EQ(NormalizePartPath(a), a.substr(0, a.size() - 4) + ".part.mp4");
}

// MP4 where it holds the master's codecs (it hides the sound's encoder priming), else Matroska.
TEST(NormalizedCopyPath, ContainerFollowsTheMasterCodecs) {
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
}

TEST(NormalizeCommand, PortraitFileIsFittedIntoTheMasterFrame) {
  TMediaItem item;
  item.path = "/films/портрет.mp4";
  item.info = Master();
  item.info.width = 1080;
  item.info.height = 1920;
  TArgs args = NormalizeCommand(item, Master(), "/c/norm/x.part.mkv");
  EXPECT_TRUE(Has(args, "-i", "/films/портрет.mp4"));
  EXPECT_TRUE(
      Has(args, "-vf", "fps=25/1:start_time=0,scale=608:1080,pad=1920:1080:656:0,setsar=1"));
  EXPECT_TRUE(Has(args, "-map", "0:a:0?"));
  EXPECT_EQ(args.back(), "/c/norm/x.part.mkv");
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
  EXPECT_TRUE(Has(args, "-vf", "fps=25/1:start_time=0"));
  EXPECT_FALSE(Has(args, "-map", "0:a:0?"));
  EXPECT_EQ(std::find(args.begin(), args.end(), "-af"), args.end());
}

// A sound file brought to a project with picture stays sound alone: the command neither maps
// nor encodes a picture it does not have, and ffmpeg writes the project's sound.
TEST(NormalizeCommand, SoundFileGetsTheProjectsSoundAndNoPicture) {
  TempDir dir("ruko-normalize-sound");
  const std::string source = dir.File("voice.mp3");
  const TToolRun made =
      RunTool(FfmpegPath(), {"-hide_banner", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                             "sine=f=300:r=44100:d=1", "-ac", "1", "-c:a", "libmp3lame", source});
  ASSERT_EQ(made.ExitCode, 0) << made.Output;
  TMediaItem item;
  item.path = source;
  item.info.valid = true;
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
  EXPECT_EQ(probe.Out, "aac,audio,48000,2\n");
}

TEST(PublishNormalized, RenamesTheFinishedPartAndReportsAFailure) {
  TempDir dir("ruko-norm");
  std::string copy = dir.File("norm/a-00000000.mkv");
  std::string part = NormalizePartPath(copy);
  ASSERT_TRUE(ForceDirectories(ExtractFileDir(copy)));
  std::string error;
  ASSERT_TRUE(WriteFileAtomic(part, "data", error));
  EXPECT_TRUE(PublishNormalized(part, copy, error)) << error;
  EXPECT_TRUE(FileExists(copy));
  EXPECT_FALSE(FileExists(part));
  EXPECT_FALSE(PublishNormalized(part, copy, error));
  EXPECT_FALSE(error.empty());
}
