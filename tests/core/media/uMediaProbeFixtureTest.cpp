// ProbeMedia on files made by ffmpeg, and the probe and keyframes commands of ruko-cli.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "media/uKeyframeIndex.h"
#include "media/uMediaProbe.h"
#include "media/uProjectKeyframes.h"
#include "media/uRateRepair.h"
#include "model/uProjectJson.h"
#include "platform/uPaths.h"
#include "support/MakerFixtures.h"
#include "support/MediaFixtures.h"
#include "support/RunTool.h"
#include "support/TempDir.h"

namespace {

// Runs the probe and keyframe code against real files, both in process and through the
// command-line tool. The suite setup makes the media once into a shared temporary directory, and
// the tests read those files by name, so a test must not change them. A failed setup is remembered
// in static fields and reported before each test body. The later tests stand outside the fixture
// and make their own files, because they delete them, write projects beside them or need frames of
// uneven length.
class ProbeFixtures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>("ruko-probe");
    std::string error;
    TVideoSpec multi = H264Spec();
    multi.duration = 1;
    // The second sound stream and the subtitle are the two extra streams the description test
    // counts.
    multi.audio_streams = 2;
    multi.subtitle = true;
    ok_ = MakeVideo(File("multi.mkv"), multi, error);
    TVideoSpec ntsc = H264Spec();
    ntsc.duration = 1;
    ntsc.rate = "30000/1001";
    ok_ = ok_ && MakeVideo(File("ntsc.mp4"), ntsc, error);
    // A copy of the ntsc spec with only the rate changed, so comparing the two files can give the
    // rate row and nothing else.
    TVideoSpec thirty = ntsc;
    thirty.rate = "30";
    ok_ = ok_ && MakeVideo(File("thirty.mp4"), thirty, error);
    TAudioSpec sound;
    sound.duration = 1;
    // Each step runs only if the ones before it succeeded, so error still holds the text of the
    // first failure at the end.
    ok_ = ok_ && MakeAudio(File("sound.m4a"), sound, error);
    ok_ = ok_ && MakePicture(File("photo.jpg"), 96, 54, error);
    ok_ = ok_ && MakePicture(File("shot.png"), 80, 60, error);
    ok_ = ok_ && MakeGif(File("moving.gif"), 32, 18, 10, error);
    ok_ = ok_ && MakeGif(File("still.gif"), 32, 18, 1, error);
    // A well-formed subtitle file: it gets past format detection and fails later, for having
    // neither picture nor sound.
    ok_ =
        ok_ && WriteFileAtomic(File("text.srt"), "1\n00:00:00,000 --> 00:00:01,000\nx\n\n", error);
    // One byte repeated 4096 times under an .mp4 name: the extension promises a video, the content
    // is not recognised.
    ok_ = ok_ && WriteFileAtomic(File("noise.mp4"), std::string(4096, '\x5a'), error);
    error_ = error;
  }
  static void TearDownTestSuite() { dir_.reset(); }

  // A fatal failure in SetUp keeps the test body from running, so no test goes on with half-made
  // files.
  void SetUp() override { ASSERT_TRUE(ok_) << error_; }

  static std::string File(const std::string& name) { return dir_->File(name); }

  // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
  // function returning TMediaInfo. After a failure the caller goes on with whatever the probe left
  // in info.
  static TMediaInfo Probe(const std::string& name) {
    TMediaInfo info;
    std::string error;
    EXPECT_TRUE(ProbeMedia(File(name), info, error)) << name << ": " << error;
    return info;
  }

  static inline std::unique_ptr<TempDir> dir_;
  static inline bool ok_ = false;
  static inline std::string error_;
};

// The path is a macro fixed when the tests are built, so the tests that run the tool first check
// that the file exists.
std::string CliPath() { return RUKO_CLI_PATH; }

}  // namespace

TEST_F(ProbeFixtures, TwoSoundStreamsAndASubtitle) {
  TMediaInfo info = Probe("multi.mkv");
  EXPECT_EQ(info.kind, TMediaKind::Video);
  EXPECT_EQ(info.format_name, "matroska,webm");
  EXPECT_EQ(info.video_codec, "h264");
  EXPECT_EQ(info.audio_codec, "aac");
  EXPECT_EQ(info.extra_streams, 2);
  EXPECT_EQ(DescribeMedia(info), "h264 64x36 25.000 к/с, aac 48000 Гц 2 кан., +2 лишн. потоков");
}

