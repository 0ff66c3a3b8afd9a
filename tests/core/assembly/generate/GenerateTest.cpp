// The insert generator on tiny generated media: every kind of insert decodes cleanly and has
// the requested length; cancelling and failures leave nothing that looks finished.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "assembly/uFlatten.h"
#include "assembly/uGenerate.h"
#include "base/uAppTypes.h"
#include "platform/uPaths.h"
#include "support/InsertChecks.h"
#include "support/MediaFixtures.h"
#include "support/TempDir.h"

namespace {

constexpr double kFrame = 0.04;  // one frame at 25 fps

// Returns the first line of ffprobe's CSV output, with values joined by commas as in "h264,64,36".
// The result is "" both when ffprobe fails and when it prints nothing, for example when the file
// has no stream of the kind asked for. Packets are counted because nb_read_packets is not filled
// in otherwise.
std::string Probe(const std::string& path, const std::string& entries,
                  const std::string& stream = "") {
  TArgs args{"-v", "error", "-count_packets"};
  if (!stream.empty()) args.insert(args.end(), {"-select_streams", stream});
  args.insert(args.end(), {"-show_entries", entries, "-of", "csv=p=0", path});
  std::vector<std::string> out;
  std::string error;
  if (!RunFixtureFfprobe(args, out, error) || out.empty()) return "";
  return out[0];
}

double Duration(const std::string& path) {
  double value = -1;
  InvariantToDouble(Probe(path, "format=duration"), value);
  return value;
}

// The picture's length: its frame count at 25 frames per second (the container's duration
// also counts the sound's encoder delay).
double VideoLength(const std::string& path) {
  double packets = -1;
  InvariantToDouble(Probe(path, "stream=nb_read_packets", "v:0"), packets);
  // 38 packets give 1.52 s. A negative count stands for no measurement and is passed on as -1
  // rather than scaled.
  return packets < 0 ? -1 : packets * kFrame;
}

// Runs the generator on the test thread's dispatcher and records what it reported.
class GenerateTest : public ::testing::Test {
 protected:
  // The dispatcher is installed in the constructor's body, once queue has been built, and removed
  // in the destructor's body, before queue is destroyed, so no pointer to a dead queue stays
  // behind.
  GenerateTest() : dir("ruko-generate") { InstallGuiDispatcher(&queue); }
  ~GenerateTest() override { InstallGuiDispatcher(nullptr); }

  // Builds the path without creating anything; Gen("") names the insert folder itself.
  std::string Gen(const std::string& name) const { return dir.File("edit.ruko-cache/gen/" + name); }

  // No temporary ".part" file of any run is left in the insert folder.
  void ExpectNoPartFiles() const {
    // A run that failed early may not have made the folder, and directory_iterator would throw on
    // a missing one.
    if (!DirectoryExists(Gen(""))) return;
    for (const auto& entry : std::filesystem::directory_iterator(Gen("")))
      EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos)
          << "left behind: " << entry.path();
  }

  // Blocks until the generator has finished, so the tests read its final state and the recorded
  // lists afterwards. Each call replaces the previous generator but adds to statuses, progress and
  // log without clearing them. on_progress runs after the values are recorded, so a test that
  // cancels from it still has the report that made it do so.
  void Run(const TGenRequests& list, const TMediaInfo& master = InsertTestMaster(),
           std::function<void(TGenerateThread&)> on_progress = {}) {
    thread = std::make_unique<TGenerateThread>(list, master);
    thread->OnProgress = [this, on_progress](TGenerateThread& t) {
      statuses.push_back(t.Status());
      progress.push_back(t.Progress());
      if (on_progress) on_progress(t);
    };
    thread->OnLog = [this](const std::string& line) { log.push_back(line); };
    thread->Start();
    thread->WaitFor();
  }

  // The file decodes without a message; its picture (or, without one, its sound) lasts
  // the length to within a frame.
  void ExpectClean(const std::string& path, double length) {
    // ASSERT leaves this helper but not the test that called it; without the file the checks below
    // would just repeat the same failure.
    ASSERT_TRUE(FileExists(path)) << path;
    EXPECT_EQ(DecodeMessages(path), "") << path;
    const double video = VideoLength(path);
    const double measured = video > 0 ? video : Duration(path);
    // 1.5 s is 37.5 frames, so 37 or 38 packets, 1.48 or 1.52 s, both pass. The factor 1.001 keeps
    // a difference of exactly one frame from failing through floating-point rounding.
    EXPECT_NEAR(measured, length, kFrame * 1.001) << path;
  }

