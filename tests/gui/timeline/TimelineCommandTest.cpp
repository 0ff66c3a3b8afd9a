// The editing operations and keys of the timeline: cut, delete, select all, groups, closing
// gaps, with exact undo and redo, and no trace at all when they find nothing to do.
#include "TimelineFixture.h"

using Commands = TimelineTest;

namespace {

// What an operation with nothing to do must leave as it was. The JSON alone would not reveal an
// undo step that changed nothing, or a redo stack that was dropped.
struct THistory {
  std::string json;
  size_t undo, redo;
  bool modified;
};

THistory Capture(const TProject& project) {
  return {project.ToJson(), project.undo_stack.size(), project.redo_stack.size(), project.Modified};
}

// Compares the depth of both stacks, not their contents. The checks are not fatal, so one run
// shows every difference.
void ExpectUntouched(const TProject& project, const THistory& before) {
  EXPECT_EQ(project.ToJson(), before.json);
  EXPECT_EQ(project.undo_stack.size(), before.undo);
  EXPECT_EQ(project.redo_stack.size(), before.redo);
  EXPECT_EQ(project.Modified, before.modified);
}

}  // namespace

TEST_F(Commands, CutCloserThanAMillisecondToAnEdgeDoesNothing) {
  TMediaItem* item = AddVideo("/m/a.mp4", 100);
  // The clip lies at 2 .. 5 s. Of the times below, 2.0005 and 4.9995 are half a millisecond inside
  // its edges, while 1.5 and 6.0 miss it altogether.
  Place(0, item, 2, 3);
  // Cleared after the setup, so a refused cut that marks the project as modified is noticed.
  project.Modified = false;
  for (double t : {2.0005, 4.9995, 1.5, 6.0}) {
    THistory before = Capture(project);
    tl->SetCursorTime(t);
    tl->SplitAtCursor(false, true);
    ExpectUntouched(project, before);
  }
  EXPECT_EQ(edits, 0);
  // 1.1 ms after the start is just beyond the limit, so here the cut is made.
  tl->SetCursorTime(2.0011);
  tl->SplitAtCursor(false, true);
  EXPECT_EQ(Track(0).Count(), 2);
}

TEST_F(Commands, CutMakesTheRightHalf) {
  AddVideo("/m/a.mp4", 100);
  for (bool precise : {false, true}) {
    // Undo rebuilds the pool: look the item up again after each round.
    TMediaItem* item = project.FindMediaByPath("/m/a.mp4");
    ASSERT_NE(item, nullptr);
    project.tracks[0]->clips.clear();
    // Lies at 1 .. 5 s and plays its source from 0.5 s. The cut at 3 s leaves 2 s on each side,
    // and the right half starts in the source at 0.5 + 2 = 2.5 s.
    TClip* clip = Place(0, item, 1, 4, 0.5);
    clip->volume = 0.8;
    clip->opacity = 0.9;
    clip->fade_in = 0.5;
    clip->fade_out = 0.7;
    clip->edge_in = TEdgeMode::Precise;
    clip->edge_out = TEdgeMode::Precise;
    clip->group = "g77";
    clip->transform.rotation = 90;
    clip->transform.zoom = 1.5;
    std::string id = clip->id;
    std::string before = project.ToJson();
    tl->SetCursorTime(3);
    tl->SplitAtCursor(precise, false);
    ASSERT_EQ(Track(0).Count(), 2);
    TClip* left = FindClip(id);
    // The left half keeps the identifier, and the right half gets it with "_b" added.
    TClip* right = FindClip(id + "_b");
    ASSERT_TRUE(left && right);
    // The first argument of SplitAtCursor sets both edges at the joint. The outer edges stay
    // Precise in either round.
    TEdgeMode joint = precise ? TEdgeMode::Precise : TEdgeMode::Snap;
    EXPECT_DOUBLE_EQ(left->duration, 2);
    EXPECT_DOUBLE_EQ(left->fade_in, 0.5);
    // The fades are shared out, not copied: the left half keeps the fade-in, the right half takes
    // the fade-out, and neither fades at the joint.
    EXPECT_DOUBLE_EQ(left->fade_out, 0);
    EXPECT_EQ(left->edge_in, TEdgeMode::Precise);
    EXPECT_EQ(left->edge_out, joint);
    EXPECT_EQ(right->media, left->media);
    EXPECT_EQ(right->kind, TClipKind::Video);
    EXPECT_DOUBLE_EQ(right->src_in, 2.5);
    EXPECT_DOUBLE_EQ(right->tl_start, 3);
    EXPECT_DOUBLE_EQ(right->duration, 2);
    EXPECT_EQ(right->edge_in, joint);
    EXPECT_EQ(right->edge_out, TEdgeMode::Precise);
    EXPECT_DOUBLE_EQ(right->volume, 0.8);
    EXPECT_DOUBLE_EQ(right->opacity, 0.9);
    EXPECT_DOUBLE_EQ(right->fade_in, 0);
    EXPECT_DOUBLE_EQ(right->fade_out, 0.7);
    // The right half of a linked clip is linked anew, apart from the left half.
    EXPECT_EQ(left->group, "g77");
    EXPECT_FALSE(right->group.empty());
    EXPECT_NE(right->group, "g77");
    EXPECT_EQ(right->transform, left->transform);
    // Comes last in the round, because undo and redo rebuild the project and left and right must
    // not be used after that.
    ExpectUndoRedo(before, project.ToJson());
  }
  // One per cut: the undo and redo in each round did not count as edits.
  EXPECT_EQ(edits, 2);
}