TEST_F(ProbeFixtures, Pictures) {
  TMediaInfo jpg = Probe("photo.jpg");
  EXPECT_EQ(jpg.kind, TMediaKind::Image);
  EXPECT_EQ(DescribeMedia(jpg), "картинка 96x54");
  EXPECT_EQ(Probe("shot.png").kind, TMediaKind::Image);
  // The two GIF files differ only in their frame count, 10 against 1, and that decides between a
  // video and a still picture.
  EXPECT_EQ(Probe("moving.gif").kind, TMediaKind::Video);
  EXPECT_GT(Probe("moving.gif").duration, 0);
  EXPECT_EQ(Probe("still.gif").kind, TMediaKind::Image);
}

TEST_F(ProbeFixtures, SoundOnlyAgainstAMasterWithVideo) {
  TMediaInfo sound = Probe("sound.m4a");
  // The kind is Video for sound alone too: it separates timed media from still pictures, and
  // has_video tells whether there is a picture track.
  EXPECT_EQ(sound.kind, TMediaKind::Video);
  EXPECT_FALSE(sound.has_video);
  EXPECT_EQ(DescribeMedia(sound), "aac 48000 Гц 2 кан.");
  TMismatches rows = CompareMedia(Probe("thirty.mp4"), sound);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Name, "Видеодорожка");
  EXPECT_EQ(rows[0].MasterValue, "есть");
  EXPECT_EQ(rows[0].FileValue, "нет");
  EXPECT_TRUE(rows[0].Blocking);
}

TEST_F(ProbeFixtures, NtscRateAgainstThirty) {
  TMediaInfo ntsc = Probe("ntsc.mp4");
  EXPECT_EQ(ntsc.fps_num, 30000);
  EXPECT_EQ(ntsc.fps_den, 1001);
  TMismatches rows = CompareMedia(Probe("thirty.mp4"), ntsc);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Name, "Частота кадров");
  EXPECT_EQ(rows[0].MasterValue, "30.000");
  EXPECT_EQ(rows[0].FileValue, "29.970");
  EXPECT_TRUE(HasBlocking(rows));
}

