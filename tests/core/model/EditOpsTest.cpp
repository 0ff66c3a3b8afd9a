// The editing rules on a bare project, without a widget: cutting with its groups, left and
// right trims with their limits and linked edges, the frame grid, snapping candidates, ripple
// followers with their partners, grouping and closing gaps. Every change is checked against
// the exact undo and redo texts and the project's consistency.
#include <gtest/gtest.h>

#include <string>

#include "model/uEditOps.h"
#include "model/uFrameGrid.h"
#include "model/uProject.h"
#include "support/ProjectChecks.h"

namespace {

// Gives each test a fresh project whose tracks are V1, V2, A1 and A2 at indexes 0 to 3. Media are
// described by hand and their files do not exist, so the rules run without ffmpeg or a disk. The
// helpers return plain pointers into the project, which owns the clips.
class EditOps : public ::testing::Test {
 protected:
  void SetUp() override { project.InitNew(); }

  // Without sound the item suits clips that must stay alone. A duration of 0 stands for an unknown
  // length, which the trim cases rely on.
  TMediaItem* AddVideo(const std::string& path, double duration, bool sound = true) {
    TMediaInfo info;
    info.valid = true;
    info.kind = TMediaKind::Video;
    info.has_video = true;
    info.width = 160;
    info.height = 90;
    info.fps_num = 25;
    info.fps_den = 1;
    info.duration = duration;
    info.has_audio = sound;
    return project.AddMedia(path, info);
  }
  // No duration is set: a still picture has no length of its own, so a trim finds no end in the
  // source.
  TMediaItem* AddPicture(const std::string& path) {
    TMediaInfo info;
    info.valid = true;
    info.kind = TMediaKind::Image;
    info.has_video = true;
    info.width = 160;
    info.height = 90;
    return project.AddMedia(path, info);
  }
  // A num of 0 leaves the project without a frame grid, which the trim cases use to test plain
  // times.
  void SetRate(int num, int den) {
    project.master.valid = true;
    project.master.fps_num = num;
    project.master.fps_den = den;
  }
  // Places one clip without a group, even when its media has sound. AddClip gets no kind, so a
  // clip on an audio track is marked as audio here.
  TClip* Place(int track, TMediaItem* item, double tl_start, double duration, double src_in = 0) {
    TClip* clip = project.AddClip(project.tracks[track].get(), item, src_in, duration, tl_start);
    if (project.tracks[track]->kind == TTrackKind::Audio) clip->kind = TClipKind::Audio;
    return clip;
  }
  // A picture clip on V track and its sound on the matching A track, one group.
  TClip* PlaceLinked(int track, TMediaItem* item, double tl_start, double duration,
                     double src_in = 0) {
    return project.AddClipLinked(project.tracks[track].get(), item, src_in, duration, tl_start);
  }
  // Looks only at A1, the partner of V1; clips on A2 are reached through tracks[3]. The index is
  // the clip's position in the track.
  TClip* Sound(int index = 0) { return project.tracks[2]->clips[index].get(); }
  TClip* Picture(int index = 0) { return project.tracks[0]->clips[index].get(); }
  // An id still names the same clip after an undo, when a pointer kept from before may no longer
  // be valid. An unknown id gives null.
  TClip* Find(const std::string& id) {
    for (const auto& track : project.tracks)
      for (const auto& clip : track->clips)
        if (clip->id == id) return clip.get();
    return nullptr;
  }
  // A change the caller makes by hand (moves and trims): recorded as the widget does it.
  std::string Snapshot() {
    // Must be called before the change: the text on top of the undo stack is the state an undo has
    // to bring back.
    project.PushUndo();
    return project.undo_stack.back();
  }

