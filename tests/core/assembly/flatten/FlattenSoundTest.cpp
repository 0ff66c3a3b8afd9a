// The sound pass (the sound rule), the per-track sound lists and both passes together.
#include "FlattenFixture.h"

namespace {

// The second clip sounds from 1 to 3, which cuts the first into three pieces. Unlike the picture
// pass, an upper track does not hide a lower one: where both sound, they become layers of one mix.
TEST_F(FlattenTest, SoundOfSeveralTracksIsMixed) {
  TClip* a1 = Clip("A1", Media("/m/a.mp4"), 0, 0, 4);
  TClip* a2 = Clip("A2", Media("/m/music.m4a"), 5, 1, 2);
  a1->volume = 0.8;
  a2->volume = 0.5;
  FlattenAudio();
  ASSERT_EQ(audio.size(), 3u);
  EXPECT_TRUE(audio[0].Layers.empty());
  // A piece with a single source keeps its volume in Volume. In the mixed piece, the volumes move
  // into From and To of the layers.
  EXPECT_DOUBLE_EQ(audio[0].Volume, 0.8);
  const TFlatSegment& mid = audio[1];
  ASSERT_EQ(mid.Layers.size(), 2u);
  EXPECT_TRUE(mid.NeedsRender);
  EXPECT_EQ(mid.Layers[0].File, "/m/a.mp4");
  EXPECT_DOUBLE_EQ(mid.Layers[0].SourceIn, 1);
  EXPECT_DOUBLE_EQ(mid.Layers[0].From, 0.8);
  EXPECT_DOUBLE_EQ(mid.Layers[0].To, 0.8);
  EXPECT_EQ(mid.Layers[1].File, "/m/music.m4a");
  EXPECT_DOUBLE_EQ(mid.Layers[1].SourceIn, 5);
  EXPECT_DOUBLE_EQ(mid.Layers[1].From, 0.5);
  EXPECT_DOUBLE_EQ(mid.Layers[1].To, 0.5);
  EXPECT_TRUE(audio[2].Layers.empty());
  EXPECT_DOUBLE_EQ(audio[2].SourceIn, 3);
}

// The ramps of a crossfade are scaled by the volumes, so the first clip falls from 0.6 to 0 and
// the second rises from 0 to 0.9. The clip on A2 runs through it at a steady 0.3 as a third layer.
TEST_F(FlattenTest, SameTrackSoundOverlapCrossfadesAtTheVolumes) {
  TClip* first = Clip("A1", Media("/m/a.mp4"), 0, 0, 3);
  TClip* second = Clip("A1", Media("/m/b.mp4"), 0, 2, 3);
  TClip* under = Clip("A2", Media("/m/c.mp4"), 0, 0, 5);
  first->volume = 0.6;
  second->volume = 0.9;
  under->volume = 0.3;
  FlattenAudio();
  ASSERT_EQ(audio.size(), 3u);
  const TSegmentLayers& layers = audio[1].Layers;
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_EQ(layers[0].File, "/m/a.mp4");
  EXPECT_DOUBLE_EQ(layers[0].From, 0.6);
  EXPECT_DOUBLE_EQ(layers[0].To, 0);
  EXPECT_EQ(layers[1].File, "/m/b.mp4");
  EXPECT_DOUBLE_EQ(layers[1].From, 0);
  EXPECT_DOUBLE_EQ(layers[1].To, 0.9);
  EXPECT_EQ(layers[2].File, "/m/c.mp4");
  EXPECT_DOUBLE_EQ(layers[2].From, 0.3);
  // Outside the overlap the lower track still sounds with the upper one.
  ASSERT_EQ(audio[0].Layers.size(), 2u);
  EXPECT_DOUBLE_EQ(audio[0].Layers[0].From, 0.6);
}

// The cuts are those of a picture fade, at 1 and 2, but here the ramps run between 0 and the
// clip's volume of 0.5 rather than 1.
TEST_F(FlattenTest, SoundFadesShapeTheGain) {
  TClip* c = Clip("A1", Media("/m/a.mp4"), 0, 0, 4);
  c->volume = 0.5;
  c->fade_in = 1;
  c->fade_out = 2;
  FlattenAudio();
  ASSERT_EQ(audio.size(), 3u);
  ASSERT_EQ(audio[0].Layers.size(), 1u);
  EXPECT_DOUBLE_EQ(audio[0].Layers[0].From, 0);
  EXPECT_DOUBLE_EQ(audio[0].Layers[0].To, 0.5);
  EXPECT_TRUE(audio[0].NeedsRender);
  EXPECT_TRUE(audio[1].Layers.empty());
  // A volume other than 1 does not by itself make a piece need rendering; the changing gain at the
  // two ends does.
  EXPECT_FALSE(audio[1].NeedsRender);
  ASSERT_EQ(audio[2].Layers.size(), 1u);
  EXPECT_DOUBLE_EQ(audio[2].Layers[0].From, 0.5);
  EXPECT_DOUBLE_EQ(audio[2].Layers[0].To, 0);
  EXPECT_TRUE(audio[2].NeedsRender);
}

// A black filler on a sound track adds no layer and, unlike in the picture pass, covers nothing:
// A2 plays as a plain piece from 1 to 3. The filler still gives the timeline its 4 s, hence the
// gap at the end.
TEST_F(FlattenTest, SoundIgnoresBlackFillers) {
  TClip* black = Clip("A1", Media("/m/a.mp4"), 0, 0, 4);
  black->kind = TClipKind::Black;
  Clip("A2", Media("/m/b.mp4"), 0, 1, 2);
  FlattenAudio();
  ASSERT_EQ(audio.size(), 3u);
  EXPECT_EQ(audio[0].Kind, fsGap);
  EXPECT_EQ(audio[1].File, "/m/b.mp4");
  EXPECT_TRUE(audio[1].Layers.empty());
  EXPECT_EQ(audio[2].Kind, fsGap);
}

TEST_F(FlattenTest, TimelineLengthCoversBothKinds) {
  EXPECT_DOUBLE_EQ(TimelineLength(project), 0);
  // An empty timeline is reported by the same false result as a cancelled pass, and both lists
  // stay empty.
  EXPECT_FALSE(FlattenTimeline(project, video, audio, requests));
  EXPECT_TRUE(video.empty());
  EXPECT_TRUE(audio.empty());

  Clip("V1", Media("/m/a.mp4"), 0, 0, 2);
  Clip("A1", Media("/m/s.m4a"), 0, 1, 4);
  Clip("A2", Media("/m/t.m4a"), 0, 0, 9);
  Track("A2")->muted = true;
  // The sound on A1 ends at 1 + 4 = 5, later than the picture at 2. The 9 s clip does not count
  // because its track is muted.
  EXPECT_DOUBLE_EQ(TimelineLength(project), 5);
}

// The two passes have four gaps between them, at 0 and 4 s in each list, and all are served by one
// black request, since the list of requests is shared and holds no file twice.
TEST_F(FlattenTest, BothPassesAskForEachInsertOnce) {
  TMediaItem* a = Media("/m/a.mp4");
  Clip("V1", a, 0, 2, 2);
  Clip("A1", a, 0, 2, 2);
  Clip("V1", Media("/pics/p.png", PictureInfo()), 0, 5, 1);
  ASSERT_TRUE(FlattenTimeline(project, video, audio, requests));
  ASSERT_EQ(video.size(), 4u);  // gap, piece, gap, picture
  ASSERT_EQ(audio.size(), 3u);  // gap, piece, gap to the end
  EXPECT_DOUBLE_EQ(TotalDuration(video), 6);
  EXPECT_DOUBLE_EQ(TotalDuration(audio), 6);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Kind, grBlack);
  EXPECT_EQ(requests[0].OutPath, Insert(grBlack, 15));
  EXPECT_DOUBLE_EQ(requests[0].Length, 15);
  EXPECT_EQ(requests[1].Kind, grPicture);
  // Gaps in the sound pass read the black insert as well, so no separate silence is requested.
  EXPECT_EQ(audio[0].File, Insert(grBlack, 15));
}

