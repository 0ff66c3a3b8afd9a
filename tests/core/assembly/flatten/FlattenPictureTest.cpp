// The picture pass: top clip, gaps, pictures, pieces, layers by precedence and merging.
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "FlattenFixture.h"
#include "platform/uPaths.h"
#include "support/CaseNames.h"

namespace {

// A clip that matches the master, with no fade and no neighbour, is the base case: one fsClip
// segment that reads the source itself from 3 s, with no filter, no layers and no insert to make.
// The tests below take an empty Layers list as the sign of such a plain piece.
TEST_F(FlattenTest, OneClipIsOnePlainPiece) {
  TMediaItem* a = Media("/m/a.mp4");
  Clip("V1", a, 3, 0, 4);
  FlattenVideo();
  ASSERT_EQ(video.size(), 1u);
  EXPECT_EQ(video[0].Kind, fsClip);
  EXPECT_EQ(video[0].File, "/m/a.mp4");
  EXPECT_DOUBLE_EQ(video[0].SourceIn, 3);
  EXPECT_DOUBLE_EQ(video[0].Duration, 4);
  EXPECT_FALSE(video[0].NeedsRender);
  EXPECT_TRUE(video[0].Filter.empty());
  EXPECT_TRUE(video[0].Layers.empty());
  EXPECT_TRUE(requests.empty());
}

// The clips lie at 0 to 3 and 2 to 5, so the timeline is cut at 2 and 3 into pieces of 2, 1 and 2
// seconds. The overlap alone becomes a layered piece; the parts on either side stay plain and need
// no rendering.
TEST_F(FlattenTest, SameTrackOverlapIsATransitionBetweenPlainPieces) {
  TMediaItem* a = Media("/m/a.mp4");
  TMediaItem* b = Media("/m/b.mp4");
  Clip("V1", a, 0, 0, 3);
  Clip("V1", b, 10, 2, 3);
  FlattenVideo();
  ASSERT_EQ(video.size(), 3u);
  EXPECT_TRUE(video[0].Layers.empty());
  EXPECT_DOUBLE_EQ(video[0].Duration, 2);
  const TFlatSegment& mid = video[1];
  EXPECT_DOUBLE_EQ(mid.Duration, 1);
  EXPECT_TRUE(mid.NeedsRender);
  ASSERT_EQ(mid.Layers.size(), 2u);
  EXPECT_EQ(mid.Layers[0].File, "/m/a.mp4");
  // Each layer reads its file from where its clip stands when the piece begins: the first clip is
  // 2 s into its source by then, the second is at its own in point, 10.
  EXPECT_DOUBLE_EQ(mid.Layers[0].SourceIn, 2);
  EXPECT_DOUBLE_EQ(mid.Layers[0].From, 1);
  EXPECT_DOUBLE_EQ(mid.Layers[0].To, 0);
  EXPECT_DOUBLE_EQ(mid.Layers[0].Level, 1);
  EXPECT_EQ(mid.Layers[1].File, "/m/b.mp4");
  EXPECT_DOUBLE_EQ(mid.Layers[1].SourceIn, 10);
  EXPECT_DOUBLE_EQ(mid.Layers[1].From, 0);
  EXPECT_DOUBLE_EQ(mid.Layers[1].To, 1);
  // The source already has the master's parameters, and as a plain piece it has no filter; as a
  // layer it still carries one.
  EXPECT_FALSE(mid.Layers[0].Filter.empty());
  EXPECT_EQ(video[2].File, "/m/b.mp4");
  // The second clip has spent one second in the overlap, so its plain part goes on from 10 + 1 =
  // 11.
  EXPECT_DOUBLE_EQ(video[2].SourceIn, 11);
  EXPECT_TRUE(video[2].Layers.empty());
}

// V1 lies above V2 here. While the upper clip counts as opaque the lower one leaves no trace in
// the list; once it is translucent, both become layers of a single piece.
TEST_F(FlattenTest, UpperTrackHidesLowerUnlessTranslucent) {
  TMediaItem* a = Media("/m/a.mp4");
  TMediaItem* b = Media("/m/b.mp4");
  TClip* top = Clip("V1", a, 0, 0, 4);
  Clip("V2", b, 5, 0, 4);
  FlattenVideo();
  ASSERT_EQ(video.size(), 1u);
  EXPECT_EQ(video[0].File, "/m/a.mp4");
  EXPECT_TRUE(video[0].Layers.empty());

  top->opacity = 0.9995;  // still counts as opaque
  FlattenVideo();
  EXPECT_TRUE(video[0].Layers.empty());

  top->opacity = 0.5;
  // The same member list goes in again without being cleared. The size of 1 checked next shows
  // that a pass replaces the old content instead of adding to it.
  FlattenVideo();
  ASSERT_EQ(video.size(), 1u);
  ASSERT_EQ(video[0].Layers.size(), 2u);
  // Layers are listed from the bottom up: the lower track's clip comes first at full strength,
  // then the translucent clip with its opacity at both ends, because nothing changes during the
  // piece.
  EXPECT_EQ(video[0].Layers[0].File, "/m/b.mp4");
  EXPECT_DOUBLE_EQ(video[0].Layers[0].SourceIn, 5);
  EXPECT_DOUBLE_EQ(video[0].Layers[0].From, 1);
  EXPECT_DOUBLE_EQ(video[0].Layers[0].To, 1);
  EXPECT_EQ(video[0].Layers[1].File, "/m/a.mp4");
  EXPECT_DOUBLE_EQ(video[0].Layers[1].From, 0.5);
  EXPECT_DOUBLE_EQ(video[0].Layers[1].To, 0.5);
  EXPECT_TRUE(video[0].NeedsRender);
}

// A translucent clip needs something beneath it. With no lower clip, a black insert takes the
// bottom layer, so the piece has two layers just as it would over a real clip.
TEST_F(FlattenTest, TranslucentClipOverNothingShowsOverBlack) {
  TClip* top = Clip("V1", Media("/m/a.mp4"), 0, 0, 2);
  top->opacity = 0.25;
  FlattenVideo();
  ASSERT_EQ(video.size(), 1u);
  ASSERT_EQ(video[0].Layers.size(), 2u);
  // The piece lasts 2 s, but inserts come in standard lengths, the shortest being 15 s; the layer
  // reads the start of that file.
  EXPECT_EQ(video[0].Layers[0].File, Insert(grBlack, 15));
  EXPECT_DOUBLE_EQ(video[0].Layers[0].SourceIn, 0);
  EXPECT_DOUBLE_EQ(video[0].Layers[1].From, 0.25);
  // The black insert the layer needs is requested like a gap's.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Kind, grBlack);
  EXPECT_EQ(requests[0].OutPath, Insert(grBlack, 15));
}

// Fades of 1 and 2 seconds cut the 4 s clip at 1 and at 4 - 2 = 2. The faded ends are rendered,
// each from a single layer whose From and To hold the ramp, while the second between them stays a
// plain piece.
TEST_F(FlattenTest, FadesMakeOneLayerEach) {
  TClip* c = Clip("V1", Media("/m/a.mp4"), 0, 0, 4);
  c->fade_in = 1;
  c->fade_out = 2;
  FlattenVideo();
  ASSERT_EQ(video.size(), 3u);
  ASSERT_EQ(video[0].Layers.size(), 1u);
  EXPECT_DOUBLE_EQ(video[0].Duration, 1);
  EXPECT_DOUBLE_EQ(video[0].Layers[0].From, 0);
  EXPECT_DOUBLE_EQ(video[0].Layers[0].To, 1);
  EXPECT_TRUE(video[0].NeedsRender);
  EXPECT_TRUE(video[1].Layers.empty());
  EXPECT_FALSE(video[1].NeedsRender);
  ASSERT_EQ(video[2].Layers.size(), 1u);
  EXPECT_DOUBLE_EQ(video[2].Layers[0].From, 1);
  EXPECT_DOUBLE_EQ(video[2].Layers[0].To, 0);
  // The fade-out begins 2 s into the clip, and the clip starts at source 0, so the layer reads
  // from 2.
  EXPECT_DOUBLE_EQ(video[2].Layers[0].SourceIn, 2);
}

// Three effects compete for the same two seconds, and one of them decides the layers: a transition
// before opacity, opacity before a fade. The effects are not multiplied together.
TEST_F(FlattenTest, LayerPrecedence) {
  TMediaItem* a = Media("/m/a.mp4");
  TMediaItem* b = Media("/m/b.mp4");
  TClip* first = Clip("V1", a, 0, 0, 2);
  first->opacity = 0.5;
  // The fade lasts as long as the clip, so it adds no cut and the result is one piece whichever
  // effect wins.
  first->fade_in = 2;
  Clip("V2", b, 0, 0, 2);
  // Opacity wins over the fade.
  FlattenVideo();
  ASSERT_EQ(video.size(), 1u);
  ASSERT_EQ(video[0].Layers.size(), 2u);
  // Had the fade won, From would be 0, the start of its ramp.
  EXPECT_DOUBLE_EQ(video[0].Layers[1].From, 0.5);

  // A transition wins over opacity; on equal starts the top clip fades out.
  Clip("V1", b, 7, 0, 2);
  FlattenVideo();
  ASSERT_EQ(video.size(), 1u);
  ASSERT_EQ(video[0].Layers.size(), 2u);
  // Both layers now come from V1. The V2 clip is gone from the list, and the first clip's opacity
  // of 0.5 no longer counts: it fades from 1, not from 0.5.
  EXPECT_EQ(video[0].Layers[0].File, "/m/a.mp4");
  EXPECT_DOUBLE_EQ(video[0].Layers[0].From, 1);
  EXPECT_DOUBLE_EQ(video[0].Layers[0].To, 0);
  EXPECT_DOUBLE_EQ(video[0].Layers[1].SourceIn, 7);
}

// The first clip ends at 2 and the second starts at 2.0003. A stretch of 0.3 ms is too short for a
// segment, so no gap appears between them and neither neighbour is lengthened to cover it.
TEST_F(FlattenTest, CloseBoundaryPointsMakeNoSegment) {
  TMediaItem* a = Media("/m/a.mp4");
  Clip("V1", a, 0, 0, 2);
  Clip("V1", a, 10, 2.0003, 2);
  FlattenVideo();
  ASSERT_EQ(video.size(), 2u);
  EXPECT_DOUBLE_EQ(video[0].Duration, 2);
  EXPECT_DOUBLE_EQ(video[1].SourceIn, 10);
  // The end, 2.0003 + 2, is a rounded sum, so taking the start off again need not give exactly 2.
  EXPECT_NEAR(video[1].Duration, 2, 1e-9);
}

// The sound clip makes the timeline 5 s long, and FlattenVideo passes that length to the picture
// pass. The picture list therefore has to fill 2 to 5 with black, or it would end before the
// sound.
TEST_F(FlattenTest, GapUpToTheTimelineEndIsBlack) {
  Clip("V1", Media("/m/a.mp4"), 0, 0, 2);
  Clip("A1", Media("/m/s.m4a"), 0, 0, 5);
  FlattenVideo();
  ASSERT_EQ(video.size(), 2u);
  EXPECT_EQ(video[1].Kind, fsGap);
  EXPECT_DOUBLE_EQ(video[1].Duration, 3);
  EXPECT_EQ(video[1].File, Insert(grBlack, 15));
  EXPECT_DOUBLE_EQ(video[1].SourceIn, 0);
  EXPECT_DOUBLE_EQ(video[1].Volume, 1);
}

// The two clips follow each other both on the timeline and in the source, so one segment from 0 to
// 5 covers them and the join needs no cut.
TEST_F(FlattenTest, ConsecutivePartsOfOneFileMerge) {
  TMediaItem* a = Media("/m/a.mp4");
  // The later clip is added first, so the result may not depend on the order in which the clips
  // were added.
  TClip* second = Clip("V1", a, 2, 2, 3);
  Clip("V1", a, 0, 0, 2);
  second->edge_out = TEdgeMode::Precise;
  FlattenVideo();
  ASSERT_EQ(video.size(), 1u);
  EXPECT_DOUBLE_EQ(video[0].SourceIn, 0);
  EXPECT_DOUBLE_EQ(video[0].Duration, 5);
  // The merged piece ends where its last part ends and must keep that part's mark; otherwise
  // merging would lose the exact cut at 5.
  EXPECT_TRUE(video[0].PreciseEnd);
}

// Describes the second of two clips that touch on the timeline; each row after the first changes
// one property. The expected count is 1 when the clips merge and 2 when they stay apart.
struct TMergeCase {
  const char* name;
  double second_src_in;
  double second_volume;
  bool second_flipped;
  size_t segments;
};

// GoogleTest finds this overload through the namespace of its argument, so it has to stay beside
// the struct; without it a failing case would be printed as raw bytes.
void PrintTo(const TMergeCase& c, std::ostream* os) { *os << c.name; }

class FlattenMerge : public FlattenTest, public ::testing::WithParamInterface<TMergeCase> {};

// The total stays 4 s in each row: whether the pieces merge must not change how much picture there
// is.
TEST_P(FlattenMerge, MergesOnlyLikePieces) {
  const TMergeCase& c = GetParam();
  TMediaItem* a = Media("/m/a.mp4");
  Clip("V1", a, 0, 0, 2);
  TClip* second = Clip("V1", a, c.second_src_in, 2, 2);
  second->volume = c.second_volume;
  second->transform.flip_h = c.second_flipped;
  FlattenVideo();
  EXPECT_EQ(video.size(), c.segments) << c.name;
  EXPECT_DOUBLE_EQ(TotalDuration(video), 4) << c.name;
}

// The first clip stops at source 2, which sets the limits: 2.0004 is 0.4 ms off and still merges,
// 2.0006 is 0.6 ms off and does not. A volume of 1.0009 against 1 is within 0.001 and merges,
// while 0.5 does not.
const TMergeCase kMerges[] = {
    {"continuing", 2, 1, false, 1},
    {"within half a millisecond", 2.0004, 1, false, 1},
    {"a jump in the source", 2.0006, 1, false, 2},
    {"volume within 0.001", 2, 1.0009, false, 1},
    {"another volume", 2, 0.5, false, 2},
    {"a transform of its own", 2, 1, true, 2},
};

INSTANTIATE_TEST_SUITE_P(Cases, FlattenMerge, ::testing::ValuesIn(kMerges), CaseName<TMergeCase>);

// The middle clip points at an id the pool does not know. It leaves neither a segment nor a gap,
// so the list holds 4 s although the clips reach to 6 s.
TEST_F(FlattenTest, MissingPoolItemLeavesNoSegment) {
  TMediaItem* a = Media("/m/a.mp4");
  Clip("V1", a, 0, 0, 2);
  Clip("V1", a, 20, 2, 2)->media = "m999";
  Clip("V1", a, 40, 4, 2);
  FlattenVideo();
  ASSERT_EQ(video.size(), 2u);
  EXPECT_DOUBLE_EQ(video[0].SourceIn, 0);
  EXPECT_DOUBLE_EQ(video[1].SourceIn, 40);
  EXPECT_DOUBLE_EQ(TotalDuration(video), 4);
}

TEST_F(FlattenTest, PicturesBecomePictureInserts) {
  TMediaItem* pic = Media("/pics/a.png", PictureInfo());
  // At 20 s the still is longer than the 15 s insert, so the next standard length, 60 s, has to be
  // chosen.
  TClip* c = Clip("V1", pic, 0, 1, 20);
  c->volume = 0.5;
  FlattenVideo();
  ASSERT_EQ(video.size(), 2u);
  EXPECT_EQ(video[0].Kind, fsGap);
  const TFlatSegment& seg = video[1];
  EXPECT_EQ(seg.Kind, fsPicture);
  EXPECT_EQ(seg.ImagePath, "/pics/a.png");
  EXPECT_DOUBLE_EQ(seg.Volume, 0.5);
  EXPECT_DOUBLE_EQ(seg.SourceIn, 0);
  EXPECT_EQ(seg.File, Insert(grPicture, 60, "/pics/a.png"));
  // Requests follow the order of the segments: the black for the gap from 0 to 1 comes first, then
  // the still.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].Kind, grPicture);
  EXPECT_EQ(requests[1].Input, "/pics/a.png");
  EXPECT_DOUBLE_EQ(requests[1].Length, 60);
  EXPECT_EQ(requests[1].OutPath, seg.File);
}

// A still with an unknown pool item follows the same rule as a clip: it is left out, with no gap
// in its place, and the list starts with the clip at 2 s.
TEST_F(FlattenTest, PictureWithoutPoolItemIsDropped) {
  Clip("V1", Media("/pics/a.png", PictureInfo()), 0, 0, 2)->media = "m999";
  Clip("V1", Media("/m/a.mp4"), 0, 2, 2);
  FlattenVideo();
  ASSERT_EQ(video.size(), 1u);
  EXPECT_EQ(video[0].File, "/m/a.mp4");
}

// The clip still refers to a media item, but its kind decides. It hides the track below as an
// opaque clip would, so V2 shows from 2 s on and has by then advanced to source 2.
TEST_F(FlattenTest, BlackFillerShowsBlack) {
  TClip* black = Clip("V1", Media("/m/a.mp4"), 0, 0, 2);
  black->kind = TClipKind::Black;
  Clip("V2", Media("/m/b.mp4"), 0, 0, 4);
  FlattenVideo();
  ASSERT_EQ(video.size(), 2u);
  EXPECT_EQ(video[0].Kind, fsGap);
  EXPECT_EQ(video[1].File, "/m/b.mp4");
  EXPECT_DOUBLE_EQ(video[1].SourceIn, 2);
}

// The cuts fall at 1, where the V1 clip covers V2, and at 3, where its fade-out begins. That gives
// V2 for 0 to 1, the clip's plain part for 1 to 3 and its fade for 3 to 5.
TEST_F(FlattenTest, PreciseStartAtAPreciseClipStartAndInsideAClip) {
  TClip* c = Clip("V1", Media("/m/a.mp4"), 0, 1, 4);
  c->edge_in = TEdgeMode::Precise;
  c->fade_out = 2;                         // splits the clip at 3
  Clip("V2", Media("/m/b.mp4"), 0, 0, 3);  // shows before the clip starts
  FlattenVideo();
  ASSERT_EQ(video.size(), 3u);
  EXPECT_FALSE(video[0].PreciseStart);
  EXPECT_EQ(video[1].File, "/m/a.mp4");
  EXPECT_TRUE(video[1].PreciseStart);
  EXPECT_DOUBLE_EQ(video[2].SourceIn, 2);
  EXPECT_FALSE(video[2].PreciseEnd);

  c->edge_out = TEdgeMode::Precise;
  FlattenVideo();
  // The clip's first piece ends at 3, inside the clip. The mark for a precise out edge belongs to
  // the piece that reaches the clip's real end at 5.
  EXPECT_FALSE(video[1].PreciseEnd);
  EXPECT_TRUE(video[2].PreciseEnd);
}

// Where a fade, an overlap or a clip above ends inside a snap clip, the clip goes on from
// exactly that frame: a jump to a keyframe there would replay or skip picture.
TEST_F(FlattenTest, APlainPieceThatBeginsInsideItsClipIsCutExactly) {
  struct TCase {
    const char* name;
    std::function<void()> build;
    double source_in;  // of the plain piece that follows
  };
  // The expected source positions follow from the layouts. The fade-in ends at 2 + 0.5 = 2.5. The
  // crossfade runs from 3.5 to 4, so the second clip goes on at 10 + 0.5 = 10.5. The upper clip
  // ends at 1 + 1.3 = 2.3, so the lower one reappears at 10 + 2.3 = 12.3.
  const std::vector<TCase> cases = {
      {"after a fade-in", [&] { Clip("V1", Media("/m/a.mp4"), 2, 0, 4)->fade_in = 0.5; }, 2.5},
      {"after a same-track crossfade",
       [&] {
         Clip("V1", Media("/m/a.mp4"), 0, 0, 4);
         Clip("V1", Media("/m/b.mp4"), 10, 3.5, 4);
       },
       10.5},
      {"after a clip above it",
       [&] {
         Clip("V2", Media("/m/b.mp4"), 10, 0, 4);
         Clip("V1", Media("/m/a.mp4"), 0, 1, 1.3);
       },
       12.3},
  };
  for (const TCase& one : cases) {
    SCOPED_TRACE(one.name);
    // The cases share one project, so the clips of the case before must go or they would overlap
    // the new ones.
    for (auto& track : project.tracks) track->clips.clear();
    one.build();
    FlattenVideo();
    // The piece is looked up by its source position because its index differs: second after a
    // fade-in, third in the other two cases. The tolerance allows for rounding in sums such as 10
    // + 2.3.
    const auto plain = std::find_if(video.begin(), video.end(), [&](const TFlatSegment& seg) {
      return seg.Layers.empty() && std::fabs(seg.SourceIn - one.source_in) < 1e-6;
    });
    ASSERT_NE(plain, video.end());
    EXPECT_TRUE(plain->PreciseStart);
    // The first piece begins where its clip begins, and that edge is not precise. The mark above
    // therefore comes from starting inside a clip, not from the clip's settings.
    EXPECT_FALSE(video.front().PreciseStart);
  }
}

// One source and what the picture pass must decide for it. In the rows below, an empty filter and
// needs_render being false go together.
struct TRenderCase {
  const char* name;
  TMediaInfo info;
  bool flip;
  bool normalised;
  bool needs_render;
  const char* filter;
};

void PrintTo(const TRenderCase& c, std::ostream* os) { *os << c.name; }

TMediaInfo WithCodec(const std::string& codec) {
  TMediaInfo info = VideoInfo();
  info.video_codec = codec;
  return info;
}

// Stored at the master's size, shown 36x64: a phone's portrait clip.
TMediaInfo Turned(int rotation) {
  TMediaInfo info = VideoInfo();
  info.rotation = rotation;
  return info;
}

TMediaInfo WithProfile(const std::string& profile) {
  TMediaInfo info = VideoInfo();
  info.video_profile = profile;
  return info;
}

class FlattenRender : public FlattenTest, public ::testing::WithParamInterface<TRenderCase> {};

TEST_P(FlattenRender, DecidesWhatMustBeReencoded) {
  const TRenderCase& c = GetParam();
  TMediaItem* item = Media("/m/a.mkv", c.info);
  // With a normalised copy the segment reads the copy, so the codec and frame size of the original
  // no longer force rendering.
  if (c.normalised) item->SetNormalizedPath("/cache/norm/a.mkv");
  Clip("V1", item, 0, 0, 2)->transform.flip_h = c.flip;
  FlattenVideo();
  ASSERT_EQ(video.size(), 1u);
  EXPECT_EQ(video[0].NeedsRender, c.needs_render) << c.name;
  EXPECT_EQ(video[0].Filter, c.filter) << c.name;
  EXPECT_EQ(video[0].File, c.normalised ? "/cache/norm/a.mkv" : "/m/a.mkv") << c.name;
}

// A 36x64 picture in a 64x36 frame is limited by its height: 36 * 36 / 64 = 20.25, taken as 20,
// with (64 - 20) / 2 = 22 on the left. A 90 degree turn gives the same shape and filter; 180
// degrees keeps the size but must still be rendered. In the last row the item is portrait, yet the
// filter has no padding, because the normalised copy is what gets mirrored.
const TRenderCase kRenders[] = {
    {"same parameters", VideoInfo(), false, false, false, ""},
    {"only the profile differs", WithProfile("High"), false, false, false, ""},
    {"another codec", WithCodec("hevc"), false, false, true, "scale=64:36,setsar=1"},
    {"another frame size", VideoInfo(100, 32, 18), false, false, true, "scale=64:36,setsar=1"},
    {"portrait", VideoInfo(100, 36, 64), false, false, true, "scale=20:36,pad=64:36:22:0,setsar=1"},
    {"turned by its player", Turned(90), false, false, true, "scale=20:36,pad=64:36:22:0,setsar=1"},
    {"upside down", Turned(180), false, false, true, "scale=64:36,setsar=1"},
    {"mirrored", VideoInfo(), true, false, true, "scale=64:36,hflip,setsar=1"},
    {"normalised copy", WithCodec("hevc"), false, true, false, ""},
    {"normalised copy mirrored by the clip", VideoInfo(100, 36, 64), true, true, true,
     "scale=64:36,hflip,setsar=1"},
};

INSTANTIATE_TEST_SUITE_P(Cases, FlattenRender, ::testing::ValuesIn(kRenders),
                         CaseName<TRenderCase>);

// A phone's project shows its 64x36 pictures as 36x64: a clip turned otherwise is fitted
// upright into that frame and stored turned as the copies are; a layer is too.
TEST_F(FlattenTest, APhonesProjectStoresWhatItEncodesTurnedAsItsCopies) {
  TMediaInfo phone = VideoInfo();
  phone.rotation = 90;
  project.SetMaster(phone);
  Clip("V1", Media("/m/phone.mp4", phone), 0, 0, 2);
  Clip("V1", Media("/m/camera.mp4"), 0, 2, 2);
  // This clip overlaps the one before from 3 to 4, which gives four pieces: phone, camera,
  // crossfade, phone.
  Clip("V1", Media("/m/phone2.mp4", phone), 0, 3, 2);
  FlattenVideo();
  ASSERT_EQ(video.size(), 4u);
  EXPECT_FALSE(video[0].NeedsRender);
  EXPECT_TRUE(video[0].Filter.empty());
  EXPECT_TRUE(video[1].NeedsRender);
  // Fitted upright, the 64x36 picture is 36 wide and 36 * 36 / 64 = 20.25, taken as 20, high, with
  // (64 - 20) / 2 = 22 above it. The transpose comes last and turns the 36x64 frame into the
  // stored 64x36.
  EXPECT_EQ(video[1].Filter, "scale=36:20,pad=36:64:0:22,setsar=1,transpose=1");
  ASSERT_EQ(video[2].Layers.size(), 2u);
  EXPECT_EQ(video[2].Layers[0].Filter, "scale=36:20,pad=36:64:0:22,setsar=1,transpose=1");
  // Even the clip that matches the master gets a filter as a layer. This form leaves size and
  // centring to expressions that ffmpeg evaluates.
  EXPECT_EQ(video[2].Layers[1].Filter,
            "scale=36:64:force_original_aspect_ratio=decrease,pad=36:64:(ow-iw)/2:(oh-ih)/2,"
            "setsar=1,transpose=1");
  EXPECT_FALSE(video[3].NeedsRender);
}

// A file_duration of 0 stands for an unknown length; expected is the length of the first piece.
struct TRemainderCase {
  const char* name;
  double file_duration, src_in, clip_duration, expected;
};

void PrintTo(const TRemainderCase& c, std::ostream* os) { *os << c.name; }

class FlattenRemainder : public FlattenTest,
                         public ::testing::WithParamInterface<TRemainderCase> {};

TEST_P(FlattenRemainder, EndsWhereTheFileEnds) {
  const TRemainderCase& c = GetParam();
  Clip("V1", Media("/m/a.mp4", VideoInfo(c.file_duration)), c.src_in, 0, c.clip_duration);
  FlattenVideo();
  ASSERT_FALSE(video.empty());
  EXPECT_NEAR(video[0].Duration, c.expected, 1e-9) << c.name;
}

// The piece is limited to what the file has left: 3 - 1 = 2 for a clip of 5 s. With 0.5 ms left it
// is held at 0.001, so it never becomes empty. If the length is unknown, or the clip starts behind
// the end, there is no remainder to apply and the clip keeps its 2 s.
const TRemainderCase kRemainders[] = {
    {"well inside", 10, 1, 2, 2},   {"to the end", 3, 1, 2, 2},
    {"past the end", 3, 1, 5, 2},   {"a sliver left", 3, 2.9995, 1, 0.001},
    {"unknown length", 0, 1, 2, 2}, {"starting past the end", 3, 4, 2, 2},
};

INSTANTIATE_TEST_SUITE_P(Cases, FlattenRemainder, ::testing::ValuesIn(kRemainders),
                         CaseName<TRemainderCase>);

// Muting the upper track lets the lower one show, as if the upper were not there.
TEST_F(FlattenTest, InactiveTracksAreLeftOut) {
  Clip("V1", Media("/m/a.mp4"), 0, 0, 2);
  Clip("V2", Media("/m/b.mp4"), 0, 0, 2);
  Track("V1")->muted = true;
  FlattenVideo();
  ASSERT_EQ(video.size(), 1u);
  EXPECT_EQ(video[0].File, "/m/b.mp4");

  Track("V1")->muted = false;
  // Solo has the same effect from the other side: the tracks without it drop out, and across kinds
  // too, as A1 shows below although the solo track carries picture.
  Track("V2")->solo = true;
  FlattenVideo();
  EXPECT_EQ(video[0].File, "/m/b.mp4");
  EXPECT_FALSE(IsTrackActive(project, *Track("V1")));
  EXPECT_FALSE(IsTrackActive(project, *Track("A1")));

  Track("V2")->muted = true;  // a muted solo track is silent too
  EXPECT_FALSE(IsTrackActive(project, *Track("V2")));
}

}  // namespace

// A project file names its sources; whatever it says, ffmpeg gets an absolute path, never
// something it would take for an option or a protocol.
TEST_F(FlattenTest, SourcePathsReachTheSegmentsAbsolute) {
  for (const char* stored : {"-i.mp4", "http://example.com/a.mp4", "sub/a.mp4"}) {
    project.InitNew();
    project.SetMaster(VideoInfo());
    TMediaItem* a = Media(stored);
    Clip("V1", a, 0, 0, 1);
    video.clear();
    FlattenVideo();
    ASSERT_EQ(video.size(), 1u) << stored;
    // A leading slash rules out both a name that starts with a dash and one that starts with a
    // protocol.
    EXPECT_EQ(video[0].File.front(), '/') << video[0].File;
    EXPECT_EQ(video[0].File, ExpandFileName(stored));
  }
}
