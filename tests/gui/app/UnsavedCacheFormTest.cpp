// The cache folders of unsaved projects in the window: each new project has its own, it goes
// when the project is replaced, saved elsewhere (what it holds moves along) or the window
// closes, and the folders an editor that crashed left behind go at the next start.
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "MainFormFixture.h"
#include "model/uProject.h"
#include "model/uUnsavedCache.h"

namespace {

void Write(const std::string& path) {
  ForceDirectories(ExtractFileDir(path));
  std::ofstream(path) << "x";
}

TEST_F(MainFormTest, UnsavedCacheFoldersNeverPileUp) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);
  const std::string crashed = UnsavedCacheRoot() + std::to_string(child) + "-1/";
  Write(crashed + "gen/black_x_15000.mkv");

  TMainForm& f = Start();
  EXPECT_FALSE(DirectoryExists(crashed));
  const std::string first = f.Project()->CacheDir();
  Write(first + "gen/black_a_15000.mkv");

  f.NewProjectCommand();
  EXPECT_FALSE(DirectoryExists(first));
  const std::string second = f.Project()->CacheDir();
  EXPECT_NE(second, first);
  Write(second + "gen/black_b_15000.mkv");

  // Saved elsewhere: what the unsaved project made moves into the project's own cache.
  chosen_files = {QString::fromStdString(home->File("фильм.ruko"))};
  ASSERT_TRUE(f.SaveProjectAs());
  EXPECT_FALSE(DirectoryExists(second));
  EXPECT_TRUE(FileExists(home->File("фильм.ruko-cache/gen/black_b_15000.mkv")));

  f.NewProjectCommand();
  const std::string third = f.Project()->CacheDir();
  Write(third + "gen/black_c_15000.mkv");
  Stop();
  EXPECT_FALSE(DirectoryExists(third));
  EXPECT_TRUE(FileExists(home->File("фильм.ruko-cache/gen/black_b_15000.mkv")));
}

}  // namespace
