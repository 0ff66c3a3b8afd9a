// ruko-cli resave onto awkward targets: special files are refused and stay as they are, the
// earlier file's permissions survive, a file-size limit gives the ordinary message instead of
// killing the program, and nothing but the result is ever left in the folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "media/uMediaProbe.h"
#include "model/uProject.h"
#include "platform/uPaths.h"
#include "support/MediaFixtures.h"
#include "support/RunTool.h"
#include "support/TempDir.h"

namespace {

std::string SmallProject(const TempDir& dir) {
  TProject project;
  project.InitNew();
  TMediaInfo info;
  info.valid = true;
  info.duration = 10;
  TMediaItem* item = project.AddMedia("/media/a.mp4", info);
  for (int i = 0; i < 300; ++i) project.AddClip(project.tracks[0].get(), item, 0, 1, i);
  std::string error;
  EXPECT_TRUE(project.SaveToFile(dir.File("p.ruko"), error)) << error;
  return dir.File("p.ruko");
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(CliResave, SpecialFilesAreRefusedAndLeftAsTheyAre) {
  TempDir dir("ruko-cli resave");
  const std::string project = SmallProject(dir);
  const std::string fifo = dir.File("fifo.ruko");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::vector<std::string> targets = {fifo};
  // A node of the null device made here (never the machine's own /dev entries); needs root.
  const std::string device = dir.File("null.ruko");
  if (::mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) targets.push_back(device);
  for (const std::string& target : targets) {
    struct stat before {};
    ASSERT_EQ(::stat(target.c_str(), &before), 0);
    const TToolRun run = RunTool(RUKO_CLI_PATH, {"resave", project, target});
    EXPECT_EQ(run.ExitCode, 1) << run.Output;
    EXPECT_EQ(run.Err, "Не удалось сохранить проект: это не обычный файл: " + target + "\n");
    struct stat after {};
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode) << target;
    EXPECT_EQ(after.st_rdev, before.st_rdev) << target;
  }
  std::vector<std::string> expected = {"fifo.ruko", "p.ruko"};
  if (targets.size() > 1) expected.insert(expected.end() - 1, "null.ruko");
  EXPECT_EQ(Entries(dir.Path()), expected);
}

// The copy never goes onto a source of the project, by any spelling; onto itself it may.
TEST(CliResave, ASourceOfTheProjectIsNeverOverwritten) {
  TempDir dir("ruko-cli resave");
  const std::string source = dir.File("клип.mp4");
  std::ofstream(source) << "picture and sound";
  const std::string normalized = dir.File("клип.norm.mkv");
  std::ofstream(normalized) << "normalised copy";
  TProject project;
  project.InitNew();
  TMediaInfo info;
  info.valid = true;
  info.duration = 10;
  TMediaItem* item = project.AddMedia(source, info);
  item->normalized_path = normalized;
  project.AddClip(project.tracks[0].get(), item, 0, 1, 0);
  std::string error;
  ASSERT_TRUE(project.SaveToFile(dir.File("p.ruko"), error)) << error;
  ASSERT_EQ(::symlink(source.c_str(), dir.File("ссылка.mp4").c_str()), 0);
  struct TCase {
    std::string target, source;
  } cases[] = {{source, source},
               {dir.Path() + "./клип.mp4", source},
               {dir.File("ссылка.mp4"), source},
               {normalized, normalized}};
  for (const TCase& c : cases) {
    const TToolRun run = RunTool(RUKO_CLI_PATH, {"resave", dir.File("p.ruko"), c.target});
    EXPECT_EQ(run.ExitCode, 1) << run.Output;
    EXPECT_EQ(run.Err, "Нельзя записать проект в исходный файл монтажа: " + c.source + "\n");
  }
  std::string text;
  ASSERT_TRUE(ReadFileText(source, text, error));
  EXPECT_EQ(text, "picture and sound");
  ASSERT_TRUE(ReadFileText(normalized, text, error));
  EXPECT_EQ(text, "normalised copy");
  const TToolRun itself =
      RunTool(RUKO_CLI_PATH, {"resave", dir.File("p.ruko"), dir.File("p.ruko")});
  EXPECT_EQ(itself.ExitCode, 0) << itself.Output;
}

TEST(CliResave, ReplacementKeepsTheEarlierFilesPermissions) {
  TempDir dir("ruko-cli resave");
  const std::string project = SmallProject(dir);
  for (mode_t mode : {0600, 0640, 0664}) {
    const std::string target = dir.File("copy.ruko");
    std::ofstream(target) << "earlier";
    ASSERT_EQ(::chmod(target.c_str(), mode), 0);
    const TToolRun run = RunTool(RUKO_CLI_PATH, {"resave", project, target});
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_GT(st.st_size, 1000);
  }
}

// Under a file-size limit the write fails with the disk-full message; the program is not
// killed by SIGXFSZ, and no temporary file stays.
TEST(CliResave, FileSizeLimitGivesTheOrdinaryMessage) {
  TempDir dir("ruko-cli resave");
  const std::string project = SmallProject(dir);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // As from a shell: the limit set and SIGXFSZ at its default (this process writes nothing
  // meanwhile).
  auto previous = ::signal(SIGXFSZ, SIG_DFL);
  rlimit small = saved;
  small.rlim_cur = 4096;  // the project is some 100 KB
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const TToolRun run = RunTool(RUKO_CLI_PATH, {"resave", project, dir.File("big.ruko")});
  setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous);
  EXPECT_EQ(run.ExitCode, 1) << run.Output;
  EXPECT_EQ(run.Err, "Не удалось сохранить проект: File too large\n");
  EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"p.ruko"}));
}