// With no clip on a picture track, the picture list is still filled to the full 3 s, so both lists
// cover the same time.
TEST_F(FlattenTest, SoundOnlyEditHasBlackPicture) {
  Clip("A1", Media("/m/s.m4a"), 0, 0, 3);
  ASSERT_TRUE(FlattenTimeline(project, video, audio, requests));
  ASSERT_EQ(video.size(), 1u);
  EXPECT_EQ(video[0].Kind, fsGap);
  EXPECT_DOUBLE_EQ(video[0].Duration, 3);
  ASSERT_EQ(audio.size(), 1u);
  EXPECT_EQ(audio[0].File, "/m/s.m4a");
}

TEST_F(FlattenTest, AudioTrackListWithSilences) {
  TMediaItem* a = Media("/m/a.mp4");
  Clip("A1", a, 10, 1, 2);
  Clip("A1", a, 20, 2.5, 2);  // overlaps the first: starts where it ends
  Clip("A1", a, 30, 3, 1);    // lies inside the second: skipped
  Clip("A1", a, 0, 4.5, 1)->media = "m999";
  Clip("A1", a, 40, 6, 1)->volume = 0.5;
  TFlatSegmentArray list;
  // Lists a single track up to the given end of 8 s, without crossfades: overlaps are resolved by
  // trimming the later clip. The pieces last 1, 2, 1.5, 1.5, 1 and 1 seconds. The second clip
  // loses the 0.5 s before 3, so it starts at source 20.5 and keeps 1.5 s.
  ASSERT_TRUE(FlattenAudioTrack(project, *Track("A1"), 8, list, requests));
  ASSERT_EQ(list.size(), 6u);
  EXPECT_EQ(list[0].Kind, fsGap);
  EXPECT_DOUBLE_EQ(list[0].Duration, 1);
  // The list of one track fills its gaps with silence inserts, where the sound pass uses black
  // ones.
  EXPECT_EQ(list[0].File, Insert(grSilence, 15));
  EXPECT_DOUBLE_EQ(list[1].SourceIn, 10);
  EXPECT_DOUBLE_EQ(list[1].Duration, 2);
  EXPECT_DOUBLE_EQ(list[2].SourceIn, 20.5);
  EXPECT_DOUBLE_EQ(list[2].Duration, 1.5);
  EXPECT_EQ(list[3].Kind, fsGap);  // up to the clip at 6: the unknown item sounds as silence
  EXPECT_DOUBLE_EQ(list[3].Duration, 1.5);
  EXPECT_DOUBLE_EQ(list[4].Volume, 0.5);
  EXPECT_DOUBLE_EQ(list[5].Duration, 1);
  EXPECT_DOUBLE_EQ(TotalDuration(list), 8);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Kind, grSilence);
  EXPECT_DOUBLE_EQ(requests[0].Length, 15);
}

// The result is false although the list is not empty: it still holds a gap. A caller has to look
// at the result, not at the size of the list.
TEST_F(FlattenTest, AudioTrackWithoutClipsFails) {
  TFlatSegmentArray list;
  EXPECT_FALSE(FlattenAudioTrack(project, *Track("A1"), 3, list, requests));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Kind, fsGap);
}

}  // namespace
