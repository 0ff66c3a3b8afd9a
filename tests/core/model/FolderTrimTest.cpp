// Keeping a cache folder within its size: nothing goes while it holds no more than its upper
// bound; past it, the files used least recently go until it holds no more than its lower bound.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/uFolderTrim.h"
#include "platform/uPaths.h"
#include "support/TempDir.h"

namespace {

struct TFileSpec {
  const char* Name;
  int Size;
  int Age;  // seconds before a fixed moment: larger is older
};

// Writes the files with their sizes and modification times.
void MakeFiles(const TempDir& dir, const std::vector<TFileSpec>& files) {
  for (const TFileSpec& file : files) {
    std::string error;
    ASSERT_TRUE(WriteFileAtomic(dir.File(file.Name), std::string(file.Size, 'x'), error)) << error;
    const timespec when[2] = {{1700000000 - file.Age, 0}, {1700000000 - file.Age, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.File(file.Name).c_str(), when, 0), 0);
  }
}

std::vector<std::string> Left(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct TTrimCase {
  const char* Name;
  std::vector<TFileSpec> Files;
  int64_t High;
  int64_t Low;
  std::vector<std::string> Kept;
  int64_t After;
};

class FolderTrimTest : public ::testing::TestWithParam<TTrimCase> {};

TEST_P(FolderTrimTest, TheLeastRecentlyUsedGoFirst) {
  const TTrimCase& c = GetParam();
  TempDir dir("ruko-trim");
  MakeFiles(dir, c.Files);
  int64_t before = 0;
  for (const TFileSpec& file : c.Files) before += file.Size;
  const TFolderTrim trim = TrimFolderToSize(dir.Path(), c.High, c.Low);
  EXPECT_EQ(trim.BytesBefore, before);
  EXPECT_EQ(trim.BytesAfter, c.After);
  EXPECT_EQ(trim.Removed, static_cast<int>(c.Files.size() - c.Kept.size()));
  EXPECT_EQ(Left(dir), c.Kept);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FolderTrimTest,
    ::testing::Values(
        // At the upper bound exactly: nothing goes, though it is above the lower one.
        TTrimCase{"AtTheBound", {{"a", 400, 3}, {"b", 600, 1}}, 1000, 500, {"a", "b"}, 1000},
        // Past it: the oldest go, whatever their names and sizes, down to the lower bound.
        TTrimCase{"PastTheBound",
                  {{"a", 300, 1}, {"b", 300, 5}, {"c", 300, 2}, {"d", 300, 9}},
                  1000,
                  600,
                  {"a", "c"},
                  600},
        // A big old file going is enough; the small newer ones stay.
        TTrimCase{"OneBigOld",
                  {{"big", 900, 9}, {"x", 100, 1}, {"y", 100, 2}},
                  1000,
                  500,
                  {"x", "y"},
                  200},
        // Equal times: the name decides.
        TTrimCase{"EqualTimes",
                  {{"b", 400, 4}, {"a", 400, 4}, {"c", 400, 4}},
                  1000,
                  800,
                  {"b", "c"},
                  800},
        // Everything old enough goes when even the newest alone is above the lower bound.
        TTrimCase{"AllGo", {{"a", 700, 2}, {"b", 700, 1}}, 1000, 500, {}, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(FolderTrimEdgeTest, AMissingFolderHoldsNothingAndSubfoldersAreLeftAlone) {
  const TFolderTrim missing = TrimFolderToSize("/nonexistent/ruko-trim/", 0, 0);
  EXPECT_EQ(missing.BytesBefore, 0);
  EXPECT_EQ(missing.Removed, 0);

  TempDir dir("ruko-trim");
  MakeFiles(dir, {{"old", 800, 9}, {"new", 800, 1}});
  ASSERT_TRUE(ForceDirectories(dir.File("sub")));
  MakeFiles(dir, {{"sub/inner", 5000, 20}});
  const TFolderTrim trim = TrimFolderToSize(dir.Path(), 1000, 900);
  EXPECT_EQ(trim.BytesBefore, 1600);
  EXPECT_EQ(trim.BytesAfter, 800);
  EXPECT_EQ(Left(dir), (std::vector<std::string>{"new", "sub"}));
  EXPECT_TRUE(FileExists(dir.File("sub/inner")));
}

}  // namespace
