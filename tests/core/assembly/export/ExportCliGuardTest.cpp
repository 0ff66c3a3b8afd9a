// ruko-cli assemble refusing what would lose data or hang, and stopping cleanly: an output
// that is a source, the project or inside the cache folder; a report onto any of these or the
// output; special files; a FIFO source;
// questions before any insert is made; SIGTERM and SIGHUP like Ctrl+C; a killed CLI takes its
// ffmpeg along; a hostile master is refused at load.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "ExportKit.h"
#include "platform/uPaths.h"
#include "support/RunTool.h"

namespace {

bool Printed(const TToolRun& run, const std::string& text) {
  return run.Out.find(text) != std::string::npos;
}

// Processes whose command line mentions text (our ffmpeg children name files in our folder).
int ProcessesMentioning(const std::string& text) {
  int count = 0;
  DIR* proc = ::opendir("/proc");
  if (!proc) return 0;
  while (dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::ifstream in(std::string("/proc/") + entry->d_name + "/cmdline", std::ios::binary);
    std::string line((std::istreambuf_iterator<char>(in)), {});
    if (line.find(text) != std::string::npos && line.find("ffmpeg") != std::string::npos) ++count;
  }
  ::closedir(proc);
  return count;
}

class ExportCliGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    source = dir.File("клип.mp4");
    TVideoSpec spec = H264Spec();
    spec.width = 160;
    spec.height = 90;
    spec.duration = 6;
    ASSERT_TRUE(MakeVideo(source, spec, error)) << error;
    ASSERT_TRUE(ReadFileText(source, source_bytes, error)) << error;
  }

  TToolRun Assemble(const std::string& output, const TArgs& extra = {"--yes"}) {
    TArgs args = {"assemble", project_path, output};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunTool(RUKO_CLI_PATH, args);
  }

  void ExpectSourceIntact() {
    std::string bytes, error;
    ASSERT_TRUE(ReadFileText(source, bytes, error)) << error;
    EXPECT_TRUE(bytes == source_bytes) << "the source was changed";
  }

  TempDir dir{"ruko-export guard"};
  std::string source, source_bytes;
  std::string project_path = dir.File("монтаж.ruko");
};

}  // namespace

TEST_F(ExportCliGuardTest, OutputThatIsASourceTheProjectOrInTheCacheIsRefused) {
  TTestProject project(project_path);
  project.Place(project.Add(source), 0, 2, 0);
  project.Save();
  ASSERT_TRUE(ForceDirectories(dir.File("sub")));
  ASSERT_EQ(::symlink(source.c_str(), dir.File("ссылка.mp4").c_str()), 0);
  ASSERT_EQ(::link(source.c_str(), dir.File("жёсткая.mp4").c_str()), 0);
  ASSERT_TRUE(ForceDirectories(dir.File("монтаж.ruko-cache/gen")));
  const std::string as_source = "Нельзя собирать ролик в исходный файл монтажа: " + source;
  const std::string cache = "Нельзя собирать ролик в папку кэша проекта: ";
  struct Case {
    std::string output;
    std::string message;
  } cases[] = {
      {source, as_source},
      {dir.File("./клип.mp4"), as_source},
      {dir.Path() + "/клип.mp4", as_source},
      {dir.File("sub/../клип.mp4"), as_source},
      {dir.File("ссылка.mp4"), as_source},
      {dir.File("жёсткая.mp4"), as_source},
      {project_path, "Нельзя собирать ролик в файл проекта: " + project_path},
      {dir.File("монтаж.ruko-cache/ролик.mp4"), cache},
      {dir.File("монтаж.ruko-cache/gen/../x.mp4"), cache},
  };
  for (const Case& c : cases) {
    const TToolRun run = Assemble(c.output);
    EXPECT_EQ(run.ExitCode, 1) << c.output << "\n" << run.Output;
    EXPECT_EQ(run.Out.rfind(c.message, 0), 0u) << c.output << "\n" << run.Out;
    ExpectSourceIntact();
  }
  // A name of its own is fine.
  const TToolRun run = Assemble(dir.File("sub/ролик.mp4"));
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
}