TEST_F(ProbeFixtures, Failures) {
  struct {
    std::string path;
    std::string error;
  } cases[] = {
      {File("missing.mp4"), "Файл не найден: " + File("missing.mp4")},
      {File("text.srt"), "В файле нет ни видео, ни звука."},
      {File("noise.mp4"), "ffprobe завершился с кодом 1. Похоже, формат файла не распознан."},
  };
  for (const auto& c : cases) {
    TMediaInfo info;
    // Set beforehand so that the comparison with an empty info below proves that a failed probe
    // resets its output instead of leaving old values.
    info.valid = true;
    std::string error;
    EXPECT_FALSE(ProbeMedia(c.path, info, error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(info, TMediaInfo());
  }
}

TEST_F(ProbeFixtures, CliProbePrintsTheStoredInfoObject) {
  ASSERT_TRUE(FileExists(CliPath())) << CliPath();
  for (const char* name : {"multi.mkv", "photo.jpg", "sound.m4a", "ntsc.mp4"}) {
    TToolRun run = RunTool(CliPath(), {"probe", File(name)});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    // The expected output is built from an in-process probe of the same file, so the test checks
    // that the tool prints the same data, not what the data is.
    TMediaInfo info = Probe(name);
    EXPECT_EQ(run.Out, MediaInfoToText(info) + "\n" + DescribeMedia(info) + "\n") << name;
  }
  TToolRun failed = RunTool(CliPath(), {"probe", File("text.srt")});
  EXPECT_EQ(failed.ExitCode, 1);
  // The failure text goes to the error stream with a line break and without any prefix.
  EXPECT_EQ(failed.Err, "В файле нет ни видео, ни звука.\n");
}

TEST_F(ProbeFixtures, CliKeyframesPrintsTheSourceAndTimes) {
  ASSERT_TRUE(FileExists(CliPath())) << CliPath();
  struct {
    const char* name;
    // The first line the tool prints names where the times came from: the header for MP4, ffprobe
    // for Matroska.
    const char* source;
  } cases[] = {{"thirty.mp4", "mp4"}, {"multi.mkv", "ffprobe"}};
  for (const auto& c : cases) {
    std::vector<double> times;
    int packets = 0;
    std::string error;
    // The expected times come from ffprobe for both files. For the MP4 the tool reads the header
    // instead, so this also checks that the two ways agree on the printed times.
    ASSERT_TRUE(FfprobeKeyframes(File(c.name), times, packets, error)) << error;
    std::string expected = std::string(c.source) + "\n";
    for (double t : times) expected += SecondsToText(t) + "\n";
    TToolRun run = RunTool(CliPath(), {"keyframes", File(c.name)});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out, expected) << c.name;
  }
  TToolRun run = RunTool(CliPath(), {"keyframes", File("noise.mp4")});
  EXPECT_EQ(run.ExitCode, 1);
  // Only the start of the message is compared, since the reason after it depends on what the
  // header reader met.
  EXPECT_EQ(run.Err.rfind("Разбор заголовка: ", 0), 0u) << run.Err;
  EXPECT_TRUE(run.Out.empty());
}

TEST(KeyframesOf, BuildsOnceThenKeepsAndCachesTheIndex) {
  TempDir dir("ruko-probe");
  std::string error;
  TVideoSpec spec = H264Spec();
  spec.audio_streams = 0;
  spec.duration = 1;
  // One second at 25 frames per second with a keyframe every 10 frames puts keyframes at frames 0,
  // 10 and 20, hence the three times expected below.
  spec.gop = 10;
  ASSERT_TRUE(MakeVideo(dir.File("a.mp4"), spec, error)) << error;
  TProject project;
  project.InitNew();
  ASSERT_TRUE(project.SaveToFile(dir.File("p.ruko"), error)) << error;
  TKeyframeIndex index;
  // A null item is an ordinary failure with its own text, not a crash.
  EXPECT_FALSE(KeyframesOf(project, nullptr, index, error));
  EXPECT_EQ(error, "Файл не задан.");

  // The item gets an empty info: building the index needs the file's path, not its probed
  // parameters.
  TMediaItem* item = project.AddMedia(dir.File("a.mp4"), TMediaInfo());
  ASSERT_TRUE(KeyframesOf(project, item, index, error)) << error;
  EXPECT_EQ(index.Source, ksMp4Header);
  EXPECT_EQ(index.Times.size(), 3u);
  EXPECT_TRUE(item->keyframes_loaded);
  std::string cache = KeyframeCachePath(project.CacheDir(), dir.File("a.mp4"));
  EXPECT_TRUE(FileExists(cache)) << cache;
  // Kept in the item: even a removed file answers from memory.
  ASSERT_TRUE(DeleteFileIfExists(dir.File("a.mp4")));
  // A separate object, so the equality below compares what the second call filled in and not the
  // first result with itself.
  TKeyframeIndex again;
  ASSERT_TRUE(KeyframesOf(project, item, again, error));
  EXPECT_EQ(again, index);
  // A new normalised copy drops the kept index; a missing file has no index.
  item->SetNormalizedPath(dir.File("gone.mp4"));
  EXPECT_FALSE(KeyframesOf(project, item, again, error));
  EXPECT_FALSE(item->keyframes_loaded);
}

namespace {

// Frames alternately 30 and 50 ms long: 25 frames per second on average, on no grid at all.
std::vector<double> AlternatingFrameTimes(int frames) {
  std::vector<double> times;
  // Integer division picks the pair and the remainder the frame in it: frame 3 starts at 1 * 0.08
  // + 0.03 = 0.11 s. Each pair lasts 0.08 s, which makes 25 frames per second on average.
  for (int i = 0; i < frames; ++i) times.push_back((i / 2) * 0.08 + (i % 2) * 0.03);
  return times;
}

// The same frames by ffmpeg into MP4 (time base 1/90000) and remuxed into Matroska.
bool MakeAlternatingFfmpeg(const std::string& mp4, const std::string& mkv, std::string& error) {
  // The filter's setpts formula is the one in AlternatingFrameTimes, so a change to one must be
  // made in the other. The second run copies the stream of the first, so it needs the finished
  // MP4.
  return RunFixtureFfmpeg(
             {"-f", "lavfi", "-i", "testsrc2=s=160x90:r=25:d=2", "-vf",
              "settb=1/90000,setpts='(floor(N/2)*0.08+mod(N\\,2)*0.03)/TB'", "-fps_mode",
              "passthrough", "-enc_time_base", "1/90000", "-c:v", "libx264", "-g", "10", mp4},
             error) &&
         RunFixtureFfmpeg({"-i", mp4, "-c", "copy", mkv}, error);
}

}  // namespace

TEST(VariableRateProbe, AlternatingFramesAreTwentyFiveAndTheProjectReopens) {
  TempDir dir("ruko-vfr");
  std::string error;
  ASSERT_TRUE(MakeAlternatingFfmpeg(dir.File("alt.mp4"), dir.File("alt.mkv"), error)) << error;
  std::string missing;
  // Absent tools fail the test rather than skip it, and the message says what is missing.
  ASSERT_TRUE(MakerToolsPresent(missing)) << "missing: " << missing;
  TMakerSpec spec;
  spec.sound = false;
  // 50 frames make 25 pairs, 2 s in all, the same length as the files ffmpeg makes.
  spec.frame_times = AlternatingFrameTimes(50);
  ASSERT_TRUE(MakeMakerFile(dir.File("merged.mkv"), TMaker::X264Mkvmerge, spec, error)) << error;
  for (const char* name : {"alt.mp4", "alt.mkv", "merged.mkv"}) {
    const std::string path = dir.File(name);
    TMediaInfo info;
    ASSERT_TRUE(ProbeMedia(path, info, error)) << name << ": " << error;
    EXPECT_EQ(info.fps_num, 25) << name;
    EXPECT_EQ(info.fps_den, 1) << name;

    // The file as the master: what the editor saves it opens again, with the same rate.
    TProject project;
    project.InitNew();
    project.SetMaster(info);
    project.AddMedia(path, info);
    // The whole name is kept, extension included: alt.mp4 and alt.mkv would otherwise save to the
    // same project file.
    const std::string saved = dir.File(std::string(name) + ".ruko");
    ASSERT_TRUE(project.SaveToFile(saved, error)) << name << ": " << error;
    TProject reopened;
    ASSERT_TRUE(reopened.LoadFromFile(saved, error)) << name << ": " << error;
    EXPECT_EQ(reopened.master, project.master) << name;
    EXPECT_EQ(reopened.master.fps_num, 25) << name;
    // Opening had nothing to correct, so the project does not count as changed.
    EXPECT_FALSE(reopened.Modified) << name;
  }
}

// A project an older probe wrote with the time base (90000/1) as the master's rate opens with the
// rate unknown, and takes the real one from its file again.
TEST(VariableRateProbe, AnOlderProjectTakesTheRateFromItsFileAgain) {
  TempDir dir("ruko-vfr-old");
  std::string error;
  ASSERT_TRUE(MakeAlternatingFfmpeg(dir.File("alt.mp4"), dir.File("alt.mkv"), error)) << error;
  TMediaInfo info;
  ASSERT_TRUE(ProbeMedia(dir.File("alt.mp4"), info, error)) << error;
  // The rest of info stays as probed, so the rate is the only thing wrong with the stored project.
  info.fps_num = 90000;
  info.fps_den = 1;
  TProject old;
  old.InitNew();
  old.AddMedia(dir.File("alt.mp4"), info);
  old.master = info;
  old.master.duration = 0;
  // The JSON is written directly rather than through SaveToFile, which puts the old rate on disk
  // as it stands.
  ASSERT_TRUE(WriteFileAtomic(dir.File("old.ruko"), old.ToJson(), error)) << error;

  TProject project;
  ASSERT_TRUE(project.LoadFromFile(dir.File("old.ruko"), error)) << error;
  EXPECT_EQ(project.master.fps_num, 0);
  // Two rates are filled in: the master's and that of the one pool item.
  EXPECT_EQ(ReprobeUnknownRates(project), 2);
  EXPECT_EQ(project.master.fps_num, 25);
  EXPECT_EQ(project.master.fps_den, 1);
  EXPECT_EQ(project.pool[0]->info.fps_num, 25);
  EXPECT_TRUE(project.Modified);
  // Nothing is unknown any more, so a second call changes nothing.
  EXPECT_EQ(ReprobeUnknownRates(project), 0);
}
