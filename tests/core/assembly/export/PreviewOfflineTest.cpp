// The preview of an edit with a file gone: mpv refuses a whole edit description when one file
// cannot be opened, so the clips of missing files leave gaps and the rest still plays.
#include <gtest/gtest.h>

#include "assembly/uPreviewEdit.h"
#include "model/uProject.h"
#include "platform/uPaths.h"
#include "support/MediaInfos.h"
#include "support/TempDir.h"

TEST(PreviewOfflineTest, ClipsOfMissingFilesLeaveGapsAndTheRestStays) {
  TempDir dir("ruko-preview-offline");
  std::string error;
  const std::string here = dir.File("here.mp4"), gone = dir.File("gone.mp4");
  ASSERT_TRUE(WriteFileAtomic(here, "x", error)) << error;
  TProject project;
  project.InitNew();
  project.SetMaster(VideoInfo(10, 160, 90));
  TMediaItem* present = project.AddMedia(here, VideoInfo(10, 160, 90));
  TMediaItem* missing = project.AddMedia(gone, VideoInfo(10, 160, 90));
  TTrack* v1 = project.TrackOfKind(TTrackKind::Video, 0);
  project.AddClipLinked(v1, present, 0, 2, 0);
  project.AddClipLinked(v1, missing, 0, 2, 2);
  TClip* black = project.AddClip(v1, missing, 0, 1, 4);  // needs no file of its own
  ASSERT_NE(black, nullptr);
  black->kind = TClipKind::Black;

  EXPECT_EQ(DropOfflineClips(project), 2);  // the missing file's picture and its sound
  int kept = 0;
  for (const auto& track : project.tracks)
    for (const auto& clip : track->clips) {
      ++kept;
      if (clip->media == missing->id) {
        EXPECT_EQ(clip->kind, TClipKind::Black);
      }
    }
  EXPECT_EQ(kept, 3);  // the present file's picture and sound, and the black clip
  EXPECT_EQ(DropOfflineClips(project), 0);
}