  std::string MakeSource(const std::string& name, double duration = 2) {
    TVideoSpec spec = H264Spec();
    spec.duration = duration;
    std::string error;
    const std::string path = dir.File(name);
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(MakeVideo(path, spec, error)) << error;
    return path;
  }

  std::string LogText() const {
    std::string text;
    for (const std::string& line : log) text += line + "\n";
    return text;
  }

  TempDir dir;
  TQueueDispatcher queue;
  // Declared after queue, so it is destroyed first, while the dispatcher object still exists.
  std::unique_ptr<TGenerateThread> thread;
  std::vector<std::string> statuses, log;
  std::vector<double> progress;
};

// Fills the fields that black, silence and picture inserts use; mixes also need Layers and come
// from MixRequests instead.
TGenRequest Request(int kind, double length, const std::string& out,
                    const std::string& input = "") {
  TGenRequest r;
  r.Kind = kind;
  r.Length = length;
  r.OutPath = out;
  r.Input = input;
  return r;
}

TEST_F(GenerateTest, MakesBlackAndSilence) {
  const TGenRequests list{Request(grBlack, 1.5, Gen("black_1500.mkv")),
                          Request(grSilence, 1, Gen("silence_1000.m4a"))};
  Run(list);
  EXPECT_TRUE(thread->Done());
  EXPECT_FALSE(thread->Cancelled());
  EXPECT_EQ(thread->Error(), "");
  EXPECT_EQ(thread->Status(), "Готово.");
  // After the last insert Current equals the number of requests, one past the last index.
  EXPECT_EQ(thread->Current(), 2);
  EXPECT_DOUBLE_EQ(thread->Progress(), 1);
  ExpectClean(Gen("black_1500.mkv"), 1.5);
  EXPECT_EQ(Probe(Gen("black_1500.mkv"), "stream=codec_name,width,height", "v:0"), "h264,64,36");
  EXPECT_EQ(Probe(Gen("black_1500.mkv"), "stream=codec_name,sample_rate,channels", "a:0"),
            "aac,48000,2");
  ExpectClean(Gen("silence_1000.m4a"), 1);
  // Three is the least to expect: one report for each insert and the closing one. The check also
  // makes front() and back() valid.
  ASSERT_GE(statuses.size(), 3u);
  EXPECT_EQ(statuses.front(), "Делаю чёрную вставку 1 из 2");
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Делаю вставку тишины 2 из 2"),
            statuses.end());
  EXPECT_EQ(statuses.back(), "Готово.");
  // Progress covers the whole list, so it must not drop back when the second insert starts.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  ASSERT_FALSE(log.empty());
  // rfind from position 0 tests for a prefix: the log opens with the command line, marked by "> ".
  EXPECT_EQ(log.front().rfind("> ", 0), 0u);
  EXPECT_NE(log.front().find("color=c=black:s=64x36"), std::string::npos);
  // Progress lines of ffmpeg are read, not logged.
  for (const std::string& line : log) EXPECT_EQ(line.find("out_time"), std::string::npos) << line;
  ExpectNoPartFiles();
}

// One picture is wider than the 64x36 frame (5:1) and one is taller (1:2), so both need fitting.
// The space in the second name checks that a path reaches ffmpeg as one argument.
TEST_F(GenerateTest, MakesPicturesOfAnotherShape) {
  std::string error;
  ASSERT_TRUE(MakePicture(dir.File("wide.png"), 100, 20, error)) << error;
  ASSERT_TRUE(MakePicture(dir.File("tall photo.jpg"), 30, 60, error)) << error;
  const TGenRequests list{Request(grPicture, 1, Gen("img_a_1000.mkv"), dir.File("wide.png")),
                          Request(grPicture, 2, Gen("img_b_2000.mkv"), dir.File("tall photo.jpg"))};
  Run(list);
  ASSERT_TRUE(thread->Done()) << thread->Error() << "\n" << LogText();
  ExpectClean(Gen("img_a_1000.mkv"), 1);
  ExpectClean(Gen("img_b_2000.mkv"), 2);
  EXPECT_EQ(Probe(Gen("img_b_2000.mkv"), "stream=width,height", "v:0"), "64,36");
  EXPECT_EQ(statuses.front(), "Делаю клип из картинки 1 из 2");
}

