// Placing a pool item: the length, the occupied-place rule, the track made below the last
// video track, clamping, and a picture without sound.
#include <gtest/gtest.h>

#include "model/uProject.h"
#include "pool/uPlacePoolItem.h"
#include "support/InfoFixtures.h"

namespace {

// Checks how a pool item lands on the time line: its length is chosen first, then a start that
// avoids occupied places, then the track, which may have to be made. The tests that place clips
// call InitNew first, because they address tracks by index: a new project holds V1, V2, A1 and A2
// at 0 to 3. The media paths name no real files, since the functions work from the TMediaInfo
// given here.
TMediaInfo VideoInfo(double duration, bool sound = true) {
  return H264Info(160, 90, duration, sound);
}

std::vector<std::string> Names(const TProject& project) {
  std::vector<std::string> names;
  for (const auto& track : project.tracks) names.push_back(track->name);
  return names;
}

}  // namespace

TEST(PlacementLength, PicturesAndUnknownLengthsGetFiveSeconds) {
  TMediaItem item;
  item.info = VideoInfo(10);
  EXPECT_DOUBLE_EQ(PlacementLength(item), 10);
  item.info.duration = 0;
  EXPECT_DOUBLE_EQ(PlacementLength(item), 5);
  item.info.duration = 30;
  // The duration stays at 30, so it is the kind that brings the length back to 5.
  item.info.kind = TMediaKind::Image;
  EXPECT_DOUBLE_EQ(PlacementLength(item), 5);
}

TEST(PlacementStart, OnlyTheStartAndTheLastPointAreTested) {
  // The last point tested lies 0.001 s before the end. A length of 5 from 0 tests 4.999 and is
  // free of a clip at 5, while 5.002 tests 5.001 and goes to that clip's end at 8. Raising -3 to 0
  // does not count as a move.
  struct TCase {
    double clip_from, clip_to, at, length, expected;
    bool moved;
  } cases[] = {
      {12, 20, 4, 10, 20, true},  // 13.999 s lies in 12..20: to the end
      {2, 3, 0, 10, 0, false},    // 0 and 9.999 are both free: the clip covers 2..3 anyway
      {2, 3, 2.5, 1, 3, true},    // starts inside
      {5, 8, 0, 5, 0, false},     // ends exactly where the clip starts
      {5, 8, 0, 5.002, 8, true},  // 0.001 s past the start is taken
      {5, 8, -3, 2, 0, false},    // never below 0
  };
  for (const TCase& c : cases) {
    TProject project;
    project.InitNew();
    TMediaItem* item = project.AddMedia("/m/a.mp4", VideoInfo(60));
    TTrack* track = project.tracks[0].get();
    // AddClip takes a length and then the start, not an end: the row 12..20 passes 8 and 12.
    project.AddClip(track, item, 0, c.clip_to - c.clip_from, c.clip_from);
    bool moved = false;
    EXPECT_DOUBLE_EQ(PlacementStart(*track, c.at, c.length, moved), c.expected) << c.at;
    EXPECT_EQ(moved, c.moved) << c.at;
  }
}

TEST(PlaceOnTrack, NegativeTrackMakesV3BetweenV2AndA1WithLinkedSound) {
  TProject project;
  project.InitNew();
  TMediaItem* item = project.AddMedia("/m/a.mp4", VideoInfo(10));
  TPlacement placed = PlaceOnTrack(project, *item, -1, 2);
  EXPECT_EQ(placed.created_track, "V3");
  EXPECT_EQ(Names(project), (std::vector<std::string>{"V1", "V2", "V3", "A1", "A2", "A3"}));
  // V3 takes index 2 and pushes A1 to 3 and A2 to 4, so the new A3 is at 5.
  ASSERT_EQ(placed.track, project.tracks[2].get());
  EXPECT_DOUBLE_EQ(placed.clip->tl_start, 2);
  EXPECT_DOUBLE_EQ(placed.clip->duration, 10);
  ASSERT_EQ(project.tracks[5]->Count(), 1);  // the sound on the matching audio track
  EXPECT_EQ(project.tracks[5]->clips[0]->group, placed.clip->group);
  // Needed beside the comparison above, which two empty groups would also pass.
  EXPECT_FALSE(placed.clip->group.empty());
}

