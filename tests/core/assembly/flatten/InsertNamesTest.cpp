// Standard lengths, insert file names, mix keys, and the requests for missing inserts.
#include <fstream>

#include "FlattenFixture.h"
#include "platform/uPaths.h"

namespace {

// A wanted length in seconds and the standard length expected for it.
struct TLengthCase {
  double d, standard;
};

void PrintTo(const TLengthCase& c, std::ostream* os) {
  *os << c.d << " s -> " << c.standard << " s";
}

class StandardLengths : public ::testing::TestWithParam<TLengthCase> {};

// The standard lengths are 15, 60, 300, 1800, 7200 and 28800 seconds, and the first that is long
// enough is taken. Few lengths mean few files, because gaps of different sizes can share one
// insert.
TEST_P(StandardLengths, PicksTheFirstLongEnough) {
  EXPECT_DOUBLE_EQ(StandardLength(GetParam().d), GetParam().standard) << GetParam().d;
}

// Half a millisecond over is forgiven: 15.0004 still gives 15, while 15.0006 moves on to 60.
// Beyond the longest length there is nothing to move on to, so 40000 gives 28800 and the result is
// shorter than what was asked for.
INSTANTIATE_TEST_SUITE_P(Cases, StandardLengths,
                         ::testing::Values(TLengthCase{0, 15}, TLengthCase{1, 15},
                                           TLengthCase{15, 15}, TLengthCase{15.0004, 15},
                                           TLengthCase{15.0006, 60}, TLengthCase{20, 60},
                                           TLengthCase{60, 60}, TLengthCase{61, 300},
                                           TLengthCase{301, 1800}, TLengthCase{1801, 7200},
                                           TLengthCase{7201, 28800}, TLengthCase{28800, 28800},
                                           TLengthCase{40000, 28800}));

// A request and the full path its insert must get in the cache folder used by the test.
struct TNameCase {
  TGenRequest request;
  const char* path;
};

void PrintTo(const TNameCase& c, std::ostream* os) {
  *os << "kind " << c.request.Kind << ", " << c.request.Length << " s -> " << c.path;
}

class InsertNames : public ::testing::TestWithParam<TNameCase> {};

// The names carry a digest of what made the file; pinned so that a change of the recipe's
// text, which orphans every insert users have, is made on purpose.
TEST_P(InsertNames, NamesTheFile) {
  EXPECT_EQ(InsertPath("/c/edit.ruko-cache/", VideoInfo(), GetParam().request), GetParam().path);
}

// The key MixKey writes for a single layer of one second. The MixKeys test checks that text, and
// the mix row below pins the name made from it, so a change in the key's format fails both.
const std::string kMixKey = "1.000000|/m/a.mp4@2.000000#scale=64:36*1.000000>1.000000<0.000000";

// A name is made of the kind, a digest, the length in milliseconds and the extension. The two
// black rows share a digest and differ in the length, so the length stays out of the digest there.
// The mix of 1.0004 s becomes 1000, rounded to whole milliseconds. Silence is stored as m4a, the
// other kinds as mkv.
INSTANTIATE_TEST_SUITE_P(
    Cases, InsertNames,
    ::testing::Values(TNameCase{{grBlack, "", 60, "", {}, 0, 0},
                                "/c/edit.ruko-cache/gen/black_5f69d45decc1_60000.mkv"},
                      TNameCase{{grBlack, "", 15, "", {}, 0, 0},
                                "/c/edit.ruko-cache/gen/black_5f69d45decc1_15000.mkv"},
                      TNameCase{{grSilence, "", 300, "", {}, 0, 0},
                                "/c/edit.ruko-cache/gen/silence_e0f28b183226_300000.m4a"},
                      TNameCase{{grPicture, "/pics/a.png", 15, "", {}, 0, 0},
                                "/c/edit.ruko-cache/gen/img_1b0e19256773_15000.mkv"},
                      TNameCase{{grMix, kMixKey, 1.0004, "", {}, 0, 0},
                                "/c/edit.ruko-cache/gen/mix_b1830c0df8cf_1000.mkv"}));

// The folder is given without its slash; simply joining the texts would give /c/xgen.
TEST(InsertNames, CacheFolderWithoutTrailingDelimiter) {
  const std::string name =
      InsertPath("/c/x", VideoInfo(), TGenRequest{grBlack, "", 15, "", {}, 0, 0});
  EXPECT_EQ(ExtractFileDir(name), "/c/x/gen");
}

// One change of the master per row, and which kinds of insert it makes differ: the picture
// ones (black, stills, mixes) follow the picture, the ones with sound (black, stills,
// silence) the sound.
struct TRecipeCase {
  const char* what;
  // A plain function pointer, so the lambdas in the table must not capture anything.
  void (*change)(TMediaInfo&);
  bool picture, sound;
};

void PrintTo(const TRecipeCase& c, std::ostream* os) { *os << c.what; }

class InsertRecipes : public ::testing::TestWithParam<TRecipeCase> {};

// Each kind is named twice, once for the base master and once for the changed one, with the same
// request. A name that stays the same after a relevant change would let an insert made for the old
// master be used with the new one.
TEST_P(InsertRecipes, EveryParameterThatMakesAnInsertChangesItsName) {
  const TMediaInfo base = VideoInfo();
  TMediaInfo changed = base;
  GetParam().change(changed);
  const TGenRequest requests[] = {{grBlack, "", 15, "", {}, 0, 0},
                                  {grPicture, "/pics/a.png", 15, "", {}, 0, 0},
                                  {grSilence, "", 15, "", {}, 0, 0},
                                  {grMix, kMixKey, 1, "", {}, 0, 0}};
  for (const TGenRequest& request : requests) {
    const bool differs = InsertPath("/c/", base, request) != InsertPath("/c/", changed, request);
    // Black and stills have both picture and sound, so either flag changes their names. Silence
    // reacts to the sound flag alone, a mix to the picture flag alone.
    const bool expected = (request.Kind != grSilence && GetParam().picture) ||
                          (request.Kind != grMix && GetParam().sound);
    EXPECT_EQ(differs, expected) << "kind " << request.Kind;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InsertRecipes,
    ::testing::Values(
        TRecipeCase{"width", [](TMediaInfo& m) { m.width = 1280; }, true, false},
        TRecipeCase{"height", [](TMediaInfo& m) { m.height = 720; }, true, false},
        TRecipeCase{"rate numerator", [](TMediaInfo& m) { m.fps_num = 30; }, true, false},
        TRecipeCase{"rate denominator",
                    [](TMediaInfo& m) {
                      // The denominator row sets both parts of the rate, to 30000/1001.
                      m.fps_num = 30000;
                      m.fps_den = 1001;
                    },
                    true, false},
        TRecipeCase{"pixel format", [](TMediaInfo& m) { m.pix_fmt = "yuv422p"; }, true, false},
        TRecipeCase{"rotation", [](TMediaInfo& m) { m.rotation = 90; }, true, false},
        TRecipeCase{"video codec", [](TMediaInfo& m) { m.video_codec = "hevc"; }, true, false},
        TRecipeCase{"sound rate", [](TMediaInfo& m) { m.sample_rate = 44100; }, false, true},
        TRecipeCase{"channels", [](TMediaInfo& m) { m.channels = 1; }, false, true},
        TRecipeCase{"sound codec", [](TMediaInfo& m) { m.audio_codec = "mp3"; }, false, true},
        TRecipeCase{"no sound", [](TMediaInfo& m) { m.has_audio = false; }, false, true},
        TRecipeCase{"bit rate and profile (not made into inserts)",
                    [](TMediaInfo& m) {
                      // These values describe a particular source file. If they went into the
                      // name, the same insert would be made again for each new source.
                      m.video_bitrate = 1;
                      m.video_profile = "High";
                      m.duration = 3;
                    },
                    false, false}));

// Two new projects one after the other, of different sizes: neither takes the other's black,
// neither by name nor by folder.
TEST(InsertNames, TwoUnsavedProjectsNeverShareAFiller) {
  // Neither project gets a file name, so CacheDir has to tell them apart without one.
  TProject first, second;
  first.InitNew();
  first.SetMaster(VideoInfo(10, 640, 360));
  second.InitNew();
  second.SetMaster(VideoInfo(10, 1280, 720));
  EXPECT_NE(first.CacheDir(), second.CacheDir());
  const TGenRequests a = StandardInsertRequests(first);
  const TGenRequests b = StandardInsertRequests(second);
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_NE(a[0].OutPath, b[0].OutPath);
  // The whole paths already differ by folder. The bare names are compared too, because they must
  // differ by frame size even if the folders were the same.
  EXPECT_NE(ExtractFileName(a[0].OutPath), ExtractFileName(b[0].OutPath));
  // Searching backwards from position 0 can match at the start only, so this tests for a prefix.
  EXPECT_EQ(ExtractFileName(a[0].OutPath).rfind("black_", 0), 0u);
}

// The key starts with the length, then each layer adds a bar, the file, @ and the source position,
// # and the filter, and three numbers after *, > and <. Numbers have six decimals. An empty filter
// leaves # directly before *, and with no layers just the length remains.
TEST(MixKeys, WritesEveryLayerField) {
  TSegmentLayers layers{{"/m/a.mp4", 2, "scale=64:36", 1, 1, 0}};
  EXPECT_EQ(MixKey(1, layers), kMixKey);
  layers.push_back({"/m/b.mp4", 0.5, "", 0.25, 0.25, 0.75});
  EXPECT_EQ(MixKey(1, layers), kMixKey + "|/m/b.mp4@0.500000#*0.250000>0.250000<0.750000");
  EXPECT_EQ(MixKey(2.5, {}), "2.500000");
}

// Puts a one-byte file where an insert would be, which is enough for it to count as made. The
// folder has to be created first, since ofstream does not create one. The temporary stream closes
// at the end of its statement, so the file is complete when the function returns.
void Touch(const std::string& path) {
  ForceDirectories(ExtractFileDir(path));
  std::ofstream(path) << "x";
}

TEST_F(FlattenTest, GapLengthsChooseTheInsert) {
  TMediaItem* a = Media("/m/a.mp4");
  Clip("V1", a, 0, 20, 1);       // a 20 s gap before it
  // The clip before ends at 21, so the gap is 36.0004 - 21 = 15.0004 s, within the half
  // millisecond that still fits the 15 s insert.
  Clip("V1", a, 0, 36.0004, 1);  // a 15.0004 s gap before it
  FlattenVideo();
  ASSERT_EQ(video.size(), 4u);
  EXPECT_EQ(video[0].File, Insert(grBlack, 60));
  EXPECT_EQ(video[2].File, Insert(grBlack, 15));
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_DOUBLE_EQ(requests[0].Length, 60);
  EXPECT_DOUBLE_EQ(requests[1].Length, 15);
}

TEST_F(FlattenTest, ExistingInsertsAreNotRequested) {
  TMediaItem* a = Media("/m/a.mp4");
  Clip("V1", a, 0, 2, 1);
  Clip("V1", a, 0, 5, 1);
  Clip("V1", Media("/pics/p.png", PictureInfo()), 0, 6, 1);
  FlattenVideo();
  ASSERT_EQ(requests.size(), 2u);  // the two gaps share one black insert
  Touch(Insert(grBlack, 15));
  // Each pass looks at the disk again and builds the requests afresh: the black insert is there
  // now, so the still is the one left.
  FlattenVideo();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Kind, grPicture);
  // The file is created at the path the request gave, so its OutPath must be the place where the
  // next pass looks.
  Touch(requests[0].OutPath);
  FlattenVideo();
  EXPECT_TRUE(requests.empty());
}

// The project has no clips yet, so this request does not come from a gap. It asks for the 15 s
// black ahead of need and, like the others, disappears once the file exists.
TEST_F(FlattenTest, StandardInsertIsTheShortBlack) {
  TGenRequests standard = StandardInsertRequests(project);
  ASSERT_EQ(standard.size(), 1u);
  EXPECT_EQ(standard[0].Kind, grBlack);
  EXPECT_DOUBLE_EQ(standard[0].Length, 15);
  EXPECT_EQ(standard[0].OutPath, Insert(grBlack, 15));
  Touch(standard[0].OutPath);
  EXPECT_TRUE(StandardInsertRequests(project).empty());
}

TEST_F(FlattenTest, MixRequestsForLayeredSegments) {
  TMediaItem* a = Media("/m/a.mp4");
  TMediaItem* b = Media("/m/b.mp4");
  Clip("V1", a, 0, 0, 3);
  Clip("V1", b, 10, 2, 3);
  Clip("V1", a, 0, 10, 3);
  Clip("V1", b, 10, 12, 3);  // the same composition again, later
  FlattenVideo();
  // Seven pieces: a, mix, b, the gap from 5 to 10, then a, mix and b again. The mixes are at index
  // 1 and 5.
  ASSERT_EQ(video.size(), 7u);
  TGenRequests mixes = MixRequests(project, video);
  ASSERT_EQ(mixes.size(), 1u);  // equal compositions share one file
  const TGenRequest& mix = mixes[0];
  EXPECT_EQ(mix.Kind, grMix);
  // The key is built from the length and the layers, not from the place on the timeline; that is
  // why the mixes at 2 s and 12 s are one request. Its StartTime and EndTime are those of the
  // first.
  EXPECT_EQ(mix.Input, MixKey(1, video[1].Layers));
  EXPECT_DOUBLE_EQ(mix.Length, 1);
  EXPECT_DOUBLE_EQ(mix.StartTime, 2);
  EXPECT_DOUBLE_EQ(mix.EndTime, 3);
  EXPECT_EQ(mix.Layers, video[1].Layers);
  EXPECT_EQ(mix.OutPath, InsertPath(cache, project.master, mix));
  // As long as the mix does not exist, the segment keeps its layers and can still be rendered from
  // them.
  EXPECT_FALSE(video[1].Layers.empty());

  Touch(mix.OutPath);
  // The call also changes the list it is given. With the file in place, both layered segments
  // become plain clips that read the mix from 0, so it has to be called again after the mixes are
  // made.
  EXPECT_TRUE(MixRequests(project, video).empty());
  for (int i : {1, 5}) {
    EXPECT_EQ(video[i].File, mix.OutPath);
    EXPECT_DOUBLE_EQ(video[i].SourceIn, 0);
    EXPECT_FALSE(video[i].NeedsRender);
    EXPECT_TRUE(video[i].Layers.empty());
    EXPECT_EQ(video[i].Kind, fsClip);
  }
}

}  // namespace