TEST_F(Commands, CutFollowsTheHoveredTrackAndItsGroup) {
  TMediaItem* sound = AddVideo("/m/a.mp4", 100, true);
  TMediaItem* mute = AddVideo("/m/b.mp4", 100);
  PlaceLinked(0, sound, 0, 10);  // V1 and A1, one group
  Place(1, mute, 0, 10);         // V2, no group
  struct Case {
    // Row 0 is V1, 1 is V2, 2 is A1 and 3 is A2. Hovering either linked track cuts both partners,
    // V2 is cut alone, and -1 (no track) cuts every clip under the cursor. The empty A2 cuts
    // nothing, though other tracks have clips there.
    int hover;
    int counts[4];  // clips per track after the cut
  } cases[] = {{0, {2, 1, 2, 0}},
               {2, {2, 1, 2, 0}},
               {1, {1, 2, 1, 0}},
               {-1, {2, 2, 2, 0}},
               {3, {1, 1, 1, 0}}};
  for (const Case& c : cases) {
    std::string before = project.ToJson();
    tl->HoverTrack = c.hover;
    tl->SetCursorTime(4);
    tl->SplitAtCursor(false, true);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Track(i).Count(), c.counts[i]) << c.hover << " " << i;
    // A cut that found nothing left no step, so undoing after it would fail or take back something
    // else. After a real cut, undo gives the next case uncut clips.
    if (project.ToJson() != before) {
      ASSERT_TRUE(project.Undo());
    }
  }
}

TEST_F(Commands, CuttingTwiceKeepsIdentifiersUnique) {
  TMediaItem* item = AddVideo("/m/a.mp4", 100);
  TClip* clip = Place(0, item, 0, 10);
  // Going from right to left cuts the original clip each time, since the left half keeps its
  // identifier. After 8 the name with "_b" is taken, so the cut at 6 has to find another one,
  // "_b_b".
  for (double t : {8.0, 6.0, 4.0}) {
    tl->SetCursorTime(t);
    tl->SplitAtCursor(false, false);
  }
  ASSERT_EQ(Track(0).Count(), 4);
  EXPECT_NE(FindClip(clip->id + "_b"), nullptr);
  EXPECT_NE(FindClip(clip->id + "_b_b"), nullptr);
  ExpectConsistent(project);
}

TEST_F(Commands, CtrlGUngroupsAndGroupsAgain) {
  TMediaItem* sound = AddVideo("/m/a.mp4", 100, true);
  TClip* video = PlaceLinked(0, sound, 0, 5);
  TClip* audio = Track(2).clips[0].get();
  std::string group = video->group;
  ASSERT_FALSE(group.empty());
  tl->SelectAll();
  // Two clips were selected, but the change is reported once.
  EXPECT_EQ(selection_changes, 1);
  std::string before = project.ToJson();
  // Both selected clips share one group, so the key dissolves it. A selection without a common
  // group is grouped instead.
  Key(Qt::Key_G, Qt::ControlModifier);
  EXPECT_EQ(video->group, "");
  EXPECT_EQ(audio->group, "");
  ExpectUndoRedo(before, project.ToJson());
  sound = project.FindMediaByPath("/m/a.mp4");  // undo and redo rebuilt the pool
  video = Track(0).clips[0].get();
  audio = Track(2).clips[0].get();
  // Set on the flags directly, as video and audio now point to the rebuilt clips.
  video->selected = audio->selected = true;
  Key(Qt::Key_G, Qt::ControlModifier);
  EXPECT_FALSE(video->group.empty());
  // A group made again gets a fresh name, not the dissolved one.
  EXPECT_NE(video->group, group);
  EXPECT_EQ(audio->group, video->group);
  // One clip of a group with one outside it: mixed, so both get a new group.
  TClip* loose = Place(1, sound, 0, 5);
  audio->selected = false;
  loose->selected = true;
  std::string previous = video->group;
  Key(Qt::Key_G, Qt::ControlModifier);
  EXPECT_EQ(loose->group, video->group);
  EXPECT_NE(video->group, previous);
  // The partner that was not selected stays behind in the old group: grouping touches selected
  // clips only.
  EXPECT_EQ(audio->group, previous);
  project.ClearSelection();
  THistory idle = Capture(project);
  Key(Qt::Key_G, Qt::ControlModifier);
  ExpectUntouched(project, idle);
}

