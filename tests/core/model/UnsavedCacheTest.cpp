// The cache folders of unsaved projects: one per project, carried into the project's own cache
// when it is saved, and removed when their editor no longer runs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "model/uProject.h"
#include "model/uUnsavedCache.h"
#include "platform/uPaths.h"
#include "support/MediaInfos.h"
#include "support/TempDir.h"

namespace {

class UnsavedCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ForceDirectories(home.File("prog"));
    SetProgramFolderOverride(home.File("prog/"));
  }
  void TearDown() override { SetProgramFolderOverride(""); }

  static void Write(const std::string& path, const std::string& text) {
    ForceDirectories(ExtractFileDir(path));
    std::ofstream(path) << text;
  }
  static std::string Read(const std::string& path) {
    std::string text, error;
    return ReadFileText(path, text, error) ? text : "<" + error + ">";
  }

  TempDir home{"ruko-unsaved"};
};

TEST_F(UnsavedCacheTest, EveryNewProjectHasAFolderOfItsOwn) {
  TProject first, second;
  first.InitNew();
  second.InitNew();
  EXPECT_NE(first.CacheDir(), second.CacheDir());
  EXPECT_EQ(ExtractFilePath(ExcludeTrailingDelimiter(first.CacheDir())), UnsavedCacheRoot());
  EXPECT_EQ(UnsavedCacheRoot(), home.File("prog/unsaved.ruko-cache/"));
  // Undo keeps the folder: the inserts made before a step back are still this project's.
  const std::string folder = first.CacheDir();
  first.PushUndo();
  first.SetMaster(VideoInfo());
  ASSERT_TRUE(first.Undo());
  EXPECT_EQ(first.CacheDir(), folder);
  // A saved project's cache lies beside it.
  first.FileName = home.File("films/trip.ruko");
  EXPECT_EQ(first.CacheDir(), home.File("films/trip.ruko-cache/"));
}

TEST_F(UnsavedCacheTest, SavingCarriesTheFolderIntoTheProjectsCache) {
  TProject project;
  project.InitNew();
  const std::string unsaved = project.CacheDir();
  Write(unsaved + "gen/black_x_15000.mkv", "black");
  Write(unsaved + "norm/a.mkv", "our normalised a");
  Write(unsaved + "norm/b.mkv", "our normalised b");
  TMediaItem* a = project.AddMedia(home.File("a.mp4"), VideoInfo());
  TMediaItem* b = project.AddMedia(home.File("b.mp4"), VideoInfo());
  a->SetNormalizedPath(unsaved + "norm/a.mkv");
  b->SetNormalizedPath(unsaved + "norm/b.mkv");
  // The project's cache has a normalised copy of that name already (another file's).
  Write(home.File("trip.ruko-cache/norm/b.mkv"), "theirs");
  std::string error;
  ASSERT_TRUE(project.SaveToFile(home.File("trip.ruko"), error)) << error;

  EXPECT_TRUE(AdoptUnsavedCache(project, unsaved));
  EXPECT_TRUE(project.Modified);
  const std::string cache = home.File("trip.ruko-cache/");
  EXPECT_EQ(Read(cache + "gen/black_x_15000.mkv"), "black");
  EXPECT_EQ(a->normalized_path, cache + "norm/a.mkv");
  EXPECT_EQ(Read(a->normalized_path), "our normalised a");
  EXPECT_EQ(b->normalized_path, cache + "norm/b-1.mkv");
  EXPECT_EQ(Read(b->normalized_path), "our normalised b");
  EXPECT_EQ(Read(cache + "norm/b.mkv"), "theirs");
  EXPECT_FALSE(DirectoryExists(unsaved));
  // Nothing left to carry the second time.
  EXPECT_FALSE(AdoptUnsavedCache(project, unsaved));
}

TEST_F(UnsavedCacheTest, OnlyFoldersOfEndedProcessesAreRemoved) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);  // its id names no process now
  const std::string root = UnsavedCacheRoot();
  const std::string dead = root + std::to_string(child) + "-1/";
  const std::string own = root + std::to_string(::getpid()) + "-7/";
  const std::string parent = root + std::to_string(::getppid()) + "-1/";
  const std::string other = root + "keep-me/";
  for (const std::string& folder : {dead, own, parent, other}) Write(folder + "gen/x.mkv", "x");

  RemoveStaleUnsavedCaches();
  EXPECT_FALSE(DirectoryExists(dead));
  EXPECT_TRUE(DirectoryExists(own));
  EXPECT_TRUE(DirectoryExists(parent));
  EXPECT_TRUE(DirectoryExists(other));

  RemoveUnsavedCache(own);
  EXPECT_FALSE(DirectoryExists(own));
  RemoveUnsavedCache(other);  // not an unsaved project's folder: left alone
  EXPECT_TRUE(DirectoryExists(other));
  RemoveUnsavedCache(home.File("prog/"));
  EXPECT_TRUE(DirectoryExists(home.File("prog/")));
}

}  // namespace