TEST_F(GenerateTest, WithoutProjectSoundTheInsertsStillWork) {
  TMediaInfo master = InsertTestMaster();
  master.has_audio = false;
  master.audio_codec.clear();
  Run({Request(grBlack, 1, Gen("black_1000.mkv")), Request(grSilence, 1, Gen("silence_1000.m4a"))},
      master);
  ASSERT_TRUE(thread->Done()) << thread->Error() << "\n" << LogText();
  ExpectClean(Gen("black_1000.mkv"), 1);
  // A file without a sound stream gives an empty answer; ExpectClean has already shown that the
  // file exists and decodes.
  EXPECT_EQ(Probe(Gen("black_1000.mkv"), "stream=codec_type", "a"), "");
  ExpectClean(Gen("silence_1000.m4a"), 1);
}

TMediaInfo PictureInfoOf(int width, int height) {
  TMediaInfo info;
  info.valid = true;
  info.kind = TMediaKind::Image;
  info.has_video = true;
  info.video_codec = "mjpeg";
  info.width = width;
  info.height = height;
  return info;
}

// Flattens two clips of real files on one project and makes its mix inserts.
class GenerateMixTest : public GenerateTest {
 protected:
  GenerateMixTest() {
    project.InitNew();
    project.FileName = dir.File("edit.ruko");
    TMediaInfo info = InsertTestMaster();
    // Matches the 2 s that MakeSource generates by default, so the project's record agrees with
    // the real files.
    info.duration = 2;
    a = project.AddMedia(MakeSource("a.mp4"), info);
    b = project.AddMedia(MakeSource("b.mp4"), info);
    project.SetMaster(InsertTestMaster());
  }

  // Plain inserts go first and the mixes after them, because a mix may read a black or picture
  // insert as a layer and has to find it already made. MixRequests takes the segments that
  // FlattenKind has just filled, so the two calls cannot be swapped.
  TGenRequests Mixes() {
    TFlatSegmentArray video;
    TGenRequests inserts;
    EXPECT_TRUE(FlattenKind(project, TTrackKind::Video, TimelineLength(project), video, inserts));
    TGenRequests mixes = MixRequests(project, video);
    inserts.insert(inserts.end(), mixes.begin(), mixes.end());
    return inserts;
  }

  TProject project;
  TMediaItem *a = nullptr, *b = nullptr;
};

TEST_F(GenerateMixTest, CrossfadeOpacityAndFade) {
  project.AddClip(project.tracks[0].get(), a, 0, 1.5, 0);
  project.AddClip(project.tracks[0].get(), b, 0.2, 1.5, 1);            // 0.5 s crossfade
  TClip* over = project.AddClip(project.tracks[0].get(), a, 0, 1, 3);  // opacity over V2
  over->opacity = 0.5;
  project.AddClip(project.tracks[1].get(), b, 0, 1, 3);
  project.AddClip(project.tracks[0].get(), b, 0, 1, 5)->fade_in = 0.6;
  const TGenRequests list = Mixes();
  ASSERT_EQ(list.size(), 4u);  // the black gap before the last clip, then three mixes
  EXPECT_EQ(list[0].Kind, grBlack);
  std::vector<double> starts;
  Run(list, InsertTestMaster(), [&](TGenerateThread& t) {
    // Start times are kept while an insert is in work; the closing report, where Current equals
    // RequestCount, is left out.
    if (t.Current() < t.RequestCount() && t.Status() != "Готово.")
      starts.push_back(t.CurrentStartTime());
  });
  ASSERT_TRUE(thread->Done()) << thread->Error() << "\n" << LogText();
  for (size_t i = 1; i < list.size(); ++i) {
    SCOPED_TRACE(list[i].Input);
    EXPECT_EQ(list[i].Kind, grMix);
    ExpectClean(list[i].OutPath, list[i].Length);
    EXPECT_EQ(Probe(list[i].OutPath, "stream=width,height", "v:0"), "64,36");
  }
  EXPECT_NEAR(list[1].Length, 0.5, 1e-9);
  // The fade-in rises from black.
  const std::vector<double> fade = FrameLuma(list[3].OutPath);
  // The 0.6 s fade alone spans 15 frames at 25 fps, so ten is a loose lower limit; it also makes
  // front() and back() valid.
  ASSERT_GE(fade.size(), 10u);
  EXPECT_LT(fade.front(), 20);
  EXPECT_GT(fade.back(), fade.front() + 30);
  // The crossfade begins where the second clip is placed, at 1 s, while the first still plays
  // until 1.5 s.
  EXPECT_NE(std::find(starts.begin(), starts.end(), 1.0), starts.end());
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Собираю наложение 2 из 4"),
            statuses.end());
  // Once made, the mixes replace their segments.
  TFlatSegmentArray video;
  TGenRequests none;
  // Flattened again now that the files exist: this pass must find them under the same paths and
  // ask for nothing.
  FlattenKind(project, TTrackKind::Video, TimelineLength(project), video, none);
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(MixRequests(project, video).empty());
}

