// ruko-cli remux: the same stream-copy run as the editor's remux window, for scripts.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "platform/uPaths.h"
#include "support/MediaFixtures.h"
#include "support/RunTool.h"
#include "support/TempDir.h"

TEST(CliRemux, ExitCodesFollowTheOutcome) {
  TempDir dir("ruko-cli-remux");
  TVideoSpec spec = H264Spec();
  spec.width = 160;
  spec.height = 90;
  spec.duration = 1;
  std::string source = dir.File("клип.mkv"), error;
  ASSERT_TRUE(MakeVideo(source, spec, error)) << error;

  TToolRun ok = RunTool(RUKO_CLI_PATH, {"remux", source, dir.File("клип.mp4")});
  EXPECT_EQ(ok.ExitCode, 0) << ok.Err;
  EXPECT_TRUE(FileExists(dir.File("клип.mp4")));
  EXPECT_EQ(ok.Out, dir.File("клип.mp4") + "\n");
  // Standard error is not a terminal here: no progress line.
  EXPECT_EQ(ok.Err, "");

  TToolRun missing = RunTool(RUKO_CLI_PATH, {"remux", dir.File("нет.mkv"), dir.File("x.mp4")});
  EXPECT_EQ(missing.ExitCode, 1);
  EXPECT_EQ(missing.Err, "нет файла: Файл не найден\n");

  TToolRun same = RunTool(RUKO_CLI_PATH, {"remux", source, dir.Path() + "./клип.mkv"});
  EXPECT_EQ(same.ExitCode, 1);
  EXPECT_NE(same.Err.find("сам исходный файл"), std::string::npos) << same.Err;

  TToolRun usage = RunTool(RUKO_CLI_PATH, {"remux", source});
  EXPECT_EQ(usage.ExitCode, 1);
}

// A target name as long as a name may be (its hidden part file would not be): the remux
// finishes under that name and leaves nothing else in the folder.
TEST(CliRemux, TargetsWithTheLongestNamesWork) {
  TempDir dir("ruko-cli-remux");
  TVideoSpec spec = H264Spec();
  spec.width = 160;
  spec.height = 90;
  spec.duration = 1;
  std::string source = dir.File("a.mkv"), error;
  ASSERT_TRUE(MakeVideo(source, spec, error)) << error;
  std::string cyrillic;
  for (int i = 0; i < 120; ++i) cyrillic += "ё";
  for (const std::string& stem : {std::string(240, 'x'), cyrillic}) {
    const std::string target = dir.File(stem + ".mp4");
    TToolRun run = RunTool(RUKO_CLI_PATH, {"remux", source, target});
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out, target + "\n");
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(dir.Path()))
      names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.mkv", stem + ".mp4"}));
    DeleteFileIfExists(target);
  }
}

// An earlier file at the target is replaced with its permissions kept; a FIFO or a device
// there is refused and left as it is.
TEST(CliRemux, TargetsKeepTheirModeAndSpecialFilesAreRefused) {
  TempDir dir("ruko-cli-remux");
  TVideoSpec spec = H264Spec();
  spec.width = 160;
  spec.height = 90;
  spec.duration = 1;
  std::string source = dir.File("a.mkv"), error;
  ASSERT_TRUE(MakeVideo(source, spec, error)) << error;
  const std::string target = dir.File("b.mp4");
  for (mode_t mode : {0600, 0640, 0751}) {
    ASSERT_TRUE(WriteFileAtomic(target, "earlier", error)) << error;
    ASSERT_EQ(::chmod(target.c_str(), mode), 0);
    TToolRun run = RunTool(RUKO_CLI_PATH, {"remux", source, target});
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode);
    EXPECT_GT(info.st_size, 1000);
  }
  ASSERT_TRUE(DeleteFileIfExists(target));
  ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
  TToolRun run = RunTool(RUKO_CLI_PATH, {"remux", source, target});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Err, "ошибка: Нельзя перепаковать сюда: это не обычный файл: " + target + "\n");
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(dir.Path()))
    names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.mkv", "b.mp4"}));
}

// With standard error on a terminal the progress line is shown there.
TEST(CliRemux, ProgressGoesToATerminal) {
  TempDir dir("ruko-cli-remux");
  TVideoSpec spec = H264Spec();
  spec.duration = 1;
  std::string source = dir.File("a.mkv"), target = dir.File("a.mp4"), error;
  ASSERT_TRUE(MakeVideo(source, spec, error)) << error;
  int terminal = -1;
  pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    const char* argv[] = {RUKO_CLI_PATH, "remux", source.c_str(), target.c_str(), nullptr};
    ::execv(RUKO_CLI_PATH, const_cast<char* const*>(argv));
    ::_exit(127);
  }
  std::string seen;
  char buffer[4096];
  for (;;) {
    ssize_t got = ::read(terminal, buffer, sizeof(buffer));
    if (got <= 0) break;  // EIO once the child has gone
    seen.append(buffer, static_cast<size_t>(got));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(terminal);
  EXPECT_EQ(WEXITSTATUS(status), 0) << seen;
  EXPECT_NE(seen.find("Перепаковка: 100%"), std::string::npos) << seen;
}
