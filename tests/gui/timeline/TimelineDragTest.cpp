// Mouse editing: moving with snapping, partners and followers, new tracks, trims, level and
// fade drags, the click that changes nothing, header buttons, pan and the transform box.
#include <map>
#include <set>

#include "TimelineFixture.h"

using MouseEdit = TimelineTest;

TEST_F(MouseEdit, SnapPullsTheStartOntoTheCursorAndShiftInverts) {
  TMediaItem* item = AddVideo("/m/a.mp4", 100);
  TClip* clip = Place(0, item, 2.04, 3);  // columns 191 .. 251; a press at 210 grabs 0.96 s in
  tl->SetCursorTime(10);
  struct Case {
    bool snap;
    Qt::KeyboardModifiers modifiers;
    int dx;
    double start;
  } cases[] = {{true, Qt::NoModifier, 167, 10},        // 10.39 lands on the cursor
               {true, Qt::ShiftModifier, 167, 10.39},  // Shift: no snapping
               {false, Qt::ShiftModifier, 167, 10},    // switch off, Shift: snapping
               {false, Qt::NoModifier, 167, 10.39},
               {true, Qt::NoModifier, 168, 10.44}};  // 0.44 s away: too far
  for (const Case& c : cases) {
    clip->tl_start = 2.04;
    tl->SnapEnabled = c.snap;
    Drag(210, BodyY(0), 210 + c.dx, BodyY(0), c.modifiers);
    EXPECT_NEAR(clip->tl_start, c.start, 1e-9) << c.snap << " " << c.dx;
    EXPECT_DOUBLE_EQ(clip->duration, 3);
  }
  EXPECT_EQ(edits, 5);
}

TEST_F(MouseEdit, SnapCandidatesAreOtherClipsEdgesButNotTheFollowers) {
  TMediaItem* item = AddVideo("/m/a.mp4", 100);
  TClip* clip = Place(0, item, 2, 2);  // columns 190 .. 230; a press at 210 grabs 1 s in
  Place(1, item, 20, 5);               // its start 20 and end 25 are candidates
  Drag(210, BodyY(0), 575, BodyY(0));  // start 20.25 -> 20
  EXPECT_DOUBLE_EQ(clip->tl_start, 20);
  // A follower travelling 0.2 s behind the start would pull it if it were a candidate.
  clip->tl_start = 2;
  TClip* follower = Place(0, item, 2.2, 1);
  project.ripple_enabled = true;
  Press(210, BodyY(0));
  Move(586, BodyY(0));  // start 20.8, the follower at 21.0
  Move(587, BodyY(0));  // start 20.85
  Release(587, BodyY(0));
  EXPECT_NEAR(clip->tl_start, 20.85, 1e-9);
  EXPECT_NEAR(follower->tl_start, 21.05, 1e-9);
}

TEST_F(MouseEdit, LeftOfZeroStopsEveryClipAtZeroOnItsOwn) {
  TMediaItem* sound = AddVideo("/m/a.mp4", 100, true);
  TMediaItem* mute = AddVideo("/m/b.mp4", 100);
  TClip* clip = PlaceLinked(0, sound, 5, 2);
  TClip* partner = Track(2).clips[0].get();
  partner->tl_start = 3;
  TClip* follower = Place(0, mute, 8, 1);
  TClip* other_track = Place(1, mute, 9, 1);  // not a follower in mode current
  project.ripple_enabled = true;
  tl->SnapEnabled = false;
  std::string before = project.ToJson();
  Drag(tl->TimeToX(6), BodyY(0), 10, BodyY(0));
  EXPECT_DOUBLE_EQ(clip->tl_start, 0);
  EXPECT_DOUBLE_EQ(partner->tl_start, 0);
  EXPECT_DOUBLE_EQ(follower->tl_start, 3);
  EXPECT_DOUBLE_EQ(other_track->tl_start, 9);
  EXPECT_EQ(edits, 1);
  ExpectUndoRedo(before, project.ToJson());
}

TEST_F(MouseEdit, RippleInModeAllMovesEveryTrack) {
  TMediaItem* item = AddVideo("/m/a.mp4", 100);
  TClip* clip = Place(0, item, 5, 2);
  TClip* before_it = Place(1, item, 1, 1);
  TClip* after_it = Place(1, item, 9, 1);
  project.ripple_enabled = true;
  project.ripple_mode = TRippleMode::All;
  tl->SnapEnabled = false;
  Drag(tl->TimeToX(6), BodyY(0), tl->TimeToX(6) + 60, BodyY(0));  // 3 s to the right
  EXPECT_DOUBLE_EQ(clip->tl_start, 8);
  EXPECT_DOUBLE_EQ(before_it->tl_start, 1);
  EXPECT_DOUBLE_EQ(after_it->tl_start, 12);
  ExpectConsistent(project);
}