// The JSON report goes to a file of its own: never onto a source, the project or the output,
// however it is spelled; refused before anything is made, nothing overwritten.
TEST_F(ExportCliGuardTest, ReportOntoAProtectedFileIsRefused) {
  TTestProject project(project_path);
  project.Place(project.Add(source), 0, 2, 0);
  project.Save();
  std::string project_bytes, error;
  ASSERT_TRUE(ReadFileText(project_path, project_bytes, error)) << error;
  ASSERT_EQ(::symlink(source.c_str(), dir.File("ссылка.mp4").c_str()), 0);
  ASSERT_EQ(::link(project_path.c_str(), dir.File("жёсткая.ruko").c_str()), 0);
  ASSERT_TRUE(ForceDirectories(dir.File("sub")));
  const std::string output = dir.File("ролик.mp4");
  const std::string as_source = "Нельзя записать отчёт в исходный файл монтажа: " + source;
  const std::string as_project = "Нельзя записать отчёт в файл проекта: " + project_path;
  const std::string as_output = "Нельзя записать отчёт в файл ролика: " + output;
  struct Case {
    std::string report, message;
  } cases[] = {
      {source, as_source},
      {dir.File("sub/../клип.mp4"), as_source},
      {dir.File("ссылка.mp4"), as_source},
      {project_path, as_project},
      {dir.File("жёсткая.ruko"), as_project},
      {output, as_output},
      {dir.File("./sub/../ролик.mp4"), as_output},
  };
  for (const Case& c : cases) {
    const TToolRun run = Assemble(output, {"--yes", "--report-json", c.report});
    EXPECT_EQ(run.ExitCode, 1) << c.report << "\n" << run.Output;
    EXPECT_EQ(run.Out, c.message + "\n") << c.report;
    ExpectSourceIntact();
    std::string bytes;
    ASSERT_TRUE(ReadFileText(project_path, bytes, error)) << error;
    EXPECT_TRUE(bytes == project_bytes) << "the project was changed by " << c.report;
    EXPECT_FALSE(FileExists(output)) << c.report;
  }
  // An earlier result at the output's name is the output all the same.
  std::ofstream(output) << "earlier";
  const TToolRun onto_earlier = Assemble(output, {"--yes", "--report-json", output});
  EXPECT_EQ(onto_earlier.ExitCode, 1) << onto_earlier.Output;
  EXPECT_EQ(onto_earlier.Out, as_output + "\n");
  std::string earlier;
  ASSERT_TRUE(ReadFileText(output, earlier, error)) << error;
  EXPECT_EQ(earlier, "earlier");
  // A name of its own is written.
  const TToolRun run = Assemble(output, {"--yes", "--report-json", dir.File("sub/отчёт.json")});
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  EXPECT_TRUE(FileExists(dir.File("sub/отчёт.json")));
}

