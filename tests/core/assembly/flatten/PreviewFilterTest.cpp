// The preview's picture filter: which pieces get a chain of their own, where each chain shows
// on the edit's time, and the turn of the output's rotation at the end.
#include <gtest/gtest.h>

#include "assembly/uPreviewFilter.h"
#include "assembly/uTransformFilter.h"

namespace {

const std::string kFit = LetterboxFilter(64, 36);
// A 64x36 picture turned a quarter is 36x64; fitted to a height of 36 it is 20.25 wide, taken as
// 20, and (64 - 20) / 2 = 22 centres it.
const std::string kTurned = "scale=64:36,transpose=1,scale=20:36,pad=64:36:22:0,setsar=1";

TFlatSegment Piece(const std::string& file, double duration, const std::string& filter = "") {
  TFlatSegment segment;
  segment.File = file;
  segment.Duration = duration;
  segment.NeedsRender = !filter.empty();
  segment.Filter = filter;
  return segment;
}

TSourceFactsMap Sources(int rotation_of_b) {
  TSourceFactsMap sources;
  sources["a.mp4"].Ok = true;
  sources["b.mp4"].Ok = true;
  sources["b.mp4"].Rotation = rotation_of_b;
  return sources;
}

// The stretches keep their default Kind, which OutputRotation counts as copied; the rotation test
// sets Render by hand to get the other case.
TRenderPlan CopiesOf(const std::vector<std::string>& files) {
  TRenderPlan plan;
  for (const std::string& file : files) {
    TRenderStretch stretch;
    stretch.File = file;
    plan.Stretches.push_back(stretch);
  }
  return plan;
}

TMediaInfo Master() {
  TMediaInfo master;
  master.width = 64;
  master.height = 36;
  return master;
}

// A half-open window: its start belongs to it and its end does not, so two windows that meet never
// both show a frame. The times are passed as text to match the filter's six decimals exactly.
std::string Stretch(const char* from, const char* to) {
  return std::string("gte(abs(t),") + from + ")*lt(abs(t)," + to + ")";
}

}  // namespace

// -90 is the same turn as 270, and an angle that is no multiple of a quarter turn, such as 45,
// gives no steps.
TEST(PreviewFilter, UprightStepsFollowFfmpegsTurnOfTheDisplayMatrix) {
  EXPECT_EQ(UprightSteps(0), "");
  EXPECT_EQ(UprightSteps(90), "transpose=cclock");
  EXPECT_EQ(UprightSteps(180), "hflip,vflip");
  EXPECT_EQ(UprightSteps(270), "transpose=clock");
  EXPECT_EQ(UprightSteps(-90), "transpose=clock");
  EXPECT_EQ(UprightSteps(45), "");
}

TEST(PreviewFilter, PlainCopiesAndInsertsNeedNoFilter) {
  TFlatSegment gap = Piece("black_15000.mkv", 0.5);
  gap.Kind = fsGap;
  // An insert that replaced a blend keeps the top clip's filter, but is already in the frame.
  TFlatSegment mix = Piece("mix_0123.mkv", 0.5);
  // Set after Piece() has run, so NeedsRender stays false: a filled Filter alone must not bring a
  // chain.
  mix.Filter = kTurned;
  EXPECT_EQ(PreviewPictureFilter({Piece("a.mp4", 1), gap, mix}, CopiesOf({"a.mp4"}), Sources(0),
                                 Master()),
            "");
}

