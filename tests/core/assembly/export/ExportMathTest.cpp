// The export's arithmetic and command adaptation: sound budgets, layer gains and mixing, the
// batch sound command, the frame grid of the pieces, the concat list and the argument edits.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "assembly/uExportArgs.h"
#include "assembly/uExportSound.h"
#include "tools/uFfmpegCmd.h"

namespace {

// Checks the export's arithmetic and its ffmpeg argument lists against values worked out by hand.
// Segments turns a list of lengths into a flat timeline for the budget and slot tests, and Has
// looks for one exact argument in a command. The rounding tests look at the running total as well
// as single pieces, because an error there shifts whatever follows. The command tests compare the
// whole list where order matters and look for single arguments elsewhere. The tests share no
// state, so they can run in any order.
bool Has(const TArgs& args, const std::string& value) {
  return std::find(args.begin(), args.end(), value) != args.end();
}

// Sets just the durations; the other fields of a segment keep their defaults, so callers must not
// depend on a file or a source position.
TFlatSegmentArray Segments(const std::vector<double>& durations) {
  TFlatSegmentArray segments;
  for (double d : durations) {
    TFlatSegment s;
    s.Duration = d;
    segments.push_back(s);
  }
  return segments;
}

// Budgets come from rounding the running end of the timeline and subtracting the previous rounded
// end, so errors cannot add up.
TEST(SoundBudgetTest, NoRoundingAccumulatesOverManySegments) {
  const std::vector<double> thirds(30, 1.0 / 3);  // 16000 frames each at 48 kHz
  const std::vector<int64_t> budgets = SoundFrameBudgets(Segments(thirds), 44100);
  EXPECT_EQ(std::accumulate(budgets.begin(), budgets.end(), int64_t{0}), 441000);
  for (int64_t b : budgets) EXPECT_TRUE(b == 14700) << b;
  // The ends fall at 0.48, 24000.48 and 24000.96 frames, which round to 0, 24000 and 24001. The
  // last piece gets the one frame left between its neighbours' ends, though its own length would
  // round to 0.
  const std::vector<int64_t> odd = SoundFrameBudgets(Segments({0.00001, 0.5, 0.00001}), 48000);
  EXPECT_EQ(odd, (std::vector<int64_t>{0, 24000, 1}));
}

TEST(FrameSlotTest, PiecesSitOnTheFrameGrid) {
  const std::vector<double> slots = FrameSlots(Segments({1.234, 0.517, 0.01, 1.0}), 25, 1);
  ASSERT_EQ(slots.size(), 4u);
  EXPECT_NEAR(slots[0], 1.24, 1e-9);  // 1.234 -> frame 31
  EXPECT_NEAR(slots[1], 0.52, 1e-9);  // 1.751 -> frame 44
  // The end at 1.761 s is frame 44.025 and rounds to 44 again, so the piece gets an empty slot but
  // keeps its place in the result.
  EXPECT_NEAR(slots[2], 0.0, 1e-9);   // shorter than half a frame
  EXPECT_NEAR(slots[3], 1.0, 1e-9);   // 2.761 -> frame 69
  EXPECT_NEAR(std::accumulate(slots.begin(), slots.end(), 0.0), 2.76, 1e-9);
  // With no frame rate there is no grid, and the length comes back unchanged without a division by
  // zero.
  EXPECT_EQ(FrameSlots(Segments({1.234}), 0, 0), std::vector<double>{1.234});
  // 1.0011 s is about 30.003 frames at 30000/1001, so it becomes 30 frames, 30 x 1001 / 30000 =
  // 1.001 s.
  EXPECT_NEAR(RoundToFrames(1.0011, 30000, 1001), 1.001, 1e-9);
}

TEST(FrameSlotTest, ACopyOfVariableRateKeepsItsOwnEndAndTheRestReturnsToTheGrid) {
  const std::vector<double> slots =
      FrameSlots(Segments({0.74, 0.48, 0.5}), 25, 1, {true, false, false});
  ASSERT_EQ(slots.size(), 3u);
  EXPECT_NEAR(slots[0], 0.74, 1e-9);  // not rounded to 0.76
  // The slot is measured from the real end of the first piece: 1.24 - 0.74 = 0.50. Measuring from
  // a rounded end would leave a gap or an overlap at the joint.
  EXPECT_NEAR(slots[1], 0.50, 1e-9);  // 1.22 -> frame 31 (1.24)
  EXPECT_NEAR(slots[2], 0.48, 1e-9);  // 1.72 -> frame 43
}

// The gain reaches To on the last frame itself, so the divisor is the frame count less one: frame
// 50 of 101 is 50 / 100, half way.
TEST(LayerGainTest, LinearFromFirstToLastFrame) {
  TSegmentLayer layer;
  layer.From = 1;
  layer.To = 0;
  EXPECT_DOUBLE_EQ(LayerGain(layer, 0, 101), 1.0);
  EXPECT_DOUBLE_EQ(LayerGain(layer, 50, 101), 0.5);
  EXPECT_DOUBLE_EQ(LayerGain(layer, 100, 101), 0.0);
  EXPECT_DOUBLE_EQ(LayerGain(layer, 0, 1), 1.0);  // fewer than two frames: From
}

// Samples are interleaved by channel, so out[0] and out[1] are the two channels of one frame. The
// buffers start at frame 1 of the segment, and the gain must be taken at that position, 1 / (3 -
// 1) = 0.5, not at the buffer's own index 0.
TEST(MixLayerBlockTest, SumsWithGainsClampsAndEndsShortLayers) {
  TSegmentLayers layers(2);
  layers[0].From = layers[0].To = 1;
  layers[1].From = 0;
  layers[1].To = 1;
  // Two channels; the second layer has only two frames.
  const std::vector<std::vector<int16_t>> inputs = {{30000, -30000, 100, 100, 100, 100},
                                                    {30000, -30000, 200, 200}};
  std::vector<int16_t> out;
  MixLayerBlock(inputs, layers, 1, 3, 3, 2, out);  // frames 1..3 of a 3-frame segment
  // gain of layer 1 at frame 1 of 3 is 0.5, at frame 2 is 1
  ASSERT_EQ(out.size(), 6u);
  EXPECT_EQ(out[0], 32767);  // 30000 + 15000 clamped
  // The sum is -45000; without the clamp it would wrap round in 16 bits and come out positive.
  EXPECT_EQ(out[1], -32768);
  EXPECT_EQ(out[2], 300);  // 100 + 200 x 1
  EXPECT_EQ(out[4], 100);  // the second layer has ended
}

// The budget in frames, not the duration in seconds, fixes how long a piece sounds, so the joined
// sound keeps the planned length even if a source runs short.
TEST(SoundBatchArgsTest, EveryPieceIsCutOrPaddedToItsBudget) {
  std::vector<TSoundPiece> pieces(3);
  pieces[0].Source = TSoundPiece::File;
  pieces[0].Path = "a b.mp4";
  pieces[0].Start = 2;
  pieces[0].Duration = 1.5;
  pieces[0].Volume = 0.5;
  // 1.5 s at 48000 Hz.
  pieces[0].Frames = 72000;
  pieces[1].Frames = 480;  // silence
  pieces[2].Source = TSoundPiece::RawPcm;
  pieces[2].Path = "mix.raw";
  pieces[2].Frames = 10;
  const TArgs args = SoundBatchArgs(pieces, "out.raw", 48000, 2);
  EXPECT_TRUE(Has(args, "a b.mp4"));
  EXPECT_TRUE(Has(args, "mix.raw"));
  EXPECT_EQ(args.back(), "out.raw");
  const auto graph = std::find(args.begin(), args.end(), "-filter_complex");
  // Must stop the test here, since the next line reads the argument after the one found.
  ASSERT_NE(graph, args.end());
  const std::string& g = *(graph + 1);
  // apad adds silence without end and atrim then cuts at the exact sample, so this order covers
  // both a short and a long source.
  EXPECT_NE(g.find("[0:a:0]aresample=48000:async=1:first_pts=0,aformat=sample_fmts=s16:channel_"
                   "layouts=stereo,"
                   "volume=0.500000,apad,atrim=end_sample=72000[s0];"),
            std::string::npos)
      << g;
  // Silence is generated inside the graph and takes no input, so input numbers and piece numbers
  // part ways after it.
  EXPECT_NE(g.find("anullsrc=r=48000:cl=stereo,aformat=sample_fmts=s16:channel_layouts=stereo,"
                   "atrim=end_sample=480[s1];"),
            std::string::npos)
      << g;
  EXPECT_NE(g.find("[1:a:0]"), std::string::npos) << g;  // the raw file is input 1
  // The labels follow the pieces, not the inputs, which keeps the timeline's order.
  EXPECT_NE(g.find("[s0][s1][s2]concat=n=3:v=0:a=1[out]"), std::string::npos) << g;
}

// Sound options have to go together with their values: a value left behind would be read by ffmpeg
// as an output name.
TEST(VideoOnlyTest, DropsTheSoundFromTheCatalogueCommands) {
  const TArgs copy = VideoOnly(CutCopyArgs("in.mp4", "out.ts", 1, 2, "mpegts", 0.5, "aac"));
  EXPECT_FALSE(Has(copy, "0:a:0?"));
  EXPECT_FALSE(Has(copy, "-af"));
  EXPECT_FALSE(Has(copy, "-c:a"));
  EXPECT_TRUE(Has(copy, "-an"));
  EXPECT_TRUE(Has(copy, "0:v:0"));
  const TArgs scale = VideoOnly(CutScaleArgs({.file = "in.mp4", .start = 1, .end = 2}, "out.ts",
                                             {.codec = "h264",
                                              .pix_fmt = "yuv420p",
                                              .fps_num = 25,
                                              .fps_den = 1,
                                              .width = 160,
                                              .height = 90},
                                             {.codec = "aac", .sample_rate = 48000, .channels = 2},
                                             0.5, "mpegts", ""));
  for (const char* gone : {"-c:a", "-ar", "-ac", "-af", "0:a:0?"}) EXPECT_FALSE(Has(scale, gone));
  // The picture filter stays, and the output is still the last argument.
  EXPECT_TRUE(Has(scale, "-vf"));
  EXPECT_EQ(scale.back(), "out.ts");
}

// A picture-only command can be asked for directly instead of patched afterwards.
TEST(VideoOnlyTest, TheCatalogueGivesTheSameWithoutSound) {
  const TInputSpan span{.file = "in.mp4", .start = 1, .end = 2};
  const TVideoTarget video{.codec = "h264",
                           .pix_fmt = "yuv420p",
                           .fps_num = 25,
                           .fps_den = 1,
                           .width = 160,
                           .height = 90};
  // The sound settings here must leave no trace: after VideoOnly the command has to equal the one
  // built with None, argument by argument.
  const TAudioTarget sound{.codec = "aac", .sample_rate = 48000, .channels = 2};
  EXPECT_EQ(CutScaleArgs(span, "out.ts", video, TAudioTarget::None(), 0.5, "mpegts", ""),
            VideoOnly(CutScaleArgs(span, "out.ts", video, sound, 0.5, "mpegts", "")));
  EXPECT_EQ(CutEncodeArgs(span, "out.ts", video, TAudioTarget::None(), "mpegts"),
            VideoOnly(CutEncodeArgs(span, "out.ts", video, sound, "mpegts")));
  // The export's own forms: no sound codec at all, volume 1, the source's size.
  const TAudioTarget no_codec{};
  const TVideoTarget at_source_size{
      .codec = "h264", .pix_fmt = "yuv420p", .fps_num = 25, .fps_den = 1};
  EXPECT_EQ(CutEncodeArgs(span, "out.mkv", at_source_size, TAudioTarget::None(), "matroska"),
            VideoOnly(CutEncodeArgs(span, "out.mkv", at_source_size, no_codec, "matroska")));
  EXPECT_EQ(CutScaleArgs(span, "out.ts", video, TAudioTarget::None(), 1, "mpegts", "hflip"),
            VideoOnly(CutScaleArgs(span, "out.ts", video, no_codec, 1, "mpegts", "hflip")));
}

// ffmpeg applies an option to the next file named, so the same -t limits the input before -i and
// the output after it.
TEST(ArgsEditTest, OptionsGoWhereFfmpegReadsThem) {
  const TArgs base = {"-ss", "1.000000", "-t", "2.000000", "-i", "in",
                      "-t",  "2.000000", "-f", "mpegts",   "out"};
  // The new options go in after the last -i, just before the output's -f.
  EXPECT_EQ(WithOutputOptions(base, {"-x", "1"}),
            (TArgs{"-ss", "1.000000", "-t", "2.000000", "-i", "in", "-t", "2.000000", "-x", "1",
                   "-f", "mpegts", "out"}));
  // The input limit grows by 0.08 s, from 2.00 to 2.08, and the output limit gives way to a count
  // of 50 frames, so the count decides where the piece ends.
  EXPECT_EQ(WithFrameCount(base, 50, 0.08), (TArgs{"-ss", "1.000000", "-t", "2.080000", "-i", "in",
                                                   "-frames:v", "50", "-f", "mpegts", "out"}));
  EXPECT_EQ(WithInputOptions({"-f", "concat", "-i", "list", "o"}, {"-auto_convert", "0"}),
            (TArgs{"-f", "concat", "-auto_convert", "0", "-i", "list", "o"}));
  // The option's value goes with it.
  EXPECT_EQ(
      WithoutOption({"-a", "1", "-avoid_negative_ts", "make_zero", "o"}, "-avoid_negative_ts"),
      (TArgs{"-a", "1", "o"}));
  // Only the inputs named derive their presentation times.
  EXPECT_EQ(WithDerivedPts({"-ss", "1", "-i", "a.mpg", "-i", "b.mp4", "o"}, {"a.mpg"}),
            (TArgs{"-ss", "1", "-fflags", "+genpts", "-i", "a.mpg", "-i", "b.mp4", "o"}));
  EXPECT_EQ(WithDerivedPts({"-i", "b.mp4", "o"}, {}), (TArgs{"-i", "b.mp4", "o"}));
}

TEST(ConcatListTextTest, EachPieceWithTheStretchItFills) {
  TSegmentReports parts(2);
  parts[0].PiecePath = "/tmp/it's/part_000_a.ts";
  parts[0].Slot = 1.24;
  parts[1].PiecePath = "/tmp/ёлка/part_001_a.ts";
  parts[1].Slot = 0.52;
  // Inside single quotes a quote has to be written as a closing quote, an escaped one and an
  // opening one. The duration is the slot, not the measured length of the piece.
  EXPECT_EQ(ConcatListText(parts),
            "file 'file:/tmp/it'\\''s/part_000_a.ts'\nduration 1.240000\n"
            "file 'file:/tmp/ёлка/part_001_a.ts'\nduration 0.520000\n");
}

}  // namespace
