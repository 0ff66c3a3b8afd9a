// The rebuilt sound in whatever codec the project's sound has: its own codec where ffmpeg has a
// stable encoder and the output container holds it, AAC otherwise (and the log says why). Each
// result decodes cleanly with picture and sound as long as the edit.
#include <gtest/gtest.h>

#include <ostream>

#include "ExportKit.h"
#include "assembly/uExportSound.h"
#include "tools/uFfmpegCmd.h"

namespace {

// Stands in for the lookup of ffmpeg's encoders, so the choice cases give the same answer whatever
// ffmpeg is installed. An empty result means there is no stable encoder: "dts" is not in the table
// and so must end in AAC even for .mkv.
std::string Stable(const std::string& codec) {
  static const std::map<std::string, std::string> kEncoders = {
      {"aac", "aac"},   {"opus", "libopus"},        {"vorbis", "libvorbis"}, {"mp3", "libmp3lame"},
      {"flac", "flac"}, {"pcm_s16le", "pcm_s16le"}, {"ac3", "ac3"}};
  auto found = kEncoders.find(codec);
  return found == kEncoders.end() ? "" : found->second;
}

// The first two fields go into ChooseSoundCodec, the rest are what it must return.
struct TChoiceCase {
  const char* codec;
  const char* output;
  const char* codec_out;
  const char* encoder;
  const char* extension;
  // 0 for pcm_s16le and flac, which are lossless and take no target bit rate.
  int kbps;
  // True where a named codec gives way to AAC. A project with no sound codec ("") gets AAC too,
  // but without a warning.
  bool warned;
};

TEST(SoundCodecChoiceTest, ProjectCodecWhereHeldElseAac) {
  const TChoiceCase cases[] = {
      {"aac", "/o/a.mp4", "aac", "aac", ".m4a", 192, false},
      {"", "/o/a.mkv", "aac", "aac", ".m4a", 192, false},
      {"opus", "/o/a.mp4", "opus", "libopus", ".mka", 192, false},
      {"opus", "/o/a.mkv", "opus", "libopus", ".mka", 192, false},
      {"vorbis", "/o/a.mp4", "aac", "aac", ".m4a", 192, true},
      {"vorbis", "/o/a.mkv", "vorbis", "libvorbis", ".mka", 192, false},
      {"pcm_s16le", "/o/a.mp4", "aac", "aac", ".m4a", 192, true},
      {"pcm_s16le", "/o/a.mkv", "pcm_s16le", "pcm_s16le", ".mka", 0, false},
      {"flac", "/o/a.MOV", "aac", "aac", ".m4a", 192, true},
      {"flac", "/o/a.mkv", "flac", "flac", ".mka", 0, false},
      {"mp3", "/o/a.mp4", "mp3", "libmp3lame", ".mka", 192, false},
      {"ac3", "/o/a.mp4", "ac3", "ac3", ".m4a", 192, false},
      {"dts", "/o/a.mkv", "aac", "aac", ".m4a", 192, true},  // no stable encoder here
  };
  for (const TChoiceCase& c : cases) {
    // Two channels and a source bit rate of 0, which sets no cap: hence 192 in each lossy row.
    const TSoundCodecChoice choice = ChooseSoundCodec(c.codec, c.output, 2, 0, Stable);
    EXPECT_EQ(choice.Codec, c.codec_out) << c.codec << " " << c.output;
    EXPECT_EQ(choice.Encoder, c.encoder) << c.codec << " " << c.output;
    EXPECT_EQ(choice.Extension, c.extension) << c.codec << " " << c.output;
    EXPECT_EQ(choice.Kbps, c.kbps) << c.codec << " " << c.output;
    EXPECT_EQ(!choice.Warning.empty(), c.warned) << c.codec << " " << c.output;
  }
}

// The rate is 96 kbit/s per channel (6 channels give 576), capped by the source's rate, which is
// passed in bit/s. Stereo at 128000 drops from 192 to 128, while mono at 317000 stays at 96
// because the source may only lower it.
TEST(SoundCodecChoiceTest, BitRateFollowsChannelsAndNeverExceedsTheSource) {
  EXPECT_EQ(SoundBitRate(1, 0), 96);
  EXPECT_EQ(SoundBitRate(2, 0), 192);
  EXPECT_EQ(SoundBitRate(6, 0), 576);
  EXPECT_EQ(SoundBitRate(2, 128000), 128);
  EXPECT_EQ(SoundBitRate(1, 317000), 96);
  EXPECT_EQ(ChooseSoundCodec("aac", "/o/a.mp4", 1, 69000, Stable).Kbps, 69);
}

TEST(SoundCodecChoiceTest, ExperimentalEncodersDoNotCount) {
  // Lines in the form ffmpeg lists its encoders: flags, name, description. An X among the flags
  // marks an experimental encoder, and "(codec opus)" ties libopus to the codec it writes; aac has
  // no such note and goes by its own name. The video line and the legend line must not be taken
  // for sound encoders.
  OverrideSoundEncoders({" A..X.. opus                 Opus",
                         " A..... libopus              libopus Opus (codec opus)",
                         " A..X.. vorbis               Vorbis",
                         " V..... libx264              libx264 H.264 (codec h264)",
                         " A..... = Audio", " A..... aac                  AAC"});
  EXPECT_EQ(StableSoundEncoder("opus"), "libopus");
  EXPECT_EQ(StableSoundEncoder("vorbis"), "");
  EXPECT_EQ(StableSoundEncoder("aac"), "aac");
  EXPECT_EQ(StableSoundEncoder("h264"), "");
  // The override outlives a single call, so it is dropped here: the lookups below, and tests run
  // later in this process, need the real list.
  OverrideSoundEncoders({});
  // The real list of this machine's ffmpeg.
  EXPECT_EQ(StableSoundEncoder("opus"), "libopus");
  EXPECT_EQ(StableSoundEncoder("vorbis"), "libvorbis");
}

struct TCodecCase {
  const char* name;
  const char* encoder;  // of the source's sound
  const char* source_ext;
  const char* mp4_codec;  // the output's sound codec in .mp4 and in .mkv
  const char* mkv_codec;
};
// gtest calls this to show the parameter by name in its messages.
void PrintTo(const TCodecCase& c, std::ostream* os) { *os << c.name; }

// Gives the codec name of the first sound stream; csv=p=0 leaves the bare name on the line. If
// ffprobe fails, the test is marked failed and the result is normally empty.
std::string SoundCodecOf(const std::string& path) {
  std::vector<std::string> out;
  std::string error;
  EXPECT_TRUE(RunFixtureFfprobe({"-v", "error", "-select_streams", "a:0", "-show_entries",
                                 "stream=codec_name", "-of", "csv=p=0", path},
                                out, error))
      << error;
  return out.empty() ? "" : out[0];
}

class ExportSoundCodecTest : public ::testing::TestWithParam<TCodecCase> {};

TEST_P(ExportSoundCodecTest, AssemblesToMp4AndMkv) {
  const TCodecCase& c = GetParam();
  TempDir dir("ruko-export");
  std::string error;
  const std::string source = dir.File(std::string("source") + c.source_ext);
  TVideoSpec spec = H264Spec();
  spec.width = 64;
  spec.height = 36;
  spec.duration = 2;
  spec.gop = 25;
  spec.audio_codec = c.encoder;
  ASSERT_TRUE(MakeVideo(source, spec, error)) << error;
  for (const char* ext : {".mp4", ".mkv"}) {
    // Project and result carry the extension in their names, since both rounds share one folder.
    TTestProject project(dir.File(std::string("edit") + ext + ".ruko"));
    TMediaItem* item = project.Add(source);
    project.Place(item, 0, 1, 0);
    // Source second 1 to 1.8 placed at 1 s, right behind the first clip: 1 + 0.8 gives the 1.8 s
    // checked below.
    project.Place(item, 1, 0.8, 1);
    const std::string output = dir.File(std::string("result") + ext);
    const TExportRun run = ExportProject(project, output);
    ASSERT_TRUE(run.Report.Success) << c.name << ext << ": " << run.Report.Error << "\n"
                                    << run.LogText();
    // One side must be a std::string, or the comparison would be of pointers.
    const std::string expected = ext == std::string(".mp4") ? c.mp4_codec : c.mkv_codec;
    EXPECT_EQ(SoundCodecOf(output), expected) << c.name << ext;
    // The notice is due only when AAC replaced another codec: vorbis logs it for .mp4 but not for
    // .mkv.
    EXPECT_EQ(run.Logged("звук будет в AAC"), expected == "aac" && c.name != std::string("aac"))
        << c.name << ext << "\n"
        << run.LogText();
    ExpectPlayableWithLength(output, 1.8);
  }
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Codecs, ExportSoundCodecTest,
    ::testing::Values(TCodecCase{"opus", "libopus", ".mkv", "opus", "opus"},
                      TCodecCase{"vorbis", "libvorbis", ".mkv", "aac", "vorbis"},
                      TCodecCase{"pcm", "pcm_s16le", ".mov", "aac", "pcm_s16le"},
                      TCodecCase{"mp3", "libmp3lame", ".mp4", "mp3", "mp3"},
                      TCodecCase{"flac", "flac", ".mkv", "aac", "flac"}),
    [](const ::testing::TestParamInfo<TCodecCase>& info) { return info.param.name; });

}  // namespace
