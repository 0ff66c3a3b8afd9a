// Missing media and the relink: which items are gone, matching a moved folder's files by name
// and size (and duration where several remain), one undo step for the relink, and the cached
// keyframes, peaks and thumbnails found under the new path.
#include <gtest/gtest.h>

#include <cstdio>

#include "media/uKeyframeIndex.h"
#include "media/uRelink.h"
#include "media/uThumbs.h"
#include "media/uWaveform.h"
#include "model/uProject.h"
#include "platform/uPaths.h"
#include "support/MediaFixtures.h"
#include "support/ProjectChecks.h"
#include "support/TempDir.h"

namespace {

void Write(const std::string& path, const std::string& text) {
  ForceDirectories(ExtractFileDir(path));
  std::string error;
  ASSERT_TRUE(WriteFileAtomic(path, text, error)) << error;
}

TMediaInfo VideoInfo(double duration) {
  TMediaInfo info;
  info.valid = true;
  info.kind = TMediaKind::Video;
  info.has_video = true;
  info.width = 160;
  info.height = 90;
  info.fps_num = 25;
  info.fps_den = 1;
  info.duration = duration;
  return info;
}

}  // namespace

TEST(Relink, MissingItemsAreMarkedAndSizesRecorded) {
  TempDir dir("ruko-relink");
  TProject project;
  project.InitNew();
  Write(dir.File("a.mp4"), "12345");
  TMediaItem* present = project.AddMedia(dir.File("a.mp4"), VideoInfo(1));
  TMediaItem* gone = project.AddMedia(dir.File("нет.mp4"), VideoInfo(1));
  EXPECT_EQ(present->file_size, 5);
  present->file_size = 0;  // an older project that did not know it
  EXPECT_EQ(MarkMissingMedia(project), 1);
  EXPECT_FALSE(present->missing);
  EXPECT_TRUE(gone->missing);
  EXPECT_EQ(present->file_size, 5);
  EXPECT_EQ(MissingMediaNames(project), std::vector<std::string>{"нет.mp4"});
  // The size is kept in the project file; the missing mark is not.
  TProject copy;
  std::string error;
  ASSERT_TRUE(copy.FromJson(project.ToJson(), error)) << error;
  EXPECT_EQ(copy.pool[0]->file_size, 5);
  EXPECT_FALSE(copy.pool[1]->missing);
}

TEST(Relink, AMovedFolderIsFoundByNameAndSizeInOneUndoStep) {
  TempDir dir("ruko-relink");
  TProject project;
  project.InitNew();
  std::string error;
  ASSERT_TRUE(project.SaveToFile(dir.File("edit.ruko"), error)) << error;
  Write(dir.File("old/съёмка.mp4"), "picture and sound");
  Write(dir.File("old/b.mp4"), "another");
  TMediaItem* first = project.AddMedia(dir.File("old/съёмка.mp4"), VideoInfo(1));
  TMediaItem* second = project.AddMedia(dir.File("old/b.mp4"), VideoInfo(1));
  project.AddClipLinked(project.tracks[0].get(), first, 0, 1, 0);
  project.AddClipLinked(project.tracks[0].get(), second, 0, 1, 1);
  // Derived files made while the files were in their old place.
  std::string cache = project.CacheDir();
  std::string old_first = first->path;
  Write(PeaksCachePath(cache, old_first), "peaks");
  Write(ThumbPath(cache, old_first), "thumb");
  TKeyframeIndex index;
  index.Times = {0, 1.234};
  index.Source = ksFfprobe;
  ASSERT_TRUE(WriteKeyframeCache(KeyframeCachePath(cache, old_first), index, error)) << error;

  // The folder moves; a decoy of the same name but another size waits elsewhere.
  ForceDirectories(dir.File("new/deeper"));
  ASSERT_EQ(std::rename(dir.File("old").c_str(), dir.File("new/deeper/old").c_str()), 0);
  Write(dir.File("new/decoy/съёмка.mp4"), "a file of another size");
  EXPECT_EQ(MarkMissingMedia(project), 2);

  TRelinkMatches matches = FindRelinkMatches(dir.File("new"), MissingMediaWanted(project));
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_EQ(matches[0].new_path, dir.File("new/deeper/old/съёмка.mp4"));
  EXPECT_EQ(matches[1].new_path, dir.File("new/deeper/old/b.mp4"));

  std::string before = project.ToJson();
  size_t undo = project.undo_stack.size();
  EXPECT_EQ(ApplyRelink(project, matches), 2);
  EXPECT_EQ(project.undo_stack.size(), undo + 1);
  EXPECT_EQ(first->path, dir.File("new/deeper/old/съёмка.mp4"));
  EXPECT_FALSE(first->missing);
  EXPECT_EQ(MarkMissingMedia(project), 0);
  ExpectUndoRedoTexts(project, before, project.ToJson());

  // The caches follow: the index is read back without ffprobe (the file is no video at all).
  std::string new_first = dir.File("new/deeper/old/съёмка.mp4");
  TKeyframeIndex read;
  ASSERT_TRUE(LoadKeyframeIndex(cache, new_first, read, error)) << error;
  EXPECT_EQ(read.Times, index.Times);
  EXPECT_TRUE(FileExists(PeaksCachePath(cache, new_first)));
  EXPECT_TRUE(FileExists(ThumbPath(cache, new_first)));
  // Nothing to do a second time: no new undo step.
  EXPECT_EQ(ApplyRelink(project, matches), 0);
}

TEST(Relink, SeveralCandidatesAreToldApartByDuration) {
  TempDir dir("ruko-relink");
  TAudioSpec spec;
  spec.codec = "pcm_s16le";
  spec.duration = 1;
  std::string error;
  ForceDirectories(dir.File("a"));
  ForceDirectories(dir.File("b"));
  ASSERT_TRUE(MakeAudio(dir.File("a/take.wav"), spec, error)) << error;
  spec.duration = 2;
  ASSERT_TRUE(MakeAudio(dir.File("b/take.wav"), spec, error)) << error;
  TRelinkWantedList wanted = {{"m1", "/gone/take.wav", 0, 2.0}};
  TRelinkMatches matches = FindRelinkMatches(dir.Path(), wanted);
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].new_path, dir.File("b/take.wav"));
  // Without a known duration two files of one name are not a match.
  wanted[0].duration = 0;
  EXPECT_TRUE(FindRelinkMatches(dir.Path(), wanted).empty());
  // Nothing of that name at all.
  wanted[0].path = "/gone/other.wav";
  EXPECT_TRUE(FindRelinkMatches(dir.Path(), wanted).empty());
}