TEST_F(GenerateMixTest, PicturesAndBlackTakePartInMixes) {
  std::string error;
  ASSERT_TRUE(MakePicture(dir.File("photo.jpg"), 50, 50, error)) << error;
  TMediaItem* photo = project.AddMedia(dir.File("photo.jpg"), PictureInfoOf(50, 50));
  project.AddClip(project.tracks[0].get(), b, 0, 1, 0)->opacity = 0.3;  // over the picture
  project.AddClip(project.tracks[1].get(), photo, 0, 1, 0);
  project.AddClip(project.tracks[0].get(), a, 0, 1, 2)->opacity = 0.3;  // over nothing
  const TGenRequests list = Mixes();
  // The picture's insert and the black one come before the mixes that read them.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].Kind, grPicture);
  EXPECT_EQ(list[1].Kind, grBlack);
  // Layer 0 lies at the bottom: the picture's insert in this mix, the black one in the next.
  EXPECT_EQ(list[2].Layers[0].File, list[0].OutPath);
  EXPECT_EQ(list[3].Layers[0].File, list[1].OutPath);
  Run(list);
  ASSERT_TRUE(thread->Done()) << thread->Error() << "\n" << LogText();
  ExpectClean(list[2].OutPath, 1);
  ExpectClean(list[3].OutPath, 1);
  // At 30 % over black (luma 16) the clip keeps 30 % of its brightness.
  const std::vector<double> dim = FrameLuma(list[3].OutPath);
  const std::vector<double> source = FrameLuma(a->path);
  ASSERT_FALSE(dim.empty());
  ASSERT_FALSE(source.empty());
  // A source frame of luma 120 should come out near 0.3 * 120 + 0.7 * 16 = 47.2; the margin of 6
  // leaves room for lossy encoding.
  EXPECT_NEAR(dim.front(), 0.3 * source.front() + 0.7 * 16, 6);
}

TEST_F(GenerateTest, EmptyListAndMissingMaster) {
  // An empty list counts as done although Error() carries a message, so Done() and an empty
  // Error() are not the same check.
  Run({});
  EXPECT_TRUE(thread->Done());
  EXPECT_EQ(thread->Error(), "Создавать нечего.");

  TMediaInfo none;
  // A default TMediaInfo carries no project settings, so the run must end before it writes a file,
  // and as a failure rather than a cancellation.
  Run({Request(grBlack, 1, Gen("black_1000.mkv"))}, none);
  EXPECT_FALSE(thread->Done());
  EXPECT_FALSE(thread->Cancelled());
  EXPECT_EQ(thread->Error(), "Параметры проекта не заданы: добавьте сначала видеофайл.");
  EXPECT_FALSE(FileExists(Gen("black_1000.mkv")));
}

TEST_F(GenerateTest, ExistingFilesAreMadeAgain) {
  // ofstream does not create folders, so the insert's folder has to be there first.
  ForceDirectories(ExtractFileDir(Gen("black_1000.mkv")));
  std::ofstream(Gen("black_1000.mkv")) << "not a video";
  Run({Request(grBlack, 1, Gen("black_1000.mkv"))});
  ASSERT_TRUE(thread->Done()) << thread->Error() << "\n" << LogText();
  ExpectClean(Gen("black_1000.mkv"), 1);
}

// The pool's standard inserts and the preview's may ask for the same file at the same time.
TEST_F(GenerateTest, TwoGeneratorsMakingOneInsertAtOnceBothGiveACleanFile) {
  const TGenRequests list{Request(grBlack, 2, Gen("black_2000.mkv"))};
  TGenerateThread first(list, InsertTestMaster()), second(list, InsertTestMaster());
  // Both are started before either is waited for, so that the runs can overlap.
  first.Start();
  second.Start();
  first.WaitFor();
  second.WaitFor();
  EXPECT_TRUE(first.Done()) << first.Error();
  EXPECT_TRUE(second.Done()) << second.Error();
  ExpectClean(Gen("black_2000.mkv"), 2);
  // Stricter than ExpectNoPartFiles: an entry with another name fails, whether or not it is a
  // ".part" file. The "x" serves merely to get at the folder.
  for (const auto& entry : std::filesystem::directory_iterator(ExtractFileDir(Gen("x"))))
    EXPECT_EQ(entry.path().filename(), "black_2000.mkv") << "left behind: " << entry.path();
}

