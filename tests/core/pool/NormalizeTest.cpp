// Normalised copies: one per source path, the command for the master parameters, and
// publishing only a finished part file.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/uAppTypes.h"
#include "platform/uPaths.h"
#include "pool/uNormalize.h"
#include "support/InfoFixtures.h"
#include "support/TempDir.h"

namespace {

TMediaInfo Master() { return H264Info(1920, 1080); }

bool Has(const TArgs& args, const std::string& a, const std::string& b) {
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == a && args[i + 1] == b) return true;
  return false;
}

}  // namespace

TEST(NormalizedCopyPath, SameNameInTwoFoldersGivesTwoCopies) {
  std::string a = NormalizedCopyPath("/p/x.ruko-cache/", "/films/day1/clip.mp4");
  std::string b = NormalizedCopyPath("/p/x.ruko-cache/", "/films/day2/clip.mp4");
  EXPECT_NE(a, b);
  EXPECT_EQ(a, NormalizedCopyPath("/p/x.ruko-cache", "/films/day1/clip.mp4"));
  EXPECT_EQ(a.rfind("/p/x.ruko-cache/norm/clip-", 0), 0u) << a;
  EXPECT_EQ(ExtractFileExt(a), ".mkv");
  EXPECT_EQ(ExtractFileName(a).size(), std::string("clip-12345678.mkv").size());
  EXPECT_EQ(NormalizePartPath(a), a.substr(0, a.size() - 4) + ".part.mkv");
}

TEST(NormalizeCommand, PortraitFileIsFittedIntoTheMasterFrame) {
  TMediaItem item;
  item.path = "/films/портрет.mp4";
  item.info = Master();
  item.info.width = 1080;
  item.info.height = 1920;
  TArgs args = NormalizeCommand(item, Master(), "/c/norm/x.part.mkv");
  EXPECT_TRUE(Has(args, "-i", "/films/портрет.mp4"));
  EXPECT_TRUE(Has(args, "-vf", "scale=608:1080,pad=1920:1080:656:0,setsar=1"));
  EXPECT_TRUE(Has(args, "-map", "0:a:0?"));
  EXPECT_EQ(args.back(), "/c/norm/x.part.mkv");
}

TEST(NormalizeCommand, SameFrameWithIdentityNeedsNoFilterAndNoSoundMeansNoSoundMap) {
  TMediaItem item;
  item.path = "/films/a.mp4";
  item.info = Master();
  item.info.fps_num = 30;
  TMediaInfo master = Master();
  master.has_audio = false;
  master.audio_codec.clear();
  TArgs args = NormalizeCommand(item, master, "/c/o.part.mkv");
  EXPECT_EQ(std::find(args.begin(), args.end(), "-vf"), args.end());
  EXPECT_FALSE(Has(args, "-map", "0:a:0?"));
}

TEST(PublishNormalized, RenamesTheFinishedPartAndReportsAFailure) {
  TempDir dir("ruko-norm");
  std::string copy = dir.File("norm/a-00000000.mkv");
  std::string part = NormalizePartPath(copy);
  ASSERT_TRUE(ForceDirectories(ExtractFileDir(copy)));
  std::string error;
  ASSERT_TRUE(WriteFileAtomic(part, "data", error));
  EXPECT_TRUE(PublishNormalized(part, copy, 0, error)) << error;
  EXPECT_TRUE(FileExists(copy));
  EXPECT_FALSE(FileExists(part));
  EXPECT_FALSE(PublishNormalized(part, copy, 0, error));
  EXPECT_FALSE(error.empty());
}
