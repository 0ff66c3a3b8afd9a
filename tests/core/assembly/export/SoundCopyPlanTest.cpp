// Which frames of the sound are copied from the sources and which bridges are encoded: every
// output frame is placed exactly once, each copied frame is the source frame whose samples
// belong there, the pieces move by at most half a frame, and no piece's sound reaches past its
// own cut.
#include <gtest/gtest.h>

#include <cstdlib>

#include "assembly/uExportSplice.h"
#include "assembly/uSoundCopy.h"

namespace {

constexpr int64_t kFrame = kAacFrameSamples;

struct TPlanCase {
  const char* Name;
  std::vector<int64_t> Budgets;
  std::vector<TCopyableSound> Sources;
  size_t Copies;  // runs expected
  int Workers = 1;
  int64_t MinSplit = 0;
};

TCopyableSound Source(int64_t start_sample, int64_t first_pts = 0, int64_t frames = 100000) {
  return {true, start_sample, first_pts, frames};
}

std::vector<TPlanCase> Cases() {
  const TCopyableSound none;
  return {
      {"one_long_piece_on_the_grid", {48000 * 10}, {Source(0)}, 1},
      {"one_piece_off_the_grid", {48000 * 10}, {Source(48000 * 3 + 300)}, 1},
      {"shift_the_other_way", {48000 * 10}, {Source(48000 * 3 + 800)}, 1},
      {"three_pieces", {96000, 100003, 95999}, {Source(7), Source(480000 + 611), Source(123)}, 3},
      {"odd_source_grid", {200000, 200000}, {Source(5000, -1024 + 77), Source(90000, 333)}, 2},
      {"short_pieces_are_encoded", {15000, 200000, 9000}, {Source(0), Source(55555), Source(9)}, 1},
      {"gap_and_other_volume_between",
       {150000, 48000, 150000, 150000},
       {Source(10), none, none, Source(999)},
       2},
      {"source_ends_early", {48000 * 10}, {Source(48000, 0, 120)}, 1},
      {"nothing_copyable", {48000, 48000}, {none, none}, 0},
      {"long_bridges_are_split",
       {480000, 48000 * 60, 480000, 48000 * 30},
       {Source(0), none, Source(777), none},
       2,
       4,
       48000 * 4},
  };
}

class SoundCopyPlanTest : public ::testing::TestWithParam<TPlanCase> {};

TEST_P(SoundCopyPlanTest, FramesTileTheTrackAndCopiesAreTheRightSourceFrames) {
  const TPlanCase& c = GetParam();
  const TSoundCopyPlan plan = PlanSoundCopy(c.Budgets, c.Sources, c.Workers, c.MinSplit);
  ASSERT_EQ(plan.Copies.size(), c.Copies);
  if (c.Copies == 0) {
    EXPECT_TRUE(plan.Bridges.empty());
    return;
  }
  ASSERT_GE(plan.Bridges.size(), plan.Copies.size() + 1);
  int64_t total = 0;
  std::vector<int64_t> slots = {0};
  for (int64_t budget : c.Budgets) slots.push_back(total += budget);

  // The spans cover [0, total) in order; each segment's sound is its own cut stretch, placed
  // its shift (at most half a frame) before its slot, and never runs into another's slot.
  int64_t cursor = 0;
  for (const TSoundSpan& span : plan.Spans) {
    EXPECT_EQ(span.From, cursor);
    EXPECT_LT(span.From, span.To);
    cursor = span.To;
    if (span.Segment < 0) continue;
    const size_t k = static_cast<size_t>(span.Segment);
    const int64_t shift = plan.Shifts[k];
    EXPECT_LE(std::llabs(shift), kFrame / 2);
    EXPECT_EQ(span.From, slots[k] - shift + span.Skip);
    EXPECT_GE(span.Skip, 0);
    EXPECT_LE(span.Skip + span.To - span.From, c.Budgets[k]);
  }
  EXPECT_EQ(cursor, total);

  // Bridges (a long one in several encodes) and copies place every output frame once: frame 0
  // is the first bridge's priming, frame j shows samples from (j - 1) x 1024.
  int64_t frame = 0;
  size_t copies = 0;
  for (size_t b = 0; b < plan.Bridges.size(); ++b) {
    const TSoundBridge& bridge = plan.Bridges[b];
    EXPECT_EQ(bridge.From, frame == 0 ? 0 : (frame - 1) * kFrame) << "bridge " << b;
    EXPECT_EQ(bridge.Pre % kFrame, 0);
    EXPECT_LE(bridge.Pre, bridge.From);
    EXPECT_EQ(bridge.KeepFirst, frame == 0 ? 0 : 1 + bridge.Pre / kFrame);
    if (c.Workers > 1) {
      // No encode much longer than its share of all that is encoded.
      const int64_t share =
          std::max<int64_t>((total - plan.CopiedFrames * kFrame) / c.Workers, c.MinSplit);
      EXPECT_LE(bridge.To - bridge.From, share * 3 / 2) << "bridge " << b;
    }
    // An encode that joins another encode starts as far back as a stretch of the parallel
    // encode; one that joins copied frames needs less.
    const bool after_encode = b > 0 && !plan.Bridges[b - 1].BeforeCopy;
    EXPECT_EQ(bridge.Pre,
              std::min<int64_t>(bridge.From,
                                (after_encode ? kAacPreRollFrames : kBridgePreRollFrames) * kFrame))
        << "bridge " << b;
    if (b + 1 == plan.Bridges.size()) {
      EXPECT_FALSE(bridge.BeforeCopy);
      EXPECT_EQ(bridge.KeepEnd, -1);
      EXPECT_EQ(bridge.To, total);
      EXPECT_GE(bridge.To - bridge.From, kFrame) << "the end is encoded";
      break;
    }
    ASSERT_GT(bridge.KeepEnd, bridge.KeepFirst) << "bridge " << b;
    frame += bridge.KeepEnd - bridge.KeepFirst;
    EXPECT_EQ(bridge.To, (frame - 1) * kFrame);
    if (!bridge.BeforeCopy) continue;
    ASSERT_LT(copies, plan.Copies.size());
    const TSoundCopyRun& run = plan.Copies[copies++];
    EXPECT_EQ(run.FirstFrame, frame);
    EXPECT_GE(run.Count, kMinCopiedFrames);
    // Each copied frame shows, where it stands, the very source samples the segment's sound
    // has there, and its transform's 2048 samples lie inside the segment's span.
    const TCopyableSound& source = c.Sources[run.Segment];
    const int64_t shift = plan.Shifts[run.Segment];
    for (int64_t j = run.FirstFrame; j < run.FirstFrame + run.Count; ++j) {
      const int64_t output_from = (j - 1) * kFrame;
      const int64_t source_frame = run.SourceFrame + (j - run.FirstFrame);
      const int64_t source_pts = source.FirstFramePts + source_frame * kFrame;
      const int64_t slot = slots[run.Segment];
      EXPECT_EQ(source_pts, source.SourceSample + (output_from - (slot - shift))) << "frame " << j;
      EXPECT_GE(source_frame, 1);
      EXPECT_LE(source_frame + 2, source.FrameCount);
      bool inside = false;
      for (const TSoundSpan& span : plan.Spans)
        inside =
            inside || (span.Segment == static_cast<int64_t>(run.Segment) &&
                       output_from - kFrame >= span.From && output_from + 2 * kFrame <= span.To);
      EXPECT_TRUE(inside) << "frame " << j;
    }
    frame += run.Count;
  }
  EXPECT_EQ(copies, plan.Copies.size());
  if (c.Workers > 1) {
    EXPECT_GT(plan.Bridges.size(), plan.Copies.size() + 1) << "none split";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SoundCopyPlanTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(SoundCopyPlanTest, NeighboursPlacedApartLeaveSilenceAndPlacedTogetherCutTheEarlierShort) {
  // Segment 0 placed 300 samples early (its first 300 fall before the start), segment 1 on its
  // slot: silence between them.
  const TSoundCopyPlan gap = PlanSoundCopy({96000, 96000}, {Source(724), Source(96000)});
  ASSERT_EQ(gap.Copies.size(), 2u);
  ASSERT_EQ(gap.Shifts, (std::vector<int64_t>{300, 0}));
  ASSERT_EQ(gap.Spans.size(), 3u);
  EXPECT_EQ(gap.Spans[0].Skip, 300);
  EXPECT_EQ(gap.Spans[1].Segment, -1);
  EXPECT_EQ(gap.Spans[1].From, 96000 - 300);
  EXPECT_EQ(gap.Spans[1].To, 96000);
  // Segment 0 on its slot, segment 1 placed 200 early: segment 0 ends 200 samples sooner, and
  // segment 1 starts with its own first sample.
  const TSoundCopyPlan overlap = PlanSoundCopy({96000, 96000}, {Source(0), Source(96000 + 824)});
  ASSERT_EQ(overlap.Shifts, (std::vector<int64_t>{0, 200}));
  ASSERT_EQ(overlap.Spans.size(), 3u);
  EXPECT_EQ(overlap.Spans[0].To, 96000 - 200);
  EXPECT_EQ(overlap.Spans[1].Skip, 0);
  // and ends as early: the track's last 200 samples are silence.
  EXPECT_EQ(overlap.Spans[2].Segment, -1);
  EXPECT_EQ(overlap.Spans[2].From, 192000 - 200);
  // Placed late, a piece starts with silence.
  const TSoundCopyPlan late = PlanSoundCopy({96000}, {Source(300)});
  ASSERT_EQ(late.Shifts, (std::vector<int64_t>{-300}));
  ASSERT_EQ(late.Spans.size(), 2u);
  EXPECT_EQ(late.Spans[0].Segment, -1);
  EXPECT_EQ(late.Spans[0].To, 300);
}

struct TConfigCase {
  const char* Name;
  std::vector<uint8_t> Config;
  int Rate;
  int Channels;
  bool Plain;
};

class AacConfigTest : public ::testing::TestWithParam<TConfigCase> {};

TEST_P(AacConfigTest, OnlyPlainLcWithTheTracksRateAndChannelsIsCopied) {
  const TConfigCase& c = GetParam();
  EXPECT_EQ(IsPlainAacLc(c.Config, c.Rate, c.Channels), c.Plain);
}

INSTANTIATE_TEST_SUITE_P(
    Configs, AacConfigTest,
    ::testing::Values(TConfigCase{"lc_48k_stereo", {0x11, 0x90}, 48000, 2, true},
                      TConfigCase{
                          "ffmpeg_no_sbr_marked", {0x11, 0x90, 0x56, 0xE5, 0x00}, 48000, 2, true},
                      TConfigCase{"lc_44k_mono", {0x12, 0x08}, 44100, 1, true},
                      TConfigCase{"other_rate", {0x11, 0x90}, 44100, 2, false},
                      TConfigCase{"other_channels", {0x11, 0x90}, 48000, 1, false},
                      TConfigCase{"he_aac", {0x2B, 0x92, 0x08, 0x00}, 48000, 2, false},
                      TConfigCase{"sbr_present", {0x11, 0x90, 0x56, 0xE5, 0x80}, 48000, 2, false},
                      TConfigCase{"frames_of_960", {0x11, 0x94}, 48000, 2, false},
                      TConfigCase{"channels_in_a_program_element", {0x11, 0x80}, 48000, 2, false},
                      TConfigCase{"main_profile", {0x09, 0x90}, 48000, 2, false},
                      TConfigCase{"empty", {}, 48000, 2, false}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