TEST_F(MouseEdit, MovesAcrossTracksAndKeepsThemSorted) {
  TMediaItem* item = AddVideo("/m/a.mp4", 100);
  TClip* clip = Place(0, item, 10, 2);
  Place(1, item, 1, 1);
  Place(1, item, 20, 1);
  tl->SnapEnabled = false;
  Drag(tl->TimeToX(11), BodyY(0), tl->TimeToX(11) - 100, BodyY(1));
  ASSERT_EQ(Track(1).Count(), 3);
  EXPECT_EQ(Track(0).Count(), 0);
  EXPECT_EQ(Track(1).clips[1].get(), clip);
  EXPECT_DOUBLE_EQ(clip->tl_start, 5);
  ExpectConsistent(project);
}

TEST_F(MouseEdit, BelowTheLastTrackCreatesExactlyOneTrack) {
  TMediaItem* item = AddVideo("/m/a.mp4", 100);
  TClip* clip = Place(0, item, 1, 3);
  std::string before = project.ToJson();
  Press(190, BodyY(0));
  Move(190, 300);  // below A2 (tracks end at 284)
  ASSERT_EQ(project.tracks.size(), 5u);
  EXPECT_EQ(Track(2).name, "V3");
  EXPECT_EQ(Track(2).Count(), 1);
  EXPECT_EQ(Track(2).clips[0].get(), clip);
  Move(190, 380);  // still below the tracks (now ending at 348)
  Move(190, 395);
  Release(190, 395);
  EXPECT_EQ(project.tracks.size(), 5u);
  EXPECT_EQ(Track(2).clips[0].get(), clip);
  EXPECT_EQ(Track(0).Count(), 0);
  EXPECT_EQ(track_changes, 1);
  EXPECT_EQ(edits, 1);
  ExpectUndoRedo(before, project.ToJson());
  // A second drag below may create another one.
  Drag(190, BodyY(2), 190, 395);
  EXPECT_EQ(project.tracks.size(), 6u);
  EXPECT_EQ(Track(3).name, "V4");
}

TEST_F(MouseEdit, TrimLimits) {
  TMediaItem* video = AddVideo("/m/a.mp4", 6);
  TMediaItem* picture = AddPicture("/m/p.png");
  struct Case {
    bool image;
    bool left;  // grab the left edge, else the right one
    int to_x;
    double start, src_in, duration;
  } cases[] = {{false, true, 100, 0.5, 0, 4.5},       // the source in-point stops at 0
               {true, true, 100, 0, 0.5, 5},          // a picture stops at time 0, its end stays
               {false, true, 400, 4.96, 4.46, 0.04},  // never shorter than 0.04 s
               {false, false, 600, 1, 0.5, 5.5},      // never past the file's 6 s
               {true, false, 600, 1, 0.5, 22.5 - 1},  // pictures have no length limit
               {false, false, 100, 1, 0.5, 0.04}};
  for (const Case& c : cases) {
    project.tracks[0]->clips.clear();
    TClip* clip = Place(0, c.image ? picture : video, 1, 4, 0.5);  // columns 170 .. 250
    tl->SnapEnabled = false;
    Drag(c.left ? 172 : 248, BodyY(0), c.to_x, BodyY(0));
    EXPECT_NEAR(clip->tl_start, c.start, 1e-9) << c.image << c.left << c.to_x;
    EXPECT_NEAR(clip->src_in, c.src_in, 1e-9) << c.image << c.left << c.to_x;
    EXPECT_NEAR(clip->duration, c.duration, 1e-9) << c.image << c.left << c.to_x;
  }
}

TEST_F(MouseEdit, LeftTrimSetsTheEdgeFromTheKeyframes) {
  TMediaItem* video = AddVideo("/m/a.mp4", 60);
  video->keyframes.Times = {0, 2, 4, 6};
  video->keyframes.Source = ksMp4Header;
  video->keyframes_loaded = true;
  TClip* clip = Place(0, video, 4, 8, 2);  // columns 230 .. 390, source from 2 s
  tl->SnapEnabled = false;
  Drag(232, BodyY(0), 248, BodyY(0));  // +0.9 s: source 2.9, nearest keyframe 2
  EXPECT_NEAR(clip->src_in, 2.9, 1e-9);
  EXPECT_EQ(clip->edge_in, TEdgeMode::Precise);
  Drag(250, BodyY(0), 270, BodyY(0));  // +1.1 s: source 4.0 on a keyframe
  EXPECT_NEAR(clip->src_in, 4.0, 1e-9);
  EXPECT_EQ(clip->edge_in, TEdgeMode::Snap);
  video->keyframes = TKeyframeIndex{};
  video->keyframes.AllFrames = true;
  Drag(272, BodyY(0), 290, BodyY(0));
  EXPECT_EQ(clip->edge_in, TEdgeMode::Snap);
}