// The list ends at the first failure: the insert finished before it stays, and the one after it is
// not made. The error names the output file, while the input's name is looked for in ffmpeg's
// logged message.
TEST_F(GenerateTest, FailureNamesTheFileAndLeavesNothing) {
  const TGenRequests list{Request(grBlack, 1, Gen("black_1000.mkv")),
                          Request(grPicture, 1, Gen("img_x_1000.mkv"), dir.File("missing.png")),
                          Request(grBlack, 2, Gen("black_2000.mkv"))};
  Run(list);
  EXPECT_FALSE(thread->Done());
  EXPECT_FALSE(thread->Cancelled());
  EXPECT_EQ(thread->Error(), "Не удалось создать img_x_1000.mkv. Подробности в журнале.");
  EXPECT_TRUE(FileExists(Gen("black_1000.mkv")));  // made before the failure: kept
  EXPECT_FALSE(FileExists(Gen("img_x_1000.mkv")));
  ExpectNoPartFiles();
  EXPECT_FALSE(FileExists(Gen("black_2000.mkv")));
  const bool told = std::any_of(log.begin(), log.end(), [](const std::string& line) {
    return line.rfind("ffmpeg: ", 0) == 0 && line.find("missing.png") != std::string::npos;
  });
  EXPECT_TRUE(told);
}

TEST_F(GenerateTest, UnwritableFolder) {
  std::ofstream(dir.File("plain")) << "a file where the folder should be";
  // "plain" is a regular file, so no folder can be made beneath it.
  Run({Request(grBlack, 1, dir.File("plain/gen/black_1000.mkv"))});
  EXPECT_EQ(thread->Error(), "Не удалось создать каталог для сгенерированных клипов.");
  EXPECT_FALSE(thread->Done());
}

TEST_F(GenerateTest, CancelDuringTheThirdOfFive) {
  TGenRequests list;
  // The third insert lasts an hour, against 0.2 s for the others, so that it is still being
  // written when the cancel arrives.
  for (int i = 1; i <= 5; ++i)
    list.push_back(
        Request(grBlack, i == 3 ? 3600 : 0.2, Gen("black_" + std::to_string(i) + ".mkv")));
  Run(list, InsertTestMaster(), [](TGenerateThread& t) {
    // Current counts from 0, so 2 means the third insert.
    if (t.Current() == 2) t.Cancel();
  });
  EXPECT_TRUE(thread->Cancelled());
  EXPECT_FALSE(thread->Done());
  EXPECT_EQ(thread->Error(), "Отменено.");
  EXPECT_TRUE(FileExists(Gen("black_1.mkv")));
  EXPECT_TRUE(FileExists(Gen("black_2.mkv")));
  for (const char* name : {"black_3.mkv", "black_4.mkv", "black_5.mkv"})
    EXPECT_FALSE(FileExists(Gen(name))) << name;
  ExpectNoPartFiles();
}

TEST_F(GenerateTest, CancelWhileFfmpegWrites) {
  // A long insert: cancelled once ffmpeg has reported some of it.
  Run({Request(grBlack, 3600, Gen("black_3600000.mkv"))}, InsertTestMaster(),
      [](TGenerateThread& t) {
        if (t.Progress() > 0) t.Cancel();
      });
  EXPECT_TRUE(thread->Cancelled());
  EXPECT_EQ(thread->Error(), "Отменено.");
  EXPECT_GT(progress.back(), 0);
  // Below 1 as well as above 0: the single request was stopped partway and not reported as
  // complete.
  EXPECT_LT(progress.back(), 1);
  EXPECT_FALSE(FileExists(Gen("black_3600000.mkv")));
  ExpectNoPartFiles();
}

// Two assemblies of one project make the same insert at the same time: each writes its own
// temporary file, and the insert that stays is whole.
TEST_F(GenerateTest, TwoRunsMakingTheSameInsertAtOnce) {
  // One video and one sound insert, so the two runs compete for both kinds of file.
  const TGenRequests list{Request(grBlack, 2, Gen("black_2000.mkv")),
                          Request(grSilence, 2, Gen("silence_2000.m4a"))};
  TGenerateThread first(list, InsertTestMaster()), second(list, InsertTestMaster());
  first.Start();
  second.Start();
  first.WaitFor();
  second.WaitFor();
  EXPECT_EQ(first.Error(), "");
  EXPECT_EQ(second.Error(), "");
  ExpectClean(Gen("black_2000.mkv"), 2);
  ExpectClean(Gen("silence_2000.m4a"), 2);
  ExpectNoPartFiles();
}

}  // namespace