TEST_F(Commands, DeleteTakesTheWholeGroup) {
  TMediaItem* sound = AddVideo("/m/a.mp4", 100, true);
  TMediaItem* mute = AddVideo("/m/b.mp4", 100);
  TClip* video = PlaceLinked(0, sound, 0, 5);
  TClip* keep = Place(0, mute, 6, 2);
  Place(1, mute, 0, 2);
  // Only the video is selected. Its sound on A1 has to go through the group, while the unlinked
  // clips on V1 and V2 stay.
  video->selected = true;
  std::string before = project.ToJson();
  Key(Qt::Key_Delete);
  EXPECT_EQ(Track(0).Count(), 1);
  // Compares the object itself, so it has to come before the undo check, which rebuilds the clips.
  EXPECT_EQ(Track(0).clips[0].get(), keep);
  EXPECT_EQ(Track(1).Count(), 1);
  EXPECT_EQ(Track(2).Count(), 0);
  EXPECT_EQ(edits, 1);
  ExpectUndoRedo(before, project.ToJson());
  // Taken after the redo: the deleted clips took the selection with them, so another delete has
  // nothing to work on.
  THistory idle = Capture(project);
  tl->DeleteSelected();  // nothing selected any more
  ExpectUntouched(project, idle);
}

TEST_F(Commands, CloseGapInBothRippleModes) {
  AddVideo("/m/a.mp4", 100);
  for (TRippleMode mode : {TRippleMode::Current, TRippleMode::All}) {
    // Undo rebuilds the pool: look the item up again after each round.
    TMediaItem* item = project.FindMediaByPath("/m/a.mp4");
    ASSERT_NE(item, nullptr);
    for (auto& track : project.tracks) track->clips.clear();
    project.ripple_mode = mode;
    Place(0, item, 0, 2);
    // The gap on V1 runs from 2 to 5 s, so closing it moves this clip 3 s to the left.
    TClip* after_gap = Place(0, item, 5, 2);
    TClip* other_early = Place(1, item, 1, 2);
    TClip* other_late = Place(1, item, 6, 2);
    std::string before = project.ToJson();
    tl->HoverTrack = 0;
    tl->SetCursorTime(3);
    tl->CloseGapAtCursor();
    EXPECT_DOUBLE_EQ(after_gap->tl_start, 2);
    EXPECT_DOUBLE_EQ(other_early->tl_start, 1);
    // In mode All the later clip on V2 moves by the same 3 s, from 6 to 3, right up to the end of
    // other_early. That one starts before the gap and stays. In mode Current V2 does not move at
    // all.
    EXPECT_DOUBLE_EQ(other_late->tl_start, mode == TRippleMode::All ? 3 : 6);
    ExpectUndoRedo(before, project.ToJson());
  }
}

TEST_F(Commands, CloseGapNeedsAGapUnderTheCursorOnTheHoveredTrack) {
  TMediaItem* item = AddVideo("/m/a.mp4", 100);
  Place(0, item, 1, 2);       // gap 0 .. 1 before it
  Place(0, item, 3.0004, 2);  // a gap under 0.0005 s does not count
  Place(0, item, 8, 2);
  // The clips lie at 1 .. 3, 3.0004 .. 5.0004 and 8 .. 10 s. So 0.5 and 6 are in real gaps, 1.5 is
  // inside a clip, and 11 is past the last clip, with nothing left to pull back. Track 1 is empty,
  // and -1 closes nothing, unlike a cut, which then takes all tracks.
  struct Case {
    int hover;
    double cursor;
    bool closes;
  } cases[] = {{0, 0.5, true},   {0, 1.5, false}, {0, 3.0002, false}, {0, 11, false},
               {-1, 0.5, false}, {1, 0.5, false}, {0, 6, true}};
  for (const Case& c : cases) {
    THistory before = Capture(project);
    tl->HoverTrack = c.hover;
    tl->SetCursorTime(c.cursor);
    tl->CloseGapAtCursor();
    if (c.closes) {
      EXPECT_NE(project.ToJson(), before.json) << c.cursor;
      // Puts the gap back, so each case meets the same three clips.
      ASSERT_TRUE(project.Undo());
    } else {
      ExpectUntouched(project, before);
    }
  }
}

