// Runs that must not disturb each other or anything beside them: two assemblies at once,
// links planted at the names an export might use, long output names, a piece that fails
// half-written, a source shorter than the edit, a FIFO given as a source.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "ExportKit.h"
#include "platform/uPaths.h"

namespace {

// One small edit of its own source: width x height, its length and frame rate.
struct TOwnEdit {
  TOwnEdit(const TempDir& dir, const std::string& name, int width, int height,
           const std::string& rate, double length)
      : project(dir.File(name + ".ruko")), length(length) {
    TVideoSpec spec = H264Spec();
    spec.width = width;
    spec.height = height;
    spec.rate = rate;
    spec.duration = length + 1;
    std::string error;
    EXPECT_TRUE(MakeVideo(dir.File(name + ".mp4"), spec, error)) << error;
    TMediaItem* item = project.Add(dir.File(name + ".mp4"));
    project.Place(item, 0, length / 2, 0);
    project.Place(item, length / 2 + 0.4, length / 2, length / 2);
    plan = project.Plan();
  }
  TTestProject project;
  TAssemblyPlan plan;
  double length;
};

struct TStarted {
  std::unique_ptr<TExportThread> thread;
  std::string output;
};

TStarted StartExport(const TOwnEdit& edit, const std::string& output) {
  TStarted started{
      std::make_unique<TExportThread>(edit.plan.Video, edit.plan.Audio, output,
                                      edit.project.project.master, TEncodeProfile{}, false),
      output};
  started.thread->Start();
  return started;
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// Two edits of different frame sizes into "out.mp4" and "out.mkv" (which once shared one
// temporary folder), and one edit twice into the same file: every run must give its own
// edit, whole.
TEST(ExportRunsTest, TwoAssembliesAtOnceKeepTheirOwnPieces) {
  TempDir dir("ruko-export runs");
  TDispatcherScope dispatcher;
  TOwnEdit wide(dir, "wide", 160, 90, "25", 2.0);
  TOwnEdit square(dir, "square", 96, 96, "30", 3.0);
  struct Case {
    const TOwnEdit* first;
    std::string first_output;
    const TOwnEdit* second;
    std::string second_output;
  } cases[] = {{&wide, dir.File("out.mp4"), &square, dir.File("out.mkv")},
               {&square, dir.File("same.mkv"), &square, dir.File("same.mkv")}};
  for (const Case& c : cases) {
    TStarted a = StartExport(*c.first, c.first_output);
    TStarted b = StartExport(*c.second, c.second_output);
    a.thread->WaitFor();
    b.thread->WaitFor();
    for (const auto* run : {&a, &b}) {
      const TExportReport& report = run->thread->Report();
      ASSERT_TRUE(report.Success) << report.Error;
      EXPECT_EQ(report.FinalPackets, report.PacketSum);
    }
    for (const auto& [edit, output] :
         {std::pair{c.first, c.first_output}, std::pair{c.second, c.second_output}}) {
      TStreamInfo info;
      std::string error;
      ASSERT_TRUE(FirstVideoStream(output, info, error)) << error;
      EXPECT_EQ(info.Width, edit->project.project.master.width) << output;
      ExpectPlayableWithLength(output, edit->length);
    }
  }
  ExpectNoExportTempFolders(dir.Path());
}

// A link planted where an export once put its pieces ("out.ruko-cache") pointing at another
// folder: nothing there may be overwritten or deleted.
TEST(ExportRunsTest, PlantedLinkAtAnOldTempNameIsNeverFollowed) {
  TempDir dir("ruko-export runs");
  TDispatcherScope dispatcher;
  TOwnEdit edit(dir, "edit", 160, 90, "25", 2.0);
  const std::string victim = dir.File("victim/");
  ASSERT_TRUE(ForceDirectories(victim));
  const std::vector<std::string> names = {"concat.txt", "part_000_a.mkv", "part_001_a.mkv",
                                          "video.mp4",  "final.mp4",      "audio.raw"};
  std::string error;
  for (const std::string& name : names)
    ASSERT_TRUE(WriteFileAtomic(victim + name, "keep " + name, error)) << error;
  ASSERT_EQ(::symlink(victim.c_str(), dir.File("out.ruko-cache").c_str()), 0);
  const TExportRun run = RunExportThread(edit.plan.Video, edit.plan.Audio, dir.File("out.mp4"),
                                         edit.project.project.master);
  ASSERT_TRUE(run.Report.Success) << run.Report.Error;
  EXPECT_EQ(Entries(victim),
            (std::vector<std::string>{"audio.raw", "concat.txt", "final.mp4", "part_000_a.mkv",
                                      "part_001_a.mkv", "video.mp4"}));
  for (const std::string& name : names) {
    std::string text;
    ASSERT_TRUE(ReadFileText(victim + name, text, error)) << error;
    EXPECT_EQ(text, "keep " + name);
  }
  ExpectNoExportTempFolders(dir.Path());
}

// Output names as long as a file name may be (255 bytes).
TEST(ExportRunsTest, LongestOutputNamesWork) {
  TempDir dir("ruko-export runs");
  TDispatcherScope dispatcher;
  TOwnEdit edit(dir, "edit", 160, 90, "25", 2.0);
  for (size_t length : {249u, 255u}) {
    const std::string output = dir.File(std::string(length - 4, 'x') + ".mp4");
    const TExportRun run =
        RunExportThread(edit.plan.Video, edit.plan.Audio, output, edit.project.project.master);
    ASSERT_TRUE(run.Report.Success) << run.Report.Error;
    EXPECT_TRUE(FileExists(output));
  }
}

// A full disk while the first file of the run is written (the sound, or the first piece
// where the picture is cut piece by piece): the half-written file goes too.
TEST(ExportRunsTest, PieceFailingHalfWrittenLeavesNothing) {
  TempDir dir("ruko-export runs");
  TDispatcherScope dispatcher;
  TOwnEdit edit(dir, "edit", 320, 180, "25", 2.0);
  const std::string output = dir.File("out.mp4");
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const TExportRun run =
      RunExportThread(edit.plan.Video, edit.plan.Audio, output, edit.project.project.master);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(run.Report.Success);
  EXPECT_TRUE(run.Report.Error.rfind("Вырезание куска 1: ffmpeg завершился с кодом ", 0) == 0 ||
              run.Report.Error.rfind("Не удалось записать звук: ", 0) == 0)
      << run.Report.Error;
  EXPECT_FALSE(FileExists(output));
  ExpectNoExportTempFolders(dir.Path());
}

// A truncated download (its header still promises 4 s, its data holds about half), a clip
// starting past the end of its file, and one ending past it: the run fails and says which
// piece lacks how much.
TEST(ExportRunsTest, SourceShorterThanTheEditFails) {
  TempDir dir("ruko-export runs");
  TDispatcherScope dispatcher;
  TVideoSpec spec = H264Spec();
  spec.width = 160;
  spec.height = 90;
  spec.duration = 4;
  spec.movflags = "+faststart";
  std::string error;
  ASSERT_TRUE(MakeVideo(dir.File("cut.mp4"), spec, error)) << error;
  spec.duration = 2;
  ASSERT_TRUE(MakeVideo(dir.File("short.mp4"), spec, error)) << error;
  struct Case {
    std::string file;
    double src_in, duration;
    std::string message;
  } cases[] = {
      {"cut.mp4", 0.0, 4.0, "Кусок 1 (cut.mp4 с 0.000000 с): не хватает "},
      {"short.mp4", 3.0, 1.0,
       "Кусок 1 (short.mp4 с 3.000000 с): не хватает 1.000000 с — файл длится только"},
      {"short.mp4", 1.0, 3.0,
       "Кусок 1 (short.mp4 с 1.000000 с): не хватает 2.000000 с — файл длится только"},
  };
  TTestProject project(dir.File("short.ruko"));
  TMediaItem* cut = project.Add(dir.File("cut.mp4"));
  TMediaItem* item = project.Add(dir.File("short.mp4"));
  item->info.duration = 6;  // what the project remembers of an earlier, longer file
  std::filesystem::resize_file(dir.File("cut.mp4"),
                               std::filesystem::file_size(dir.File("cut.mp4")) / 2);
  for (const Case& c : cases) {
    for (auto& track : project.project.tracks) track->clips.clear();
    project.Place(c.file == "cut.mp4" ? cut : item, c.src_in, c.duration, 0);
    const TAssemblyPlan plan = project.Plan();
    const std::string output = dir.File("out.mp4");
    const TExportRun run = RunExportThread(plan.Video, plan.Audio, output, project.project.master);
    EXPECT_FALSE(run.Report.Success) << c.file << " " << c.src_in;
    EXPECT_EQ(run.Report.Error.rfind(c.message, 0), 0u) << run.Report.Error;
    EXPECT_FALSE(FileExists(output)) << c.src_in;
  }
  ExpectNoExportTempFolders(dir.Path());
}

// A FIFO where a source should be: refused at once instead of waiting for a writer for ever.
TEST(ExportRunsTest, FifoAsSourceIsRefusedAtOnce) {
  TempDir dir("ruko-export runs");
  TDispatcherScope dispatcher;
  TOwnEdit edit(dir, "edit", 160, 90, "25", 2.0);
  const std::string source = dir.File("edit.mp4");
  ASSERT_TRUE(DeleteFileIfExists(source));
  ASSERT_EQ(::mkfifo(source.c_str(), 0600), 0);
  const auto start = std::chrono::steady_clock::now();
  const TExportRun run = RunExportThread(edit.plan.Video, edit.plan.Audio, dir.File("out.mp4"),
                                         edit.project.project.master);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(run.Report.Error, "Источник — это не обычный файл: " + source);
  ExpectNoExportTempFolders(dir.Path());
}