TEST_F(MouseEdit, ClickWithoutMovementChangesNothing) {
  TMediaItem* item = AddVideo("/m/a.mp4", 100);
  Place(0, item, 1, 5);  // columns 170 .. 270
  tl->SetCursorTime(3);
  tl->SplitAtCursor(false, false);
  ASSERT_TRUE(project.Undo());  // leaves a step to redo
  project.Modified = false;
  edits = 0;
  struct Case {
    int x, y;
    bool moves_cursor;
  } cases[] = {{200, BodyY(0), true},       // body
               {172, BodyY(0), false},      // left edge
               {268, BodyY(0), false},      // right edge
               {220, Top(0) + 32, false}};  // level handle
  for (const Case& c : cases) {
    tl->SetCursorTime(40);
    std::string before = project.ToJson();
    size_t undo = project.undo_stack.size(), redo = project.redo_stack.size();
    Press(c.x, c.y);
    Move(c.x + 3, c.y + 2);
    Move(c.x - 4, c.y - 4);
    Release(c.x - 4, c.y - 4);
    EXPECT_EQ(project.ToJson(), before) << c.x;
    EXPECT_EQ(project.undo_stack.size(), undo);
    EXPECT_EQ(project.redo_stack.size(), redo);
    EXPECT_FALSE(project.Modified);
    EXPECT_TRUE(Track(0).clips[0]->selected);
    EXPECT_DOUBLE_EQ(tl->CursorTime, c.moves_cursor ? tl->XToTime(c.x) : 40) << c.x;
  }
  Press(170, Top(0) + 6);  // a fade handle pressed and released on the spot
  Release(170, Top(0) + 6);
  EXPECT_EQ(Track(0).clips[0]->fade_in, 0);
  EXPECT_FALSE(project.Modified);
  EXPECT_EQ(edits, 0);
}

TEST_F(MouseEdit, SelectionFollowsClicksAndCtrl) {
  TMediaItem* item = AddVideo("/m/a.mp4", 100);
  TClip* a = Place(0, item, 1, 5);
  TClip* b = Place(1, item, 1, 5);
  Press(200, BodyY(0));
  Release(200, BodyY(0));
  Press(200, BodyY(1), Qt::LeftButton, Qt::ControlModifier);
  Release(200, BodyY(1), Qt::LeftButton, Qt::ControlModifier);
  EXPECT_TRUE(a->selected && b->selected);
  Press(200, BodyY(1));  // already selected: the selection stays
  Release(200, BodyY(1));
  EXPECT_TRUE(a->selected && b->selected);
  Press(600, BodyY(0));  // empty track area clears it and scrubs
  Move(700, BodyY(0), Qt::LeftButton);
  Release(700, BodyY(0));
  EXPECT_FALSE(a->selected || b->selected);
  EXPECT_DOUBLE_EQ(tl->CursorTime, 27.5);
  EXPECT_EQ(selection_changes, 4);
  Press(400, 10);  // the ruler scrubs too
  EXPECT_DOUBLE_EQ(tl->CursorTime, 12.5);
  EXPECT_EQ(tl->DragState(), TDragState::Scrub);
  Release(400, 10);
  EXPECT_EQ(tl->DragState(), TDragState::Idle);
}

TEST_F(MouseEdit, LevelAndFadeDrags) {
  TMediaItem* video = AddVideo("/m/a.mp4", 100);
  TMediaItem* picture = AddPicture("/m/p.png");
  TClip* image = Place(0, picture, 1, 5);  // columns 170 .. 270
  TClip* sound = Place(2, video, 1, 5);
  Drag(220, Top(0) + 32, 220, Top(0) + 3);  // up to level 2: opacity stops at 1
  EXPECT_DOUBLE_EQ(image->opacity, 1);
  Drag(220, Top(0) + 32, 220, Top(0) + 3 + 43);
  EXPECT_NEAR(image->opacity, (1 - 43.0 / 58) * 2, 1e-9);
  Drag(220, Top(2) + 32, 220, Top(2) - 20);  // above the row: volume 2
  EXPECT_DOUBLE_EQ(sound->volume, 2);
  Drag(170, Top(2) + 6, 210, Top(2) + 6);  // fade-in handle to 2 s
  EXPECT_DOUBLE_EQ(sound->fade_in, 2);
  // The fade-out handle at the end: its right half lies past the clip, where no clip is hit.
  Drag(268, Top(2) + 6, 250, Top(2) + 6);  // to 1 s before the end
  EXPECT_DOUBLE_EQ(sound->fade_out, 1);
  Drag(210, Top(2) + 6, 900, Top(2) + 6);  // limited to the duration
  EXPECT_DOUBLE_EQ(sound->fade_in, 5);
  EXPECT_DOUBLE_EQ(sound->fade_out, 1);
  EXPECT_EQ(edits, 6);
  EXPECT_EQ(project.undo_stack.size(), 6u);
}