// Killed in the middle of writing (here by the file-size signal, whose default is to end the
// process at once): no hidden temporary file of the project's size stays behind.
TEST(CliResave, SaveKilledWhileWritingLeavesNothing) {
  TempDir dir("ruko-cli resave");
  const std::string project = SmallProject(dir);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_DFL);
    rlimit small{};
    getrlimit(RLIMIT_FSIZE, &small);
    small.rlim_cur = 8192;
    setrlimit(RLIMIT_FSIZE, &small);
    TProject p;
    std::string error;
    if (p.LoadFromFile(project, error) && !p.SaveToFile(dir.File("killed.ruko"), error)) ::_exit(1);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
  EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"p.ruko"}));
}

// A project an older version wrote with a variable-rate file's time base (90000/1) as its rate
// is written anew with the rate its file has.
TEST(CliResave, AnOlderVariableRateProjectGetsItsFilesRate) {
  TempDir dir("ruko-cli resave vfr");
  std::string error;
  const std::string video = dir.File("vfr.mp4");
  ASSERT_TRUE(RunFixtureFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=160x90:r=25:d=2", "-vf",
                                "settb=1/90000,setpts='(floor(N/2)*0.08+mod(N\\,2)*0.03)/TB'",
                                "-fps_mode", "passthrough", "-c:v", "libx264", video},
                               error))
      << error;
  TMediaInfo info;
  ASSERT_TRUE(ProbeMedia(video, info, error)) << error;
  info.fps_num = 90000;
  info.fps_den = 1;
  TProject old;
  old.InitNew();
  old.AddMedia(video, info);
  old.master = info;
  old.master.duration = 0;
  ASSERT_TRUE(WriteFileAtomic(dir.File("old.ruko"), old.ToJson(), error)) << error;
  const TToolRun run =
      RunTool(RUKO_CLI_PATH, {"resave", dir.File("old.ruko"), dir.File("new.ruko")});
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  TProject resaved;
  ASSERT_TRUE(resaved.LoadFromFile(dir.File("new.ruko"), error)) << error;
  EXPECT_EQ(resaved.master.fps_num, 25);
  EXPECT_EQ(resaved.master.fps_den, 1);
  EXPECT_EQ(resaved.pool[0]->info.fps_num, 25);
}