  TProject project;
};

// ---- the frame grid ----

struct TGridCase {
  // One time on one grid with its three expected results. A num of 0 means no grid, and then the
  // time must come back unchanged.
  const char* name;
  int num, den;
  double t, round, floor, ceil;
};

// At 25 fps, 5.199029 s is frame 129.98: rounding and Ceil give frame 130 at 5.2 s, Floor gives
// 129 at 5.16 s. A time 1e-9 below a boundary counts as on it, otherwise Floor would lose a whole
// frame to a rounding error.
TEST(FrameGrid, RoundsFloorsAndCeilsToFrameBoundaries) {
  const TGridCase cases[] = {
      {"25 fps between frames", 25, 1, 5.199029, 5.2, 5.16, 5.2},
      {"25 fps on a frame", 25, 1, 5.2, 5.2, 5.2, 5.2},
      {"25 fps a hair below a frame", 25, 1, 5.2 - 1e-9, 5.2, 5.2, 5.2},
      {"NTSC", 30000, 1001, 1.0, 30 * 1001 / 30000.0, 29 * 1001 / 30000.0, 30 * 1001 / 30000.0},
      {"no grid", 0, 1, 5.199029, 5.199029, 5.199029, 5.199029},
  };
  for (const TGridCase& c : cases) {
    SCOPED_TRACE(c.name);
    TFrameGrid grid{c.num, c.den};
    EXPECT_NEAR(grid.Round(c.t), c.round, 1e-12);
    EXPECT_NEAR(grid.Floor(c.t), c.floor, 1e-12);
    EXPECT_NEAR(grid.Ceil(c.t), c.ceil, 1e-12);
  }
  TFrameGrid ntsc{30000, 1001};
  // Frame 30000 lies at 30000 * 1001 / 30000 = 1001 s. Adding up a rounded frame length would
  // drift away from it.
  EXPECT_NEAR(ntsc.TimeOf(30000), 1001.0, 1e-9);  // no drift over a long run
  EXPECT_EQ(ntsc.NearestFrame(ntsc.TimeOf(7)), 7);
}

// A player's position names the frame it shows whether it reports the frame's start, a hair
// before it (a clock in milliseconds) or half a frame after it (a piece that starts early).
TEST(FrameGrid, ThePlayersPositionNamesTheFrameOnScreen) {
  // The rule is to round down, with some room for a position slightly early. 1.02 s is frame 25.5
  // and shows 25; 0.9995 s is 24.99 and also shows 25; 0.033 s in NTSC is 0.989 and shows 1.
  struct TShownCase {
    const char* name;
    int num, den;
    double t;
    int64_t frame;
  } cases[] = {
      {"on the frame's start", 25, 1, 1.0, 25},
      {"half a frame after it", 25, 1, 1.02, 25},
      {"a hair before it", 25, 1, 0.9995, 25},
      {"NTSC in milliseconds", 30000, 1001, 0.033, 1},
      {"NTSC half a frame late", 30000, 1001, 1.5 * 1001 / 30000.0, 1},
      {"the start", 25, 1, 0, 0},
  };
  for (const TShownCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ((TFrameGrid{c.num, c.den}.FrameShownAt(c.t)), c.frame);
  }
}

// Frames count from 0, so an edit of 4 s at 25 fps holds frames 0 to 99. An end at 4.01 s shows
// part of frame 100, while 1e-9 past the grid adds none. An empty edit gives 0, not -1.
TEST(FrameGrid, TheLastFrameOfAnEditAndTheSecondStep) {
  struct TLastCase {
    const char* name;
    int num, den;
    double end;
    int64_t last;
  } cases[] = {
      {"on the grid", 25, 1, 4.0, 99},
      {"a hair past the grid", 25, 1, 4.0 + 1e-9, 99},
      {"a part frame at the end", 25, 1, 4.01, 100},
      {"NTSC", 30000, 1001, 100 * 1001 / 30000.0, 99},
      {"empty", 25, 1, 0, 0},
  };
  for (const TLastCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ((TFrameGrid{c.num, c.den}.LastFrameBefore(c.end)), c.last);
  }
  // A step of one second is a whole number of frames, so 29.97 becomes 30 and 23.976 becomes 24.
  EXPECT_EQ((TFrameGrid{25, 1}.FramesPerSecondStep()), 25);
  EXPECT_EQ((TFrameGrid{30000, 1001}.FramesPerSecondStep()), 30);
  EXPECT_EQ((TFrameGrid{24000, 1001}.FramesPerSecondStep()), 24);
  TProject project;
  // A project without a master still gets a cursor grid of 25 fps, although FrameGridOf has no
  // valid grid for a fresh project.
  EXPECT_EQ(CursorGridOf(project).Fps(), 25);
}

TEST_F(EditOps, TheGridIsTheMasterRate) {
  EXPECT_FALSE(FrameGridOf(project).Valid());
  SetRate(30000, 1001);
  EXPECT_NEAR(FrameGridOf(project).Fps(), 29.97003, 1e-5);
}

// ---- cutting ----

TEST_F(EditOps, TheRightHalvesOfACutFormTheirOwnGroup) {
  // The cut at 4 s crosses all four clips. The left halves keep their group, and each pair of
  // right halves shares a new one. If the right halves kept the old id, deleting one side would
  // take the other side with it.
  TMediaItem* item = AddVideo("/m/a.mp4", 100);
  PlaceLinked(0, item, 0, 10);
  PlaceLinked(1, item, 2, 10);  // V2 and A2: a second group
  std::string left_group = Picture()->group;
  std::string other_group = project.tracks[1]->clips[0]->group;
  std::string before = project.ToJson();
  ASSERT_EQ(SplitClipsAt(project, 4, false, false, -1), 4);
  TClip* picture_right = Picture(1);
  TClip* sound_right = Sound(1);
  EXPECT_EQ(Picture()->group, left_group);
  EXPECT_EQ(Sound()->group, left_group);
  EXPECT_FALSE(picture_right->group.empty());
  EXPECT_NE(picture_right->group, left_group);
  EXPECT_EQ(sound_right->group, picture_right->group);
  TClip* v2_right = project.tracks[1]->clips[1].get();
  EXPECT_EQ(project.tracks[1]->clips[0]->group, other_group);
  EXPECT_NE(v2_right->group, other_group);
  EXPECT_NE(v2_right->group, picture_right->group);
  EXPECT_EQ(project.tracks[3]->clips[1]->group, v2_right->group);
  ExpectUndoRedoTexts(project, before, project.ToJson());

  // Deleting the right picture half takes its sound half and nothing of the left.
  project.ClearSelection();
  // Only the picture half is selected; the deletion reaches its sound through the group. The clip
  // is fetched again because undo and redo have run since the pointers above were taken.
  Picture(1)->selected = true;
  EXPECT_EQ(DeleteSelectedClips(project), 2);
  EXPECT_EQ(project.tracks[0]->Count(), 1);
  EXPECT_EQ(project.tracks[2]->Count(), 1);
  EXPECT_DOUBLE_EQ(Picture()->duration, 4);
  EXPECT_DOUBLE_EQ(Sound()->duration, 4);
}

TEST_F(EditOps, AnUnlinkedClipStaysUnlinkedWhenCut) {
  TMediaItem* item = AddVideo("/m/a.mp4", 100, false);
  Place(0, item, 0, 10);
  // The third argument decides how the two new edges are marked: with true, the left half's end
  // and the right half's start both become Precise.
  ASSERT_EQ(SplitClipsAt(project, 4, true, false, -1), 1);
  EXPECT_EQ(Picture(0)->group, "");
  EXPECT_EQ(Picture(1)->group, "");
  EXPECT_EQ(Picture(0)->edge_out, TEdgeMode::Precise);
  EXPECT_EQ(Picture(1)->edge_in, TEdgeMode::Precise);
}

// One cut and the number of clips it should split. With restrict set, only the hovered track and
// the link partners of its clips are cut; a hover of -1 means that no track is under the cursor.
struct TCutCase {
  const char* name;
  double t;
  bool restrict;
  int hover;
  int cuts;
};

TEST_F(EditOps, WhichClipsACutTakes) {
  TMediaItem* sound = AddVideo("/m/a.mp4", 100);
  TMediaItem* mute = AddVideo("/m/b.mp4", 100, false);
  PlaceLinked(0, sound, 2, 10);  // V1 + A1 from 2 to 12
  Place(1, mute, 2, 10);         // V2 alone
  // A cut needs more than a millisecond on both sides, so 2.0009 cuts nothing and 2.0011 cuts all
  // three clips. Hovering either half of a linked pair cuts both, so sound and picture stay
  // equally long.
  const TCutCase cases[] = {
      {"within a millisecond of the start", 2.0009, false, -1, 0},
      {"just over a millisecond after the start", 2.0011, false, -1, 3},
      {"within a millisecond of the end", 11.9991, false, -1, 0},
      {"outside every clip", 13, false, -1, 0},
      {"hovering V1 takes its sound", 5, true, 0, 2},
      {"hovering A1 takes its picture", 5, true, 2, 2},
      {"hovering V2 alone", 5, true, 1, 1},
      {"hovering an empty track", 5, true, 3, 0},
      {"no hovered track: every track", 5, true, -1, 3},
  };
  for (const TCutCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string before = project.ToJson();
    size_t undo = project.undo_stack.size();
    int cuts = SplitClipsAt(project, c.t, false, c.restrict, c.hover);
    EXPECT_EQ(cuts, c.cuts);
    // A cut that takes nothing must not leave an empty step on the undo stack.
    if (cuts == 0) {
      EXPECT_EQ(project.ToJson(), before);
      EXPECT_EQ(project.undo_stack.size(), undo);
      continue;
    }
    ExpectUndoRedoTexts(project, before, project.ToJson());
    // The undo puts the clips back together, so every case starts from the same project.
    ASSERT_TRUE(project.Undo());
  }
}

// ---- trims ----

struct TTrimCase {
  // A clip as it is when the mouse goes down, the time the edge is dragged to, and the expected
  // clip. A media_duration of 0 means that the source sets no limit.
  const char* name;
  bool left;
  TClipKind kind;
  double tl_start, src_in, duration;  // at the press
  double media_duration;
  int fps;  // 0: no grid
  double t;
  double want_start, want_src, want_duration;
};

TEST_F(EditOps, TrimsStayWithinTheirLimits) {
  // A left trim keeps the clip's end: dragged to 9, a clip ending at 6 stops at 5.96, and src_in
  // moves on by the same 3.96 s to 4.96. A right trim to 20 stops after 9 s, because the 10 s file
  // is used from 1 s on. On a grid the limit is rounded inwards: 0.05 s of spare source allows
  // 1.95, so the start stops at 1.96, and a file of 9.999 s ends at 9.96.
  const TTrimCase cases[] = {
      {"left in", true, TClipKind::Video, 2, 1, 4, 10, 0, 2.5, 2.5, 1.5, 3.5},
      {"left out to the source start", true, TClipKind::Video, 2, 1, 4, 10, 0, 0.2, 1, 0, 5},
      {"left past the end keeps 0.04 s", true, TClipKind::Video, 2, 1, 4, 10, 0, 9, 5.96, 4.96,
       0.04},
      {"left before time 0 keeps the end", true, TClipKind::Video, 1, 5, 4, 10, 0, -3, 0, 4, 5},
      {"a picture has no source start", true, TClipKind::Image, 2, 0, 4, 0, 0, 0.5, 0.5, 0, 5.5},
      {"left lands on the grid", true, TClipKind::Video, 2, 1, 4, 10, 25, 2.519, 2.52, 1.52, 3.48},
      {"a source limit between frames stops on the next frame in", true, TClipKind::Video, 2, 0.05,
       4, 10, 25, 1.0, 1.96, 0.01, 4.04},
      {"right in", false, TClipKind::Video, 2, 1, 4, 10, 0, 5, 2, 1, 3},
      {"right out to the file's end", false, TClipKind::Video, 2, 1, 4, 10, 0, 20, 2, 1, 9},
      {"right before the start keeps 0.04 s", false, TClipKind::Video, 2, 1, 4, 10, 0, 1, 2, 1,
       0.04},
      {"a picture has no end", false, TClipKind::Image, 2, 0, 4, 0, 0, 30, 2, 0, 28},
      {"unknown duration: no end", false, TClipKind::Video, 2, 1, 4, 0, 0, 30, 2, 1, 28},
      {"a file end between frames stops on the frame before", false, TClipKind::Video, 0, 0, 4,
       9.999, 25, 20, 0, 0, 9.96},
  };
  for (const TTrimCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The project is emptied and set up anew, so neither clips nor undo steps of the previous case
    // remain.
    project.Clear();
    project.InitNew();
    TMediaItem* item = c.kind == TClipKind::Image ? AddPicture("/m/p.png")
                                                  : AddVideo("/m/a.mp4", c.media_duration, false);
    SetRate(c.fps, 1);
    TClip* clip = Place(0, item, c.tl_start, c.duration, c.src_in);
    clip->kind = c.kind;
    std::string before = Snapshot();
    // The parts are collected before the trim because they remember the clip as it was at the
    // press; the limits are worked out from there.
    TTrimParts parts = CollectTrimParts(project, clip, c.left);
    ASSERT_EQ(parts.size(), 1u);
    if (c.left)
      TrimLeftTo(parts, c.t, FrameGridOf(project));
    else
      TrimRightTo(parts, c.t, FrameGridOf(project));
    EXPECT_NEAR(clip->tl_start, c.want_start, 1e-9);
    EXPECT_NEAR(clip->src_in, c.want_src, 1e-9);
    EXPECT_NEAR(clip->duration, c.want_duration, 1e-9);
    ExpectUndoRedoTexts(project, before, project.ToJson());
  }
}

TEST_F(EditOps, ATrimOfALinkedEdgeTrimsThePartnerEdgeAtTheSameTime) {
  TMediaItem* item = AddVideo("/m/a.mp4", 100);
  PlaceLinked(0, item, 2, 6, 1);
  TClip* picture = Picture();
  TClip* sound = Sound();
  std::string before = Snapshot();
  // The picture goes from start 2, source 1 and length 6 to 3, 2 and 5, and the sound must do the
  // same. Without a grid argument the time is used as it is.
  TrimLeftTo(CollectTrimParts(project, picture, true), 3);
  EXPECT_DOUBLE_EQ(sound->tl_start, 3);
  EXPECT_DOUBLE_EQ(sound->src_in, 2);
  EXPECT_DOUBLE_EQ(sound->duration, 5);
  EXPECT_DOUBLE_EQ(picture->tl_start, 3);
  ExpectUndoRedoTexts(project, before, project.ToJson());

  // The right edge from the sound's side: the picture follows.
  picture = Picture();
  sound = Sound();
  before = Snapshot();
  // Both clips now run from 3 to 8, so an end at 7 leaves 4 s.
  TrimRightTo(CollectTrimParts(project, sound, false), 7);
  EXPECT_DOUBLE_EQ(picture->duration, 4);
  EXPECT_DOUBLE_EQ(sound->duration, 4);
  ExpectUndoRedoTexts(project, before, project.ToJson());
}

// Sharing a group is not enough: an edge joins the trim only when it lies at the same time. Here
// the starts are 0.5 s apart while both clips end at 8, so a left trim takes one part and a right
// trim takes two.
TEST_F(EditOps, OnlyEdgesAtTheSameTimeAreTrimmedTogether) {
  TMediaItem* item = AddVideo("/m/a.mp4", 100);
  PlaceLinked(0, item, 2, 6, 1);
  Sound()->tl_start = 1.5;  // an L cut: the sound starts earlier
  Sound()->src_in = 0.5;
  Sound()->duration = 6.5;
  EXPECT_EQ(CollectTrimParts(project, Picture(), true).size(), 1u);
  EXPECT_EQ(CollectTrimParts(project, Picture(), false).size(), 2u);  // the ends still meet
  // The sound now ends at 8.0004, 0.4 ms after the picture, which still counts as the same time.
  Sound()->duration = 6.5004;  // closer than 0.0005 s still meets
  EXPECT_EQ(CollectTrimParts(project, Picture(), false).size(), 2u);
}

TEST_F(EditOps, LinkedEdgesShareTheTightestLimit) {
  TMediaItem* item = AddVideo("/m/a.mp4", 100);
  TMediaItem* shorter = AddVideo("/m/b.wav", 6.5);
  PlaceLinked(0, item, 2, 6, 1);
  // Only the media id changes. The clip keeps its group, so the two edges stay linked while their
  // sources differ in length.
  Sound()->media = shorter->id;  // the sound's file ends at 6.5 s
  Sound()->src_in = 0.5;
  TTrimParts parts = CollectTrimParts(project, Picture(), false);
  ASSERT_EQ(parts.size(), 2u);
  // The picture has plenty of source left, but its sound has none, so neither edge moves.
  // Otherwise the pair would end at different times.
  TrimRightTo(parts, 20);
  EXPECT_DOUBLE_EQ(Picture()->duration, 6);  // 0.5 + 6 = 6.5: no room
  EXPECT_DOUBLE_EQ(Sound()->duration, 6);
  parts = CollectTrimParts(project, Picture(), true);
  // The picture could move left by 1 s, the sound by only 0.5 s. The smaller room counts for both,
  // so the starts go from 2 to 1.5.
  TrimLeftTo(parts, 0);  // the sound's source starts at 0.5: one delta for both
  EXPECT_DOUBLE_EQ(Picture()->tl_start, 1.5);
  EXPECT_DOUBLE_EQ(Picture()->src_in, 0.5);
  EXPECT_DOUBLE_EQ(Sound()->src_in, 0);
  // Puts both clips back as they were when these parts were collected, as a cancelled drag needs.
  RestoreTrimParts(parts);
  EXPECT_DOUBLE_EQ(Picture()->tl_start, 2);
  EXPECT_DOUBLE_EQ(Sound()->src_in, 0.5);
}

TEST_F(EditOps, EdgeModeOfATrimFollowsTheKeyframes) {
  TKeyframeIndex index;
  index.Times = {0, 2, 4};
  index.Source = ksMp4Header;
  // A cut 0.4 ms from the keyframe at 2 counts as on it and gives Snap, while 2.5 lies between
  // keyframes and gives Precise. When every frame is a keyframe, any time gives Snap.
  EXPECT_EQ(EdgeModeForCut(index, 2.0004), TEdgeMode::Snap);
  EXPECT_EQ(EdgeModeForCut(index, 2.5), TEdgeMode::Precise);
  index.AllFrames = true;
  EXPECT_EQ(EdgeModeForCut(index, 2.5), TEdgeMode::Snap);
}

// ---- snapping ----

TEST_F(EditOps, SnapCandidatesAndTheirOrder) {
  TMediaItem* item = AddVideo("/m/a.mp4", 100, false);
  TClip* dragged = Place(0, item, 50, 2);
  TClip* follower = Place(0, item, 60, 2);
  // Start and end lie 0.25 s apart, so 10.125 is equally far from both and shows which one wins.
  Place(0, item, 10, 0.25);
  Place(1, item, 4.75, 3);
  // The moving clips are left out, or they would snap to their own old edges and stick there.
  TClipSet excluded{dragged, follower};
  // At equal distance the cursor comes before a clip's start and a start before an end: 5.0 is
  // 0.25 from both the start at 4.75 and the cursor at 5.25, and takes the cursor. The distance
  // must be below the threshold of 0.4, and a time with nothing near comes back unchanged.
  struct TSnapCase {
    const char* name;
    double t, cursor, expected;
  } cases[] = {
      {"the cursor before a clip start as near", 5.0, 5.25, 5.25},
      {"a start before an end as near", 10.125, 30, 10},
      {"the nearer wins", 10.2, 30, 10.25},
      {"time 0", 0.3, 30, 0},
      {"nothing near", 5.5, 30, 5.5},
      {"not the dragged clip", 50.1, 30, 50.1},
      {"not a follower", 60.1, 30, 60.1},
      {"exactly at the threshold is too far", 10.65, 30, 10.65},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(SnapTime(project, c.t, 0.4, c.cursor, excluded), c.expected);
  }
}

// ---- ripple followers ----

TEST_F(EditOps, RippleFollowersBringTheirLinkPartners) {
  TMediaItem* item = AddVideo("/m/a.mp4", 100);
  TMediaItem* mute = AddVideo("/m/b.mp4", 100, false);
  // The dragged pair covers 0 to 5 and the next pair starts at 6. The loose clips at 8 and 9 have
  // no group, so they follow only in the mode for all tracks.
  TClip* dragged = PlaceLinked(0, item, 0, 5);
  TClip* next = PlaceLinked(0, item, 6, 5);
  TClip* loose_sound = Place(3, mute, 8, 1);    // A2, unlinked
  TClip* loose_picture = Place(1, mute, 9, 1);  // V2, unlinked
  TClip* next_sound = Sound(1);
  struct TFollowCase {
    const char* name;
    TRippleMode mode;
    std::vector<const TClip*> followers;
  } cases[] = {
      {"current track: the picture and its sound", TRippleMode::Current, {next, next_sound}},
      {"all tracks: everything to the right",
       TRippleMode::All,
       {next, loose_picture, next_sound, loose_sound}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TClipStarts followers =
        CollectRippleFollowers(project, dragged, project.tracks[0].get(), c.mode);
    std::vector<const TClip*> got;
    for (const TClipStart& entry : followers) got.push_back(entry.clip);
    EXPECT_EQ(got, c.followers);
  }
  // Moving by the followers keeps every sound with its picture.
  std::string before = Snapshot();
  // Partners and followers are collected before anything moves, because their lists record the
  // starting times that ShiftClips adds the distance to.
  TClipStarts partners = CollectGroupPartners(project, dragged);
  TClipStarts followers =
      CollectRippleFollowers(project, dragged, project.tracks[0].get(), TRippleMode::Current);
  // The dragged clip is moved by hand and the two lists by the same 2 s, so the pairs go from 0 to
  // 2 and from 6 to 8. The loose sound stays at 8 in this mode.
  dragged->tl_start = 2;
  ShiftClips(partners, 2);
  ShiftClips(followers, 2);
  // Shifting changes only the start times; the tracks are put back into time order afterwards.
  SortTracksOf(project, followers);
  EXPECT_DOUBLE_EQ(Sound(0)->tl_start, 2);
  EXPECT_DOUBLE_EQ(next_sound->tl_start, 8);
  EXPECT_DOUBLE_EQ(next->tl_start, 8);
  EXPECT_DOUBLE_EQ(loose_sound->tl_start, 8);
  ExpectUndoRedoTexts(project, before, project.ToJson());
}

// ---- grouping and deleting ----

TEST_F(EditOps, GroupingTheSelection) {
  TMediaItem* item = AddVideo("/m/a.mp4", 100);
  // Ids are kept instead of pointers, because each case ends with an undo and the clips are looked
  // up again.
  std::string picture = PlaceLinked(0, item, 0, 5)->id;
  std::string sound = Sound()->id;
  std::string loose = Place(1, item, 0, 5)->id;
  std::string group = Picture()->group;
  // A selection that touches just one group removes the grouping, even if only part of that group
  // is selected. Anything else that is selected gets one common new group.
  struct TGroupCase {
    const char* name;
    std::vector<std::string> selected;
    bool changes;
    bool ungrouped;
  } cases[] = {
      {"nothing selected", {}, false, false},
      {"one whole group ungroups", {picture, sound}, true, true},
      {"part of a group is still one group", {picture}, true, true},
      {"a group and a loose clip regroup", {picture, loose}, true, false},
      {"loose clips get a group", {loose}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    project.ClearSelection();
    for (const std::string& id : c.selected) Find(id)->selected = true;
    std::string before = project.ToJson();
    size_t undo = project.undo_stack.size();
    EXPECT_EQ(ToggleGroupOfSelection(project), c.changes);
    // An empty selection changes nothing and so must not add an undo step.
    if (!c.changes) {
      EXPECT_EQ(project.undo_stack.size(), undo);
      continue;
    }
    for (const std::string& id : c.selected) {
      const TClip* clip = Find(id);
      if (c.ungrouped) {
        EXPECT_EQ(clip->group, "");
      } else {
        EXPECT_FALSE(clip->group.empty());
        // The new id must differ from the old one, otherwise a clip of the old group that was not
        // selected would be drawn into the new group.
        EXPECT_NE(clip->group, group);
        EXPECT_EQ(clip->group, Find(c.selected.front())->group);
      }
    }
    ExpectUndoRedoTexts(project, before, project.ToJson());
    ASSERT_TRUE(project.Undo());
  }
}

// ---- closing gaps ----

TEST_F(EditOps, ClosingAGapKeepsSoundWithPicture) {
  // The saved project of the fault: a second picture whose sound stayed behind.
  TMediaItem* item = AddVideo("/m/a.mp4", 100);
  TMediaItem* mute = AddVideo("/m/b.mp4", 100, false);
  // The first pair ends at 5 and the second starts at 7, so the gap is 2 s long. The loose clip at
  // 9 shows whether other tracks move too.
  PlaceLinked(0, item, 0, 5);
  PlaceLinked(0, item, 7, 4);
  Place(3, mute, 9, 1);  // A2, unlinked
  struct TGapCase {
    const char* name;
    TRippleMode mode;
    // Expected starts after closing: the second pair goes from 7 to 5 in both modes, the loose
    // clip from 9 to 7 only when all tracks ripple.
    double picture, sound, loose;
  } cases[] = {
      {"current track: picture and its sound", TRippleMode::Current, 5, 5, 9},
      {"all tracks: everything after the gap", TRippleMode::All, 5, 5, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // CloseGapAt takes the mode from the project rather than as an argument, so it is set for
    // every case before the text for the undo check is taken.
    project.ripple_mode = c.mode;
    std::string before = project.ToJson();
    EXPECT_GT(CloseGapAt(project, 0, 6), 0);
    EXPECT_DOUBLE_EQ(Picture(1)->tl_start, c.picture);
    EXPECT_DOUBLE_EQ(Sound(1)->tl_start, c.sound);
    EXPECT_DOUBLE_EQ(project.tracks[3]->clips[0]->tl_start, c.loose);
    ExpectUndoRedoTexts(project, before, project.ToJson());
    ASSERT_TRUE(project.Undo());
  }
}

// Space before the first clip is a gap that starts at 0, but space after the last clip is none, as
// nothing there could move up. The gap's end belongs to it: at 8, where the next clip starts, the
// gap is still found.
TEST_F(EditOps, FindingTheGapUnderTheCursor) {
  TMediaItem* item = AddVideo("/m/a.mp4", 100, false);
  Place(0, item, 1, 2);
  // The clips meet to within 0.4 ms, which counts as touching. The next gap therefore starts at
  // 3.0004 + 2 = 5.0004.
  Place(0, item, 3.0004, 2);  // closer than 0.0005 s: no gap
  Place(0, item, 8, 2);
  struct TFindCase {
    const char* name;
    double t;
    bool found;
    double from, to;
  } cases[] = {
      {"before the first clip", 0.5, true, 0, 1},    {"inside a clip", 1.5, false, 0, 0},
      {"a gap under 0.0005 s", 3.0002, false, 0, 0}, {"between clips", 6, true, 5.0004, 8},
      {"at the gap's end", 8, true, 5.0004, 8},      {"after the last clip", 11, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    double from = 0, to = 0;
    EXPECT_EQ(FindGapAt(*project.tracks[0], c.t, from, to), c.found);
    // Without a gap the two limits mean nothing, so they are not compared.
    if (!c.found) continue;
    EXPECT_NEAR(from, c.from, 1e-12);
    EXPECT_NEAR(to, c.to, 1e-12);
  }
  EXPECT_EQ(CloseGapAt(project, 5, 0.5), 0);  // no such track
  EXPECT_EQ(CloseGapAt(project, 1, 0.5), 0);  // an empty track has no gap
  // A call that finds no track or no gap returns 0 and must leave no undo step behind.
  EXPECT_TRUE(project.undo_stack.empty());
}

}  // namespace