TEST(PlaceOnTrack, IndexPastTheLastTrackMeansTheLastAndPicturesHaveNoSound) {
  TProject project;
  project.InitNew();
  TMediaInfo picture = VideoInfo(0, false);
  picture.kind = TMediaKind::Image;
  TMediaItem* item = project.AddMedia("/m/p.png", picture);
  // Index 99 is brought down to 3, the last track, and no new track is made for it.
  TPlacement placed = PlaceOnTrack(project, *item, 99, 1);
  EXPECT_EQ(placed.track, project.tracks[3].get());
  EXPECT_TRUE(placed.created_track.empty());
  placed = PlaceOnTrack(project, *item, 0, 1);
  EXPECT_EQ(placed.clip->kind, TClipKind::Image);
  EXPECT_DOUBLE_EQ(placed.clip->duration, 5);
  EXPECT_TRUE(placed.clip->group.empty());
  // Index 2 is A1, the partner of V1; it stays empty because the picture brings no sound.
  EXPECT_EQ(project.tracks[2]->Count(), 0);
}

TEST(PlaceOnTrack, SoundGoesToSoundTracksAndSilenceIsRefusedThere) {
  TProject project;
  project.InitNew();
  TMediaInfo sound = VideoInfo(3);
  // VideoInfo gives sound by default, so clearing has_video leaves an item with sound alone, still
  // of its former kind.
  sound.has_video = false;
  TMediaItem* voice = project.AddMedia("/m/voice.m4a", sound);
  TMediaInfo picture = VideoInfo(0, false);
  picture.kind = TMediaKind::Image;
  TMediaItem* photo = project.AddMedia("/m/p.png", picture);
  EXPECT_EQ(PlacementRefusal(project, *photo, 3),
            "В файле нет звука — на звуковую дорожку его не поставить.");
  EXPECT_EQ(PlacementRefusal(project, *photo, 0), "");
  EXPECT_EQ(PlacementRefusal(project, *voice, 3), "");
  EXPECT_TRUE(PlacesSoundOnly(project, *voice, 0));
  // The answer depends on the track as well as the item: index 2 is A1, so even a silent picture
  // could only be sound there. With -1 the picture would get a video track of its own, hence false
  // below.
  EXPECT_TRUE(PlacesSoundOnly(project, *photo, 2));
  EXPECT_FALSE(PlacesSoundOnly(project, *photo, 0));
  EXPECT_FALSE(PlacesSoundOnly(project, *photo, -1));
  TPlacement on_a2 = PlaceOnTrack(project, *voice, 3, 0);
  EXPECT_EQ(on_a2.clip->kind, TClipKind::Audio);
  EXPECT_TRUE(on_a2.clip->group.empty());
  // V2 pairs with A2, where the voice already fills 0 to 3. Start 0 is therefore taken and the
  // clip goes to the end.
  TPlacement from_v2 = PlaceOnTrack(project, *voice, 1, 0);  // no picture: to A2
  EXPECT_EQ(from_v2.track, project.tracks[3].get());
  EXPECT_EQ(from_v2.clip->kind, TClipKind::Audio);
  EXPECT_TRUE(from_v2.moved_to_end);
  TPlacement below = PlaceOnTrack(project, *voice, -1, 0);  // the next number: A3 is made
  EXPECT_EQ(below.created_track, "A3");
  EXPECT_EQ(below.track->name, "A3");
  // The negative index made a sound track only; a V3 beside it would be left empty.
  EXPECT_EQ(project.CountTracks(TTrackKind::Video), 2);
}
