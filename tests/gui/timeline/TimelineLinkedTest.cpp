// Editing linked picture and sound with the mouse, and where edits land: trims that take the
// linked edge along (Alt for one side only), ripple followers with their sound, and every
// mouse edit and click on the project's frame grid.
#include <cmath>

#include "TimelineFixture.h"

using LinkedEdit = TimelineTest;

namespace {

// True when t is a whole number of frames at num/den frames per second.
bool OnGrid(double t, int num, int den) {
  double frames = t * num / den;
  return std::fabs(frames - std::round(frames)) < 1e-6;
}

}  // namespace

TEST_F(LinkedEdit, TrimTakesTheLinkedEdgeAndAltTrimsOneSide) {
  TMediaItem* item = AddVideo("/m/a.mp4", 100, true);
  PlaceLinked(0, item, 0, 10);  // columns 150 .. 350 on V1 and A1
  TClip* picture = Track(0).clips[0].get();
  TClip* sound = Track(2).clips[0].get();
  tl->SnapEnabled = false;
  std::string before = project.ToJson();
  Drag(152, BodyY(0), 170, BodyY(0));  // left edge to 1 s
  EXPECT_NEAR(picture->tl_start, 1, 1e-9);
  EXPECT_NEAR(sound->tl_start, 1, 1e-9);
  EXPECT_NEAR(sound->src_in, 1, 1e-9);
  EXPECT_NEAR(sound->duration, 9, 1e-9);
  ExpectUndoRedo(before, project.ToJson());

  // Alt: only the sound's end moves (an L cut); the picture keeps its end.
  picture = Track(0).clips[0].get();
  sound = Track(2).clips[0].get();
  before = project.ToJson();
  Drag(348, BodyY(2), 310, BodyY(2), Qt::AltModifier);  // right edge to 8 s
  EXPECT_NEAR(sound->duration, 7, 1e-9);
  EXPECT_NEAR(picture->duration, 9, 1e-9);
  ExpectUndoRedo(before, project.ToJson());

  // Letting Alt go during the drag brings the linked edge back in.
  picture = Track(0).clips[0].get();
  sound = Track(2).clips[0].get();
  Press(172, BodyY(0), Qt::LeftButton, Qt::AltModifier);
  Move(180, BodyY(0), Qt::LeftButton, Qt::AltModifier);
  EXPECT_NEAR(picture->tl_start, 1.5, 1e-9);
  EXPECT_NEAR(sound->tl_start, 1, 1e-9);
  Move(190, BodyY(0));
  Release(190, BodyY(0));
  EXPECT_NEAR(picture->tl_start, 2, 1e-9);
  EXPECT_NEAR(sound->tl_start, 2, 1e-9);
}

TEST_F(LinkedEdit, RippleOnTheCurrentTrackBringsTheFollowersSound) {
  TMediaItem* item = AddVideo("/m/a.mp4", 100, true);
  TMediaItem* mute = AddVideo("/m/b.mp4", 100);
  PlaceLinked(0, item, 0, 5);           // columns 150 .. 250
  PlaceLinked(0, item, 6, 4);           // its neighbour on V1 with its sound on A1
  TClip* loose = Place(3, mute, 8, 1);  // A2, unlinked: stays in mode current
  project.ripple_enabled = true;
  project.ripple_mode = TRippleMode::Current;
  tl->SnapEnabled = false;
  std::string before = project.ToJson();
  Drag(200, BodyY(0), 240, BodyY(0));  // +2 s
  EXPECT_NEAR(Track(0).clips[1]->tl_start, 8, 1e-9);
  EXPECT_NEAR(Track(2).clips[1]->tl_start, 8, 1e-9);
  EXPECT_NEAR(Track(2).clips[0]->tl_start, 2, 1e-9);
  EXPECT_NEAR(loose->tl_start, 8, 1e-9);
  ExpectUndoRedo(before, project.ToJson());
}

TEST_F(LinkedEdit, EditsLandOnTheFrameGrid) {
  struct Rate {
    int num, den;
  } rates[] = {{25, 1}, {30000, 1001}};
  for (const Rate& rate : rates) {
    SCOPED_TRACE(rate.num);
    for (auto& track : project.tracks) track->clips.clear();
    project.master.valid = true;
    project.master.has_video = true;  // a master with a picture keeps its rate
    project.master.fps_num = rate.num;
    project.master.fps_den = rate.den;
    TMediaItem* item = AddVideo("/m/a.mp4", 100, true);
    PlaceLinked(0, item, 0, 10);
    tl->SnapEnabled = false;
    tl->PixelsPerSecond = 37;  // pixel columns fall between frames
    tl->ScrollTime = 0;
    TClip* picture = Track(0).clips[0].get();
    TClip* sound = Track(2).clips[0].get();
    Drag(250, BodyY(0), 283, BodyY(0));  // move
    EXPECT_GT(picture->tl_start, 0.5);
    EXPECT_TRUE(OnGrid(picture->tl_start, rate.num, rate.den)) << picture->tl_start;
    EXPECT_DOUBLE_EQ(sound->tl_start, picture->tl_start);
    int left = tl->TimeToX(picture->tl_start);
    Drag(left + 2, BodyY(0), left + 47, BodyY(0));  // left trim
    EXPECT_TRUE(OnGrid(picture->tl_start, rate.num, rate.den)) << picture->tl_start;
    EXPECT_DOUBLE_EQ(sound->tl_start, picture->tl_start);
    int right = tl->TimeToX(picture->EndTime());
    Drag(right - 2, BodyY(0), right - 61, BodyY(0));  // right trim
    EXPECT_TRUE(OnGrid(picture->EndTime(), rate.num, rate.den)) << picture->EndTime();
    EXPECT_DOUBLE_EQ(sound->EndTime(), picture->EndTime());
    Press(401, 10);  // a click on the ruler
    Move(433, 10);   // and a scrub
    Release(433, 10);
    EXPECT_TRUE(OnGrid(tl->CursorTime, rate.num, rate.den)) << tl->CursorTime;
    // The player may leave the cursor between frames; the cut still lands on a frame.
    tl->SetCursorTime(picture->tl_start + 1.019029);
    tl->HoverTrack = 0;
    tl->SplitAtCursor(false, true);
    ASSERT_EQ(Track(0).Count(), 2);
    EXPECT_TRUE(OnGrid(Track(0).clips[1]->tl_start, rate.num, rate.den));
    EXPECT_DOUBLE_EQ(Track(2).clips[1]->tl_start, Track(0).clips[1]->tl_start);
    ExpectConsistent(project);
  }
}

TEST_F(LinkedEdit, OffGridProjectsAreLeftAsTheyAre) {
  project.master.valid = true;
  project.master.fps_num = 25;
  project.master.fps_den = 1;
  TMediaItem* item = AddVideo("/m/a.mp4", 100, true);
  TClip* clip = Place(0, item, 5.199029, 3);
  std::string text = project.ToJson();
  TProject reloaded;
  std::string error;
  ASSERT_TRUE(reloaded.FromJson(text, error)) << error;
  EXPECT_DOUBLE_EQ(reloaded.tracks[0]->clips[0]->tl_start, 5.199029);
  tl->Refresh();
  tl->RenderBitmap();
  EXPECT_DOUBLE_EQ(clip->tl_start, 5.199029);
}
