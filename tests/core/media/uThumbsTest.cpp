// Thumbnail paths and times, and the thumbnail worker with the real ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/uAppTypes.h"
#include "media/uThumbs.h"
#include "platform/uPaths.h"
#include "support/MediaFixtures.h"
#include "support/TempDir.h"
#include "tools/uFfmpegCmd.h"

namespace {

// Width and height of a picture as ffprobe reads them.
std::string PictureSize(const std::string& path) {
  std::vector<std::string> out;
  std::string error;
  // Asking for the codec as well shows that the file really is a PNG: a good thumbnail reads back
  // as "png,160,90". A failed run or empty output returns the error text instead, so the caller's
  // comparison fails and prints it.
  if (!RunFixtureFfprobe({"-v", "error", "-show_entries", "stream=codec_name,width,height", "-of",
                          "csv=p=0", path},
                         out, error) ||
      out.empty())
    return error;
  return out[0];
}

}  // namespace

// A length of 30 s gives 3 s, 50 s lands exactly on the limit of 5, and 120 s would give 12 but is
// held at 5. Zero and negative lengths give 0.
TEST(ThumbTime, TenthOfTheDurationAtMostFiveSeconds) {
  EXPECT_DOUBLE_EQ(ThumbTime(30), 3.0);
  EXPECT_DOUBLE_EQ(ThumbTime(120), 5.0);
  EXPECT_DOUBLE_EQ(ThumbTime(50), 5.0);
  EXPECT_DOUBLE_EQ(ThumbTime(0), 0);
  EXPECT_DOUBLE_EQ(ThumbTime(-3), 0);
  // A still picture is taken from the start, without a seek.
  TArgs args = ThumbnailArgs("/a/p.png", "/a/t.png", ThumbTime(0), 160, 90);
  EXPECT_EQ(std::find(args.begin(), args.end(), "-ss"), args.end());
}

// The folder may come with or without its trailing slash. The file name depends on the key's text
// alone, so nothing has to exist at that path.
TEST(ThumbPath, CacheFolderThumbsAndDigest) {
  EXPECT_EQ(ThumbPath("/cache/", "/media/a.mp4"),
            "/cache/thumbs/" + Md5Hex("/media/a.mp4") + ".png");
  EXPECT_EQ(ThumbPath("/cache", "k"), "/cache/thumbs/" + Md5Hex("k") + ".png");
}

TEST(ThumbThread, MakesLetterboxedPngsAndReportsThem) {
  TempDir dir("ruko-thumbs");
  std::string error;
  // At a height of 90 a 36x64 picture is only about 51 wide, so filling 160x90 without stretching
  // needs bars at the sides.
  TVideoSpec portrait = H264Spec();
  portrait.width = 36;
  portrait.height = 64;
  portrait.duration = 1;
  ASSERT_TRUE(MakeVideo(dir.File("portrait.mp4"), portrait, error)) << error;
  ASSERT_TRUE(MakePicture(dir.File("photo.jpg"), 320, 240, error)) << error;
  // Two thousand letters are no media file, so ffmpeg fails on this source.
  ASSERT_TRUE(WriteFileAtomic(dir.File("broken.mp4"), std::string(2000, 'x'), error));
  // The three bytes written here are no picture: an existing thumbnail is reported because it is
  // there, whatever it holds.
  std::string existing = ThumbPath(dir.Path(), "existing");
  ASSERT_TRUE(ForceDirectories(ExtractFileDir(existing)));
  ASSERT_TRUE(WriteFileAtomic(existing, "png", error));
  TThumbRequests requests = {
      {dir.File("gone.mp4"), existing, 1.0, "m1"},  // reported without running ffmpeg
      {dir.File("portrait.mp4"), ThumbPath(dir.Path(), dir.File("portrait.mp4")), ThumbTime(1),
       "m2"},
      {dir.File("photo.jpg"), ThumbPath(dir.Path(), dir.File("photo.jpg")), ThumbTime(0), "m3"},
      {dir.File("broken.mp4"), ThumbPath(dir.Path(), dir.File("broken.mp4")), 0.5, "m4"},
  };
  std::vector<std::pair<std::string, std::string>> reported;
  TQueueDispatcher dispatcher;
  // The dispatcher is installed before the worker starts and removed only after the inner scope
  // has destroyed the worker, so it is in place for the worker's whole life.
  InstallGuiDispatcher(&dispatcher);
  {
    TThumbThread thread(requests);
    thread.OnThumb = [&](TThumbThread*, const std::string& source, const std::string& thumb) {
      EXPECT_TRUE(IsGuiThread());
      reported.emplace_back(source, thumb);
    };
    thread.Start();
    thread.WaitFor();
    // Failed requests count as handled too: four are gone through, three are reported.
    EXPECT_EQ(thread.Handled(), 4);
  }
  InstallGuiDispatcher(nullptr);
  ASSERT_EQ(reported.size(), 3u);
  // Reports come in the order of the requests. The failing request is the last one, so both lists
  // share their indexes.
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(reported[i].first, requests[i].Source);
    EXPECT_EQ(reported[i].second, requests[i].ThumbFile);
  }
  EXPECT_EQ(PictureSize(requests[1].ThumbFile), "png,160,90");
  EXPECT_EQ(PictureSize(requests[2].ThumbFile), "png,160,90");
  EXPECT_FALSE(FileExists(requests[3].ThumbFile));
  // The partial file has to go as well, not just the final name.
  EXPECT_FALSE(FileExists(ChangeFileExt(requests[3].ThumbFile, ".part.png")));
}

TEST(ThumbThread, TerminateStopsBeforeTheNextRequest) {
  TempDir dir("ruko-thumbs");
  std::string error;
  ASSERT_TRUE(MakePicture(dir.File("photo.png"), 64, 36, error)) << error;
  // The request itself is good, so only the early Terminate can explain that nothing is handled.
  TThumbThread thread({{dir.File("photo.png"), ThumbPath(dir.Path(), "p"), 0, "m1"}});
  thread.Terminate();
  thread.Start();
  thread.WaitFor();
  EXPECT_EQ(thread.Handled(), 0);
  EXPECT_FALSE(FileExists(ThumbPath(dir.Path(), "p")));
}
