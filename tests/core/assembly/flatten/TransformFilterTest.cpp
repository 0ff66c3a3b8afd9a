/*
 * Checks the text of the ffmpeg filter chains that place a clip's picture in a frame of another
 * size. A table of transforms and sizes runs through TransformFilter and is compared with literal
 * chains: a scale first, then turns and mirrors, then a crop or pad where the sizes differ, with
 * setsar at the end. Separate tests cover the helpers beside it: rounding to even sizes,
 * recognising a transform that changes nothing, letterboxing, and turning a picture the way the
 * master is stored. No media is decoded, so a chain that differs by one character fails.
 */
#include <gtest/gtest.h>

#include "assembly/uTransformFilter.h"
#include "support/CaseNames.h"

namespace {

TClipTransform Make(TFitMode fit, double zoom = 1, double ox = 0, double oy = 0, int rotation = 0,
                    bool flip_h = false, bool flip_v = false) {
  TClipTransform t;
  t.fit = fit;
  t.zoom = zoom;
  t.offset_x = ox;
  t.offset_y = oy;
  t.rotation = rotation;
  t.flip_h = flip_h;
  t.flip_v = flip_v;
  return t;
}

struct TChainCase {
  const char* name;
  TClipTransform transform;
  int sw, sh, W, H;
  const char* chain;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages
// instead of raw bytes.
void PrintTo(const TChainCase& c, std::ostream* os) { *os << c.name; }

// Fitting 1080x1920 into 1920x1080 gives a width of 607.5, made 608, and (1920 - 608) / 2 = 656 to
// the left. Sizes go to the nearest whole number before going up to even: 20.25 becomes 20, while
// 32.97 becomes 33 and then 34. Offsets are fractions of the frame: filling 1280x720 from 640x480
// makes 1280x960, cropped at 120; an offset of 0.1 adds 72 and gives 192, while 0.5 would give 480
// and is held at 960 - 720 = 240.
const TChainCase kChains[] = {
    {"same size", Make(TFitMode::Fit), 1920, 1080, 1920, 1080, "scale=1920:1080,setsar=1"},
    {"portrait fitted whole", Make(TFitMode::Fit), 1080, 1920, 1920, 1080,
     "scale=608:1080,pad=1920:1080:656:0,setsar=1"},
    {"4:3 filled into 16:9", Make(TFitMode::Fill), 640, 480, 1280, 720,
     "scale=1280:960,crop=1280:720:0:120,setsar=1"},
    {"fill moved down by a tenth", Make(TFitMode::Fill, 1, 0, 0.1), 640, 480, 1280, 720,
     "scale=1280:960,crop=1280:720:0:192,setsar=1"},
    {"fill moved past the edge", Make(TFitMode::Fill, 1, 0, 0.5), 640, 480, 1280, 720,
     "scale=1280:960,crop=1280:720:0:240,setsar=1"},
    {"fill moved up past the edge", Make(TFitMode::Fill, 1, 0, -0.5), 640, 480, 1280, 720,
     "scale=1280:960,crop=1280:720:0:0,setsar=1"},
    {"stretch", Make(TFitMode::Stretch), 640, 480, 1280, 720, "scale=1280:720,setsar=1"},
    {"odd height rounded up", Make(TFitMode::Fit), 99, 51, 64, 36,
     "scale=64:34,pad=64:36:0:1,setsar=1"},
    {"zoom in crops the middle", Make(TFitMode::Fit, 2), 64, 36, 64, 36,
     "scale=128:72,crop=64:36:32:18,setsar=1"},
    {"zoom in moved right", Make(TFitMode::Fit, 2, 0.25), 64, 36, 64, 36,
     "scale=128:72,crop=64:36:48:18,setsar=1"},
    {"zoom in moved far left", Make(TFitMode::Fit, 2, -1), 64, 36, 64, 36,
     "scale=128:72,crop=64:36:0:18,setsar=1"},
    {"zoom out pads", Make(TFitMode::Fit, 0.5), 64, 36, 64, 36,
     "scale=32:18,pad=64:36:16:9,setsar=1"},
    {"quarter turn clockwise", Make(TFitMode::Fit, 1, 0, 0, 90), 64, 36, 64, 36,
     "scale=64:36,transpose=1,scale=20:36,pad=64:36:22:0,setsar=1"},
    {"quarter turn back", Make(TFitMode::Fit, 1, 0, 0, 270), 64, 36, 64, 36,
     "scale=64:36,transpose=2,scale=20:36,pad=64:36:22:0,setsar=1"},
    {"negative quarter turn", Make(TFitMode::Fit, 1, 0, 0, -90), 64, 36, 64, 36,
     "scale=64:36,transpose=2,scale=20:36,pad=64:36:22:0,setsar=1"},
    {"half turn and both mirrors", Make(TFitMode::Fit, 1, 0, 0, 180, true, true), 64, 36, 64, 36,
     "scale=64:36,transpose=1,transpose=1,hflip,vflip,setsar=1"},
    {"full turn is none", Make(TFitMode::Fit, 1, 0, 0, 360), 64, 36, 64, 36,
     "scale=64:36,setsar=1"},
    {"no source size", Make(TFitMode::Fit), 0, 36, 64, 36, ""},
    {"no frame size", Make(TFitMode::Fit), 64, 36, 64, -1, ""},
};

class TransformChain : public ::testing::TestWithParam<TChainCase> {};

// A source width of 0 or a frame height of -1 must give an empty chain rather than one with
// impossible numbers.
TEST_P(TransformChain, BuildsTheChain) {
  const TChainCase& c = GetParam();
  EXPECT_EQ(TransformFilter(c.transform, c.sw, c.sh, c.W, c.H), c.chain) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, TransformChain, ::testing::ValuesIn(kChains), CaseName<TChainCase>);

// Even sizes from 2 up pass unchanged, and smaller values become 2, so a chain cannot ask for an
// empty picture.
TEST(TransformFilter, EvenRoundsUpAndIsAtLeastTwo) {
  EXPECT_EQ(EvenUp(-3), 2);
  EXPECT_EQ(EvenUp(0), 2);
  EXPECT_EQ(EvenUp(1), 2);
  EXPECT_EQ(EvenUp(2), 2);
  EXPECT_EQ(EvenUp(607), 608);
  EXPECT_EQ(EvenUp(1080), 1080);
}

TEST(TransformFilter, IdentityTest) {
  EXPECT_TRUE(IsIdentityTransform(TClipTransform{}, 1920, 1080, 1920, 1080));
  // Fit mode alone changes nothing when the sizes agree.
  EXPECT_TRUE(IsIdentityTransform(Make(TFitMode::Fill), 64, 36, 64, 36));
  // Tiny differences count as none: 0.0009 is within the tolerance, while the 0.002 tried below is
  // not. 720 degrees is two full turns.
  EXPECT_TRUE(
      IsIdentityTransform(Make(TFitMode::Fit, 1.0009, 0.0009, -0.0009, 720), 64, 36, 64, 36));
  EXPECT_FALSE(IsIdentityTransform(Make(TFitMode::Fit, 1.002), 64, 36, 64, 36));
  EXPECT_FALSE(IsIdentityTransform(Make(TFitMode::Fit, 1, 0.002), 64, 36, 64, 36));
  EXPECT_FALSE(IsIdentityTransform(Make(TFitMode::Fit, 1, 0, 0, 90), 64, 36, 64, 36));
  EXPECT_FALSE(IsIdentityTransform(Make(TFitMode::Fit, 1, 0, 0, 0, true), 64, 36, 64, 36));
  EXPECT_FALSE(IsIdentityTransform(Make(TFitMode::Fit, 1, 0, 0, 0, false, true), 64, 36, 64, 36));
  // An untouched transform still has work to do when the shapes differ, as the picture must be
  // scaled and padded.
  EXPECT_FALSE(IsIdentityTransform(TClipTransform{}, 1080, 1920, 1920, 1080));
}

// The source size is not needed, since ffmpeg fills in iw and ih itself. Frame sides of 1 and 0
// give an empty chain.
TEST(TransformFilter, LetterboxChain) {
  EXPECT_EQ(LetterboxFilter(64, 36),
            "scale=64:36:force_original_aspect_ratio=decrease,pad=64:36:(ow-iw)/2:(oh-ih)/2,"
            "setsar=1");
  EXPECT_EQ(LetterboxFilter(1, 36), "");
  EXPECT_EQ(LetterboxFilter(64, 0), "");
}

// A quarter turn shows a stored 1920x1080 picture as 1080x1920; storing an upright picture
// for such a player takes the opposite turn.
TEST(TransformFilter, ShownSizesAndTheTurnThatStoresAsTheMaster) {
  TMediaInfo phone;
  phone.width = 1920;
  phone.height = 1080;
  for (int rotation : {90, 270}) {
    phone.rotation = rotation;
    const TMediaInfo shown = AsShown(phone);
    EXPECT_EQ(shown.width, 1080);
    EXPECT_EQ(shown.height, 1920);
    EXPECT_EQ(shown.rotation, 0);
  }
  phone.rotation = 180;
  EXPECT_EQ(AsShown(phone).width, 1920);
  EXPECT_EQ(StoredAsMaster("scale=2:2", 90), "scale=2:2,transpose=1");
  EXPECT_EQ(StoredAsMaster("scale=2:2", 270), "scale=2:2,transpose=2");
  // An empty chain must not leave a comma in front of the turn.
  EXPECT_EQ(StoredAsMaster("", 180), "hflip,vflip");
  EXPECT_EQ(StoredAsMaster("scale=2:2", 0), "scale=2:2");
  EXPECT_EQ(StoredAsMaster("scale=2:2", -270), "scale=2:2,transpose=1");
}

}  // namespace