TEST(PreviewFilter, EachRenderedPieceShowsItsChainOnlyWhereItPlays) {
  struct TCase {
    const char* name;
    TFlatSegmentArray picture;
    int rotation_of_b;
    std::string expected;
  };
  // In the expected text, split makes one stream for the base and one per distinct chain, and each
  // chain is overlaid on the result so far within its windows. Window edges lie 0.00025 s before
  // the cuts, so a frame stamped 0.9998 already counts for the piece that starts at 1. In the
  // merging case 0.5 + 0.25 ends the first window at 0.749750; the copy adds 1 s, so the next one
  // runs from 1.749750 to 2.249750.
  const std::vector<TCase> cases = {
      {"one turned piece between copies",
       {Piece("a.mp4", 1), Piece("a.mp4", 0.4, kTurned), Piece("a.mp4", 1)},
       0,
       "split=2[p0][p1];[p0]" + kFit + "[m0];[p1]" + kTurned + "[b1];[m0][b1]overlay=enable='" +
           Stretch("0.999750", "1.399750") + "'"},
      {"neighbours with one chain merge, a later one adds a stretch",
       {Piece("a.mp4", 0.5, kTurned), Piece("a.mp4", 0.25, kTurned), Piece("a.mp4", 1),
        Piece("a.mp4", 0.5, kTurned)},
       0,
       "split=2[p0][p1];[p0]" + kFit + "[m0];[p1]" + kTurned + "[b1];[m0][b1]overlay=enable='" +
           Stretch("-0.000250", "0.749750") + "+" + Stretch("1.749750", "2.249750") + "'"},
      {"two chains lie over each other in turn",
       {Piece("a.mp4", 1, kTurned), Piece("a.mp4", 1, kFit)},
       0,
       "split=3[p0][p1][p2];[p0]" + kFit + "[m0];[p1]" + kTurned + "[b1];[p2]" + kFit +
           "[b2];[m0][b1]overlay=enable='" + Stretch("-0.000250", "0.999750") +
           "'[m1];[m1][b2]overlay=enable='" + Stretch("0.999750", "1.999750") + "'"},
      {"a rendered piece of a turned source is turned upright first",
       {Piece("a.mp4", 1), Piece("b.mp4", 1, kFit)},
       90,
       "split=2[p0][p1];[p0]" + kFit + "[m0];[p1]transpose=cclock," + kFit +
           "[b1];[m0][b1]overlay=enable='" + Stretch("0.999750", "1.999750") + "'"},
      {"a copied piece of a turned source stays as stored",
       {Piece("a.mp4", 1), Piece("b.mp4", 1)},
       90,
       ""},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(
        PreviewPictureFilter(c.picture, CopiesOf({"a.mp4"}), Sources(c.rotation_of_b), Master()),
        c.expected)
        << c.name;
}

// Sources missing from the map are skipped, so unlisted.mp4 leaves the choice to b.mp4. An upright
// source in first place gives 0 even when a later one is turned.
TEST(PreviewFilter, TheWholePictureTurnsByTheRotationOfTheFirstCopiedSource) {
  const TSourceFactsMap sources = Sources(270);
  EXPECT_EQ(OutputRotation(CopiesOf({"b.mp4", "a.mp4"}), sources), 270);
  EXPECT_EQ(OutputRotation(CopiesOf({"a.mp4", "b.mp4"}), sources), 0);
  EXPECT_EQ(OutputRotation(CopiesOf({"unlisted.mp4", "b.mp4"}), sources), 270);
  TRenderPlan encoded = CopiesOf({"b.mp4"});
  // With no copied stretch left there is no stored rotation to take over, so the result is 0.
  encoded.Stretches[0].Kind = TStretchKind::Render;
  EXPECT_EQ(OutputRotation(encoded, sources), 0);

  EXPECT_EQ(PreviewPictureFilter({Piece("b.mp4", 1)}, CopiesOf({"b.mp4"}), sources, Master()),
            "transpose=clock");
  // The closing turn follows the last overlay, so it acts on the base and the overlaid chain
  // together.
  EXPECT_EQ(PreviewPictureFilter({Piece("b.mp4", 1), Piece("a.mp4", 1, kTurned)},
                                 CopiesOf({"b.mp4"}), sources, Master()),
            "split=2[p0][p1];[p0]" + kFit + "[m0];[p1]" + kTurned +
                "[b1];[m0][b1]overlay=enable='" + Stretch("0.999750", "1.999750") +
                "',transpose=clock");
}