TEST_F(ExportCliGuardTest, SpecialOutputAndFifoSourceAreRefusedAtOnce) {
  TTestProject project(project_path);
  project.Place(project.Add(source), 0, 2, 0);
  project.Save();
  const std::string fifo_output = dir.File("выход.mp4");
  ASSERT_EQ(::mkfifo(fifo_output.c_str(), 0600), 0);
  TToolRun run = Assemble(fifo_output);
  EXPECT_EQ(run.ExitCode, 1) << run.Output;
  EXPECT_EQ(run.Out, "Нельзя собирать ролик сюда: это не обычный файл: " + fifo_output + "\n");
  struct stat st {};
  ASSERT_EQ(::stat(fifo_output.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  // The source itself becomes a FIFO: nobody will ever write into it.
  ASSERT_TRUE(DeleteFileIfExists(source));
  ASSERT_EQ(::mkfifo(source.c_str(), 0600), 0);
  run = Assemble(dir.File("ролик.mp4"));
  EXPECT_EQ(run.ExitCode, 1) << run.Output;
  EXPECT_EQ(run.Out, "Источник — это не обычный файл: " + source + "\n");
  run = RunTool(RUKO_CLI_PATH, {"keyframes", source});
  EXPECT_EQ(run.ExitCode, 1) << run.Output;
  EXPECT_EQ(run.Err, "Источник — это не обычный файл: " + source + "\n");
}

// Without --yes nothing may be generated before the questions are answered.
TEST_F(ExportCliGuardTest, QuestionsComeBeforeAnyInsertIsMade) {
  std::string error;
  const std::string other = dir.File("other.mp4");
  TVideoSpec spec = H264Spec();
  spec.width = 128;
  spec.height = 96;
  spec.rate = "30";
  spec.duration = 2;
  ASSERT_TRUE(MakeVideo(other, spec, error)) << error;
  TTestProject project(project_path);
  project.Place(project.Add(source), 0, 1, 0);
  project.Place(project.Add(other), 0, 1.5, 2);  // re-encoded, after a gap of 1 s (an insert)
  project.Save();
  const TToolRun run = Assemble(dir.File("ролик.mp4"), {});
  EXPECT_EQ(run.ExitCode, 2) << run.Output;
  EXPECT_TRUE(Printed(run, "Часть ролика придётся пересобрать")) << run.Out;
  EXPECT_FALSE(Printed(run, "вставк")) << run.Out;
  EXPECT_FALSE(DirectoryExists(dir.File("монтаж.ruko-cache/gen")));
}

TEST_F(ExportCliGuardTest, HostileMasterIsRefusedBeforeAnythingIsWritten) {
  TTestProject project(project_path);
  project.Place(project.Add(source), 0, 2, 0);
  project.project.master.sample_rate = 2147483647;
  // A damaged or hostile file: the editor itself refuses to save such a project.
  std::string error;
  ASSERT_TRUE(WriteFileAtomic(project_path, project.project.ToJson(), error)) << error;
  const TToolRun run = Assemble(dir.File("ролик.mp4"));
  EXPECT_EQ(run.ExitCode, 1) << run.Output;
  EXPECT_EQ(run.Err,
            "Не удалось прочитать проект: частота дискретизации проекта 2147483647 Гц вне "
            "разумных пределов (1000–384000 Гц)\n");
  EXPECT_FALSE(FileExists(dir.File("ролик.mp4")));
}

class ExportCliSignalTest : public ExportCliGuardTest,
                            public ::testing::WithParamInterface<std::pair<const char*, int>> {};

// A closed terminal (SIGHUP), timeout(1) or a service manager (SIGTERM) stop the run as Ctrl+C
// does: cancelled, children gone, nothing left, exit 128 + the signal.
TEST_P(ExportCliSignalTest, StopSignalCancelsCleanly) {
  TTestProject project(project_path);
  project.Place(project.Add(source), 0, 5.9, 0);
  project.Save();
  const std::string output = dir.File("ролик.mp4");
  const TToolRun run = RunTool(
      "/usr/bin/timeout", {"-s", GetParam().first, "--preserve-status", "1.5", RUKO_CLI_PATH,
                           "assemble", project_path, output, "--reencode", "1920x1080:16000:h264"});
  EXPECT_EQ(run.ExitCode, GetParam().second) << run.Output;
  EXPECT_TRUE(Printed(run, "Сборка отменена.\n")) << run.Out;
  EXPECT_FALSE(FileExists(output));
  EXPECT_EQ(ProcessesMentioning(dir.Path()), 0);
  ExpectNoExportTempFolders(dir.Path());
}

INSTANTIATE_TEST_SUITE_P(Signals, ExportCliSignalTest,
                         ::testing::Values(std::pair{"INT", 130}, std::pair{"TERM", 143},
                                           std::pair{"HUP", 129}),
                         [](const auto& info) { return std::string(info.param.first); });

// SIGKILL gives the CLI no chance to clean up; its ffmpeg must still not run on.
TEST_F(ExportCliGuardTest, KilledCliTakesItsFfmpegAlong) {
  TTestProject project(project_path);
  project.Place(project.Add(source), 0, 5.9, 0);
  project.Save();
  const TToolRun run =
      RunTool("/usr/bin/timeout", {"-s", "KILL", "1.5", RUKO_CLI_PATH, "assemble", project_path,
                                   dir.File("ролик.mp4"), "--reencode", "1920x1080:16000:h264"});
  EXPECT_EQ(run.ExitCode, 137) << run.Output;
  int left = ProcessesMentioning(dir.Path());
  for (int i = 0; i < 100 && left > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    left = ProcessesMentioning(dir.Path());
  }
  EXPECT_EQ(left, 0) << "ffmpeg runs on after its CLI was killed";
}

// Two ruko-cli runs of one project at once, into "ролик.mp4" and "ролик.mkv": both make the
// same missing insert, both assemble, each gives the whole edit.
TEST_F(ExportCliGuardTest, TwoCliRunsAtOnceBothGiveTheWholeEdit) {
  TTestProject project(project_path);
  TMediaItem* item = project.Add(source);
  project.Place(item, 0, 1, 0);
  project.Place(item, 3, 1.5, 1.5);  // a gap of 0.5 s: both runs need the black insert
  project.Save();
  const std::string outputs[] = {dir.File("ролик.mp4"), dir.File("ролик.mkv")};
  TToolRun runs[2];
  std::thread first([&] { runs[0] = Assemble(outputs[0]); });
  std::thread second([&] { runs[1] = Assemble(outputs[1]); });
  first.join();
  second.join();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(runs[i].ExitCode, 0) << runs[i].Output;
    EXPECT_TRUE(Printed(runs[i], "СВЕРКА ПРОЙДЕНА")) << runs[i].Out;
    ExpectPlayableWithLength(outputs[i], 3.0);
  }
  ExpectNoExportTempFolders(dir.Path());
}