TEST_F(Commands, UndoAndRedoRestoreTheRippleStateOfTheirSnapshots) {
  TMediaItem* item = AddVideo("/m/a.mp4", 100);
  Place(0, item, 0, 4);
  // The cut below takes the snapshot that carries these two values, and undo has to bring them
  // back along with the clip.
  project.ripple_enabled = true;  // switched on: not an undo step of its own
  project.ripple_mode = TRippleMode::All;
  tl->SetCursorTime(2);
  tl->SplitAtCursor(false, false);
  // Changed between the cut and the undo. Undo saves the state it leaves for redo, so redo returns
  // to these values and not to those at the time of the cut.
  project.ripple_enabled = false;
  project.ripple_mode = TRippleMode::Current;
  ASSERT_TRUE(project.Undo());
  EXPECT_TRUE(project.ripple_enabled);
  EXPECT_EQ(project.ripple_mode, TRippleMode::All);
  EXPECT_EQ(Track(0).Count(), 1);
  ASSERT_TRUE(project.Redo());
  EXPECT_FALSE(project.ripple_enabled);
  EXPECT_EQ(project.ripple_mode, TRippleMode::Current);
  EXPECT_EQ(Track(0).Count(), 2);
}

TEST_F(Commands, KeysAndWheel) {
  TMediaItem* item = AddVideo("/m/a.mp4", 100);
  // With the clip on the other track the content spans 3 .. 30 s. End therefore goes to 30 - 1/25
  // = 29.96, and Home to the first clip's start at 3, not to 0.
  Place(0, item, 3, 10);
  Place(1, item, 20, 10);
  Key(Qt::Key_Up, Qt::ShiftModifier);
  EXPECT_DOUBLE_EQ(tl->WaveGain, 1.5);
  Key(Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_DOUBLE_EQ(tl->WaveGain, 1);
  Key(Qt::Key_End);
  // The last frame (of 25 per second without a master): at the end itself nothing shows.
  EXPECT_DOUBLE_EQ(tl->CursorTime, 29.96);
  Key(Qt::Key_Home);
  EXPECT_DOUBLE_EQ(tl->CursorTime, 3);
  Key(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(project.SelectedCount(), 2);
  // Zooming must keep the time under the pointer in its column, so it is noted before the wheel
  // turns.
  double anchor = tl->XToTime(400);
  Wheel(400, 100, 120, Qt::ControlModifier);
  // One notch (120 units) multiplies the scale by 1.25, from 20 to 25 pixels per second, and a
  // notch back divides it again.
  EXPECT_DOUBLE_EQ(tl->PixelsPerSecond, 25);
  EXPECT_NEAR(tl->XToTime(400), anchor, 1e-9);
  Wheel(400, 100, -120, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(tl->PixelsPerSecond, 20);
  Wheel(400, 100, -120, Qt::ShiftModifier);
  // A notch scrolls by 1450 / 3 pixels, which at 20 pixels per second is about 24.17 s.
  EXPECT_NEAR(tl->ScrollTime, 1450 / 3.0 / 20, 1e-9);
  Wheel(400, 100, 60, Qt::ShiftModifier);  // half a notch waits for the other half
  EXPECT_NEAR(tl->ScrollTime, 1450 / 3.0 / 20, 1e-9);
  Wheel(400, 100, 60, Qt::ShiftModifier);
  EXPECT_DOUBLE_EQ(tl->ScrollTime, 0);
  // Without a project, keys and wheel must do no harm, and the scale stays at 20.
  tl->SetProject(nullptr);
  Key(Qt::Key_End);
  Wheel(400, 100, 120, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(tl->PixelsPerSecond, 20);
}

TEST_F(Commands, SnapCandidatesInOrderTheFirstOfEquallyNearWins) {
  TMediaItem* item = AddVideo("/m/a.mp4", 100);
  TClip* dragged = Place(0, item, 50, 2);
  // Quarters and eighths are exact in binary, so the ties below are true ties: 10.125 is 0.125
  // from both edges, and 5.0 is 0.25 from both the cursor and 4.75. Rounding cannot pick the
  // winner; the order of the candidates does.
  Place(0, item, 10, 0.25);  // start 10, end 10.25
  Place(1, item, 4.75, 3);   // start 4.75, end 7.75
  // Without this set, 50.1 would snap to the dragged clip's own start, only 0.1 s away and within
  // the 0.4 s reach.
  TClipSet excluded{dragged};
  struct Case {
    double t, cursor, expected;
  } cases[] = {{5.0, 5.25, 5.25},  // the cursor comes before the clip start at 4.75, as near
               {10.125, 30, 10},   // a clip's start comes before its end, as near
               {10.2, 30, 10.25},  // the nearer one wins
               {0.3, 30, 0},       // 0 is a candidate
               {5.5, 30, 5.5},     // 0.75 from everything: too far
               {50.1, 30, 50.1}};  // the dragged clip's own edges are not candidates
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(SnapTime(project, c.t, 0.4, c.cursor, excluded), c.expected) << c.t;
}