TEST_F(MouseEdit, HeaderRowsAndButtons) {
  int buttons = Top(2) + 64 - 26 + 5;
  std::string before = project.ToJson();
  Press(100, buttons);  // mute of A1
  Release(100, buttons);
  EXPECT_TRUE(Track(2).muted);
  EXPECT_EQ(edits, 1);
  ExpectUndoRedo(before, project.ToJson());
  Press(125, buttons);  // solo
  Release(125, buttons);
  EXPECT_TRUE(Track(2).solo);
  Press(40, Top(3) + 10);
  Release(40, Top(3) + 10);
  EXPECT_EQ(tl->SelectedTrack, 3);
  EXPECT_EQ(track_selects, 1);
  EXPECT_EQ(edits, 2);
}

TEST_F(MouseEdit, MiddleButtonPans) {
  TMediaItem* item = AddVideo("/m/a.mp4", 100);
  Place(0, item, 0, 100);
  tl->resize(1600, 200);
  Press(800, 100, Qt::MiddleButton);
  Move(700, 60, Qt::MiddleButton);
  EXPECT_DOUBLE_EQ(tl->ScrollTime, 5);
  EXPECT_EQ(tl->VScroll, 40);
  Move(1500, 300, Qt::MiddleButton);  // clamped at 0 both ways
  Release(1500, 300, Qt::MiddleButton);
  EXPECT_DOUBLE_EQ(tl->ScrollTime, 0);
  EXPECT_EQ(tl->VScroll, 0);
  EXPECT_EQ(edits, 0);
}

TEST_F(MouseEdit, TransformBoxReportsTheClipAndStartsNoDrag) {
  TMediaItem* item = AddVideo("/m/a.mp4", 100);
  TClip* clip = Place(0, item, 1, 5);  // box at 251 .. 267, 70 .. 86
  Press(258, 78);
  EXPECT_EQ(transform_clicked, clip);
  EXPECT_EQ(tl->DragState(), TDragState::Idle);
  Move(400, 78);
  Release(400, 78);
  EXPECT_DOUBLE_EQ(clip->tl_start, 1);
  EXPECT_TRUE(project.undo_stack.empty());
}

TEST_F(MouseEdit, PointerShapes) {
  TMediaItem* item = AddVideo("/m/a.mp4", 100);
  Place(0, item, 1, 5);
  struct Case {
    int x, y;
    Qt::CursorShape shape;
  } cases[] = {{220, Top(0) + 32, Qt::SizeVerCursor},
               {172, BodyY(0), Qt::SizeHorCursor},
               {200, BodyY(0), Qt::PointingHandCursor},
               {600, BodyY(0), Qt::ArrowCursor}};
  for (const Case& c : cases) {
    Move(c.x, c.y, Qt::NoButton);
    EXPECT_EQ(tl->cursor().shape(), c.shape) << c.x;
    EXPECT_EQ(tl->HoverTrack, 0);
  }
  Move(600, 10, Qt::NoButton);
  EXPECT_EQ(tl->HoverTrack, -1);
}

// Wherever the pointer rests on a clip, its shape announces the drag a press there starts:
// transform box and body a hand, fade handles and trim edges sideways, the level handle up
// and down (the zones overlap at the clip's corners and along the level line).
TEST_F(MouseEdit, PointerShapeMatchesWhatAPressStarts) {
  TMediaItem* item = AddVideo("/m/a.mp4", 100);
  TClip* clip = Place(0, item, 1, 5);  // columns 170 .. 270
  clip->fade_in = 1;
  const std::map<TDragState, Qt::CursorShape> expected = {
      {TDragState::Idle, Qt::PointingHandCursor},  // the transform box
      {TDragState::Move, Qt::PointingHandCursor}, {TDragState::TrimLeft, Qt::SizeHorCursor},
      {TDragState::TrimRight, Qt::SizeHorCursor}, {TDragState::FadeIn, Qt::SizeHorCursor},
      {TDragState::FadeOut, Qt::SizeHorCursor},   {TDragState::Level, Qt::SizeVerCursor}};
  std::set<TDragState> seen;
  for (int y = Top(0) + 3; y < Top(0) + tl->TrackHeight - 3; y += 3) {
    for (int x = 170; x < 270; x += 3) {
      Move(x, y, Qt::NoButton);
      Qt::CursorShape shape = tl->cursor().shape();
      Press(x, y);
      TDragState state = tl->DragState();
      Release(x, y);
      seen.insert(state);
      ASSERT_EQ(shape, expected.at(state)) << x << "," << y;
    }
  }
  EXPECT_EQ(seen.size(), expected.size());
  EXPECT_DOUBLE_EQ(clip->tl_start, 1);
}
