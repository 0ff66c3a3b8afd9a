// Two unsaved projects one after the other, of different sizes and rates: each gets a black
// filler of its own frame, never the one the other made (real ffmpeg, tiny frames).
#include <gtest/gtest.h>

#include "assembly/uFlatten.h"
#include "assembly/uGenerate.h"
#include "base/uAppTypes.h"
#include "model/uProject.h"
#include "platform/uPaths.h"
#include "support/InsertChecks.h"
#include "support/MediaFixtures.h"
#include "support/TempDir.h"

namespace {

TMediaInfo Master(int width, int height, int fps) {
  TMediaInfo master = InsertTestMaster();
  master.width = width;
  master.height = height;
  master.fps_num = fps;
  master.fps_den = 1;
  return master;
}

// "width,height,rate" of the first video stream.
std::string PictureOf(const std::string& path) {
  std::vector<std::string> out;
  std::string error;
  if (!RunFixtureFfprobe({"-v", "error", "-select_streams", "v:0", "-show_entries",
                          "stream=width,height,r_frame_rate", "-of", "csv=p=0", path},
                         out, error) ||
      out.empty())
    return "<" + error + ">";
  return out[0];
}

class UnsavedFillersTest : public ::testing::Test {
 protected:
  UnsavedFillersTest() : home("ruko-unsaved-fillers") {
    InstallGuiDispatcher(&queue);
    ForceDirectories(home.File("prog"));
    SetProgramFolderOverride(home.File("prog/"));
  }
  ~UnsavedFillersTest() override {
    SetProgramFolderOverride("");
    InstallGuiDispatcher(nullptr);
  }

  // The black filler a gap at the start of project's timeline shows, made when missing.
  std::string GapFiller(TProject& project) {
    TMediaItem* item = project.AddMedia(home.File("absent.mp4"), project.master);
    project.AddClip(project.TrackOfKind(TTrackKind::Video, 0), item, 0, 1, 1);
    TFlatSegmentArray video;
    TGenRequests requests;
    EXPECT_TRUE(FlattenKind(project, TTrackKind::Video, TimelineLength(project), video, requests));
    if (video.empty() || video[0].Kind != fsGap) return "";
    if (!requests.empty()) {
      TGenerateThread thread(requests, project.master);
      thread.Start();
      thread.WaitFor();
      EXPECT_TRUE(thread.Done()) << thread.Error();
    }
    return video[0].File;
  }

  TempDir home;
  TQueueDispatcher queue;
};

TEST_F(UnsavedFillersTest, EachNewProjectGetsTheBlackOfItsOwnFrame) {
  TProject first;
  first.InitNew();
  first.SetMaster(Master(64, 36, 25));
  const std::string first_black = GapFiller(first);
  ASSERT_TRUE(FileExists(first_black)) << first_black;
  EXPECT_EQ(PictureOf(first_black), "64,36,25/1");

  TProject second;
  second.InitNew();
  second.SetMaster(Master(96, 54, 30));
  // The first project's black is there, yet the second asks for one of its own.
  ASSERT_EQ(StandardInsertRequests(second).size(), 1u);
  const std::string second_black = GapFiller(second);
  ASSERT_TRUE(FileExists(second_black)) << second_black;
  EXPECT_NE(second_black, first_black);
  EXPECT_EQ(PictureOf(second_black), "96,54,30/1");
  EXPECT_EQ(DecodeMessages(second_black), "");
  EXPECT_EQ(PictureOf(first_black), "64,36,25/1");

  // Within one cache too, a master changed since the black was made never takes the old one.
  second.SetMaster(Master(64, 36, 25));
  const std::string again = GapFiller(second);
  EXPECT_NE(again, second_black);
  EXPECT_EQ(PictureOf(again), "64,36,25/1");
}

}  // namespace
