// The assembly plan as a pure function of flat segments and packet listings: which packets a
// copy takes, where it stops, what is encoded and why, where every frame is shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "assembly/uAssemblyPlan.h"
#include "assembly/uSourceFacts.h"
#include "base/uAppTypes.h"

namespace {

constexpr double kFrame = 0.04;

// A 25 fps listing in decode order, GOPs of gop frames with two B-frames between anchors
// (I0 P3 B1 B2 P6 B4 B5 ...); open: every keyframe but the first is followed by two leading
// pictures shown before it.
TSourceFacts Listing(int frames, int gop, bool open = false) {
  TSourceFacts facts;
  facts.Ok = true;
  facts.HasBFrames = true;
  facts.ReorderDepth = 2;
  facts.DecodeDelay = 2 * kFrame;
  int decoded = 0;
  auto add = [&](int shown, bool key) {
    TSourcePacket packet;
    packet.Pts = shown * kFrame;
    packet.Dts = (decoded++ - 2) * kFrame;
    packet.HasDts = true;
    packet.Key = key;
    packet.Duration = kFrame;
    facts.Packets.push_back(packet);
  };
  for (int start = 0; start < frames; start += gop) {
    add(start, true);
    if (open && start > 0) {
      add(start - 2, false);
      add(start - 1, false);
    }
    for (int anchor = start + 3; anchor < start + gop + 1; anchor += 3) {
      const int p = std::min(anchor, start + gop - 1);
      add(p, false);
      for (int b = anchor - 2; b < p; ++b) add(b, false);
      if (p == start + gop - 1) break;
    }
  }
  return facts;
}

TFlatSegment Clip(double in, double length, bool precise_start = false) {
  TFlatSegment segment;
  segment.File = "/a.mkv";
  segment.SourceIn = in;
  segment.Duration = length;
  segment.PreciseStart = precise_start;
  return segment;
}

TAssemblyOutputPlan PlanOf(const TFlatSegmentArray& video, const TSourceFacts& facts) {
  return PlanAssemblyOutput(video, 25, 1, {{"/a.mkv", facts}});
}

TEST(OutputPlanTest, CopyAtAKeyframeTakesExactlyTheGopsPackets) {
  const TSourceFacts facts = Listing(100, 25);
  const TAssemblyOutputPlan plan = PlanOf({Clip(1.0, 1.0)}, facts);
  ASSERT_EQ(plan.Segments.size(), 1u);
  ASSERT_EQ(plan.Segments[0].Stretches.size(), 1u);
  const TPlanStretch& copy = plan.Segments[0].Stretches[0];
  EXPECT_EQ(copy.Kind, TStretchKind::Copy);
  EXPECT_EQ(copy.Reason, TPlanReason::CopyExact);
  EXPECT_EQ(copy.FirstPacket, 25);
  EXPECT_EQ(copy.LastPacket, 49);
  EXPECT_EQ(copy.FrameCount, 25);
  EXPECT_NEAR(copy.SeekTime, 1.0, 1e-9);
  // between the decode times of the last packet kept and the next one
  EXPECT_GT(copy.DtsLimit, facts.Packets[49].Dts);
  EXPECT_LT(copy.DtsLimit, facts.Packets[50].Dts);
  ASSERT_EQ(copy.Frames.size(), 25u);
  EXPECT_NEAR(copy.Frames[3].SourcePts, 1.12, 1e-9);
  EXPECT_NEAR(copy.Frames[3].TimelineTime, 0.12, 1e-9);
  EXPECT_TRUE(plan.Segments[0].Copied);
  EXPECT_TRUE(plan.NothingEncoded());
  EXPECT_NEAR(plan.DecodeDelay, 0.08, 1e-9);
  EXPECT_EQ(plan.ReorderDepth, 2);
}

TEST(OutputPlanTest, EndNeedingALaterFrameGetsAnEncodedTailNeverAHeldFrame) {
  // 1.0 .. 1.2: frames 25..29 in decode order I25 P28 B26 B27 P31 B29 B30; the copy stops
  // cleanly after B27 (frames 25..28), frame 29 would need P31, shown after the cut.
  TFlatSegmentArray video = {Clip(1.0, 0.2)};
  TAssemblyOutputPlan plan = PlanOf(video, Listing(100, 25));
  ASSERT_EQ(plan.Segments[0].Stretches.size(), 2u);
  const TPlanStretch& copy = plan.Segments[0].Stretches[0];
  const TPlanStretch& tail = plan.Segments[0].Stretches[1];
  EXPECT_EQ(copy.FrameCount, 4);
  EXPECT_NEAR(copy.SourceEnd, 1.16, 1e-9);
  EXPECT_EQ(tail.Kind, TStretchKind::Encode);
  EXPECT_EQ(tail.Reason, TPlanReason::SnapEndTail);
  EXPECT_NEAR(tail.SourceStart, 1.16, 1e-9);
  EXPECT_NEAR(tail.TimelineStart, 0.16, 1e-9);
  EXPECT_EQ(tail.FrameCount, 1);
  EXPECT_NEAR(tail.SeekTime, 1.0, 1e-9);  // decoding starts at the keyframe before
  EXPECT_NEAR(copy.Slot + tail.Slot, 0.2, 1e-9);
  EXPECT_EQ(plan.FrameCount, 5);
  video[0].PreciseEnd = true;
  plan = PlanOf(video, Listing(100, 25));
  EXPECT_EQ(plan.Segments[0].Stretches[1].Reason, TPlanReason::PreciseEnd);
}

TEST(OutputPlanTest, SnapStartIsPulledAndTheSoundIsToldHowFar) {
  const TAssemblyOutputPlan plan = PlanOf({Clip(0.5, 0.5), Clip(1.2, 0.4)}, Listing(100, 25));
  const TPlanStretch& second = plan.Segments[1].Stretches[0];
  EXPECT_EQ(second.Reason, TPlanReason::CopyPulledStart);
  EXPECT_NEAR(second.SourceStart, 1.0, 1e-9);
  EXPECT_NEAR(second.RequestedStart, 1.2, 1e-9);
  ASSERT_EQ(plan.Pulls.size(), 2u);
  EXPECT_EQ(plan.Pulls[1].Segment, 1);
  // The piece starts on the frame grid at 0.52, 0.02 s after its place in the edit: its sound
  // follows the picture from there, so it moves by the pull and by that rounding.
  EXPECT_NEAR(plan.Pulls[1].Shift, -0.22, 1e-9);
  EXPECT_NEAR(plan.Pulls[1].Start, 0.5, 1e-9);
  ASSERT_FALSE(plan.Notes.empty());
  EXPECT_NE(plan.Notes[0].find("начало притянуто к опорному кадру"), std::string::npos);
}

// A pulled start keeps the piece's length, so the keyframe it moves to must leave picture for
// all of it, and the picture it adds must not be one another piece of the edit shows.
TEST(OutputPlanTest, APullNeverNeedsPictureTheSourceLacksNorShowsAnotherPiecesFrames) {
  struct TCase {
    const char* name;
    TFlatSegmentArray video;
    TPlanReason reason;   // of the piece checked, its first stretch
    double source_start;  // where that stretch starts in the source
  };
  const std::vector<TCase> cases = {
      // 4 s of source; the later keyframe (3.0) would need picture up to 4.24 s
      {"cut-out to the source's end",
       {Clip(0, 1.32), Clip(2.76, 1.24)},
       TPlanReason::CopyPulledStart,
       2.0},
      // 2.0 would repeat the third piece's 2.5.., 1.0 the first piece's ..1.16
      {"both keyframes replay another piece",
       {Clip(0, 1.16), Clip(1.8, 0.6), Clip(2.5, 1.0)},
       TPlanReason::PreciseStart,
       1.8},
      {"the nearer keyframe fits",
       {Clip(0, 1.16), Clip(2.88, 0.6)},
       TPlanReason::CopyPulledStart,
       3.0},
  };
  TSourceFacts facts = Listing(100, 25);
  facts.ReachesEnd = true;
  for (const TCase& one : cases) {
    SCOPED_TRACE(one.name);
    const TAssemblyOutputPlan plan = PlanOf(one.video, facts);
    const TPlanStretch& first = plan.Segments[1].Stretches.front();
    EXPECT_EQ(first.Reason, one.reason);
    EXPECT_NEAR(first.SourceStart, one.source_start, 1e-9);
    int64_t frames = 0;
    for (const TPlanStretch& stretch : plan.Segments[1].Stretches) {
      frames += stretch.FrameCount;
      for (const TPlanFrame& frame : stretch.Frames) EXPECT_LT(frame.SourcePts, 4.0 - 1e-9);
    }
    EXPECT_EQ(frames, std::llround(one.video[1].Duration / kFrame));
  }
}

TEST(OutputPlanTest, PreciseStartEncodesUpToTheNextKeyframeAndCopiesTheRest) {
  const TAssemblyOutputPlan plan = PlanOf({Clip(0.8, 0.6, true)}, Listing(100, 25));
  ASSERT_GE(plan.Segments[0].Stretches.size(), 2u);
  const TPlanStretch& head = plan.Segments[0].Stretches[0];
  const TPlanStretch& copy = plan.Segments[0].Stretches[1];
  EXPECT_EQ(head.Reason, TPlanReason::PreciseStart);
  EXPECT_EQ(head.FrameCount, 5);
  EXPECT_NEAR(head.SeekTime, 0.0, 1e-9);
  EXPECT_EQ(copy.FirstPacket, 25);
  EXPECT_NEAR(copy.TimelineStart, 0.2, 1e-9);
  EXPECT_FALSE(plan.Segments[0].Copied);
  EXPECT_NEAR(plan.EncodedLength, 0.2, 1e-9);
}

TEST(OutputPlanTest, OpenGopKeyframeLeavesItsLeadingPicturesOut) {
  const TSourceFacts facts = Listing(100, 25, true);
  const TAssemblyOutputPlan plan = PlanOf({Clip(1.0, 0.4)}, facts);
  const TPlanStretch& copy = plan.Segments[0].Stretches[0];
  EXPECT_EQ(copy.Reason, TPlanReason::OpenGopStart);
  ASSERT_EQ(copy.DroppedPackets.size(), 2u);
  for (int64_t i : copy.DroppedPackets) EXPECT_LT(facts.Packets[i].Pts, 1.0);
  for (const TPlanFrame& frame : copy.Frames) EXPECT_GE(frame.SourcePts, 1.0 - 1e-9);
}

// H.264 open GOPs, as x264 writes them: every keyframe but the first a recovery point whose
// leading pictures follow it. clean_at: a keyframe made an IDR picture (its leading pictures
// decoded before it instead), or none.
TSourceFacts OpenH264(double clean_at = -1) {
  TSourceFacts facts = Listing(100, 25, true);
  facts.Codec = "h264";
  for (size_t k = 0; k + 2 < facts.Packets.size(); ++k)
    if (facts.Packets[k].Key && std::fabs(facts.Packets[k].Pts - clean_at) < 1e-9) {
      std::rotate(facts.Packets.begin() + k, facts.Packets.begin() + k + 1,
                  facts.Packets.begin() + k + 3);
      for (size_t i = k; i < k + 3; ++i) facts.Packets[i].Dts = (static_cast<int>(i) - 2) * kFrame;
    }
  return facts;
}

struct TOpenGopCase {
  const char* Name;
  TFlatSegment Clip;
  double CleanAt;
  // The stretches: reason and the source time each starts at.
  std::vector<std::pair<TPlanReason, double>> Expected;
};
void PrintTo(const TOpenGopCase& c, std::ostream* os) { *os << c.Name; }

class OpenH264PlanTest : public ::testing::TestWithParam<TOpenGopCase> {};

// No copy starts at a recovery point: the frames after it name pictures before it, so a
// decoder entering there reports errors. The clip is encoded from its in point up to a
// keyframe a decode may begin at, or to its end.
TEST_P(OpenH264PlanTest, CopiesStartOnlyWhereADecodeMayBegin) {
  const TOpenGopCase& c = GetParam();
  const TAssemblyOutputPlan plan = PlanOf({c.Clip}, OpenH264(c.CleanAt));
  const std::vector<TPlanStretch>& stretches = plan.Segments[0].Stretches;
  ASSERT_EQ(stretches.size(), c.Expected.size());
  for (size_t i = 0; i < stretches.size(); ++i) {
    EXPECT_EQ(stretches[i].Reason, c.Expected[i].first) << i;
    EXPECT_NEAR(stretches[i].SourceStart, c.Expected[i].second, 1e-9) << i;
  }
  EXPECT_TRUE(plan.Pulls.empty() || c.Expected[0].first == TPlanReason::CopyPulledStart);
}

const TOpenGopCase kOpenGopCases[] = {
    {"snap_near_a_recovery_point", Clip(1.04, 1.0), -1, {{TPlanReason::OpenGopHead, 1.04}}},
    {"snap_on_a_recovery_point", Clip(2.0, 0.6), -1, {{TPlanReason::OpenGopHead, 2.0}}},
    {"snap_then_a_clean_keyframe",
     Clip(1.04, 2.96),
     3.0,
     {{TPlanReason::OpenGopHead, 1.04}, {TPlanReason::CopyExact, 3.0}}},
    {"precise_without_a_clean_keyframe",
     Clip(0.52, 1.0, true),
     -1,
     {{TPlanReason::PreciseStart, 0.52}}},
    // The first keyframe is an IDR picture: a snap start is pulled to it.
    {"snap_pulled_to_the_idr", Clip(0.08, 0.5), -1, {{TPlanReason::CopyPulledStart, 0.0}}},
};

INSTANTIATE_TEST_SUITE_P(OpenGops, OpenH264PlanTest, ::testing::ValuesIn(kOpenGopCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The first GOP at 50 fps, the rest at 25 fps: a screen recorder's variable rate.
TSourceFacts FastFirstGop() {
  TSourceFacts facts = Listing(100, 25);
  for (size_t i = 0; i < 25; ++i) {
    facts.Packets[i].Pts /= 2;
    facts.Packets[i].Dts /= 2;
    facts.Packets[i].Duration /= 2;
  }
  facts.VariableRate = true;
  return facts;
}

TEST(OutputPlanTest, VariableRateCopiesEndWhereTheEditEndsThemAndFollowTheirOwnTimes) {
  // 0.5 s of the fast GOP then 0.5 s of the next: the first slot is not rounded to 0.52.
  const TAssemblyOutputPlan plan = PlanOf({Clip(0.0, 0.5), Clip(1.0, 0.5)}, FastFirstGop());
  const TPlanStretch& fast = plan.Segments[0].Stretches[0];
  EXPECT_NEAR(fast.Slot, 0.5, 1e-9);
  EXPECT_EQ(fast.FrameCount, 25);
  EXPECT_NEAR(fast.Frames[1].TimelineTime, 0.02, 1e-9);
  EXPECT_NEAR(plan.Segments[1].TimelineStart, 0.5, 1e-9);
  // Its last packet is decoded 0.06 s before its end, the next keyframe 0.08 s before it is
  // shown: the fast piece's decode times go 0.021 s earlier so that they keep rising.
  EXPECT_NEAR(fast.DtsShift, 0.021, 1e-9);
  EXPECT_NEAR(plan.Segments[1].Stretches[0].DtsShift, 0, 1e-9);
  ASSERT_FALSE(plan.Notes.empty());
  EXPECT_NE(plan.Notes[0].find("частота кадров источника переменная"), std::string::npos);
}

TEST(OutputPlanTest, OnAFrameGridNoDecodeTimeMoves) {
  const TAssemblyOutputPlan plan =
      PlanOf({Clip(0.0, 0.52), Clip(1.0, 0.5, true), Clip(2.0, 0.6)}, Listing(100, 25));
  for (const TPlanStretch* stretch : plan.Stretches()) EXPECT_EQ(stretch->DtsShift, 0);
}

// ffprobe's answer for a Matroska picture of keyframes at the given times (milliseconds).
std::string MatroskaListing(const std::vector<int>& times_ms) {
  std::string packets;
  for (int ms : times_ms)
    packets += std::string(packets.empty() ? "" : ",") +
               InvariantFormat("{\"pts_time\":\"%.3f\",\"flags\":\"K__\"}", ms / 1000.0);
  return "{\"format\":{\"format_name\":\"matroska,webm\"},\"streams\":[{\"codec_type\":"
         "\"video\",\"codec_name\":\"h264\"}],\"packets\":[" +
         packets + "]}";
}

TEST(SourceFactsTest, VariableRateIsToldFromMillisecondRounding) {
  TSourceFacts facts;
  // 29.97 fps as Matroska stores it: 33 and 34 ms steps.
  ASSERT_TRUE(ParseSourceListing(MatroskaListing({0, 33, 67, 100, 133, 167, 200}), 0, facts));
  EXPECT_FALSE(facts.VariableRate);
  ASSERT_TRUE(ParseSourceListing(MatroskaListing({0, 40, 80, 100, 120, 140, 240}), 0, facts));
  EXPECT_TRUE(facts.VariableRate);
}

// An MP4 listing: ffmpeg's demuxer finds a keyframe by its decode time plus the offset its edit
// list sets (the first frame's reorder wait, 80 ms here, or 88 ms where that frame was 8 ms
// late, as a phone's jittered times make it).
TSourceFacts Mp4Listing(double seek_offset) {
  TSourceFacts facts = Listing(100, 25);
  facts.Format = "mov,mp4,m4a,3gp,3g2,mj2";
  facts.SeekDecodeOffset = seek_offset;
  return facts;
}

TEST(SourceFactsTest, AnMp4CopyAimsWhereTheDemuxersSearchFindsTheKeyframe) {
  // On the grid the keyframe's own time finds it; the same keyframe shown 8 ms early against
  // the offset would be missed there (its GOP's predecessor found), so the seek aims past its
  // decode time by the offset.
  const TSourceFacts grid = Mp4Listing(0.08);
  EXPECT_TRUE(SeekFindsKeyframe(grid, 25, 1.0));
  EXPECT_NEAR(CopySeekTime(grid, 25), 1.0, 1e-9);
  const TSourceFacts jittered = Mp4Listing(0.088);
  EXPECT_FALSE(SeekFindsKeyframe(jittered, 25, 1.0));
  const double seek = CopySeekTime(jittered, 25);
  EXPECT_NEAR(seek, 0.92 + 0.088 + 0.0005, 1e-9);
  EXPECT_TRUE(SeekFindsKeyframe(jittered, 25, seek));
  EXPECT_FALSE(SeekFindsKeyframe(jittered, 50, seek));
  const TAssemblyOutputPlan plan = PlanOf({Clip(1.0, 0.4)}, jittered);
  EXPECT_NEAR(plan.Segments[0].Stretches[0].SeekTime, seek, 1e-9);
  // Matroska is searched by presentation time, after ffmpeg's own lead.
  TSourceFacts matroska = jittered;
  matroska.Format = "matroska,webm";
  matroska.SeekLead = 0.1306;
  EXPECT_NEAR(CopySeekTime(matroska, 25), 1.1306, 1e-9);
}

TEST(SourceFactsTest, TheEditListsHiddenFramesAndItsSeekOffsetComeFromTheListing) {
  // A stream copy cut inside a GOP: the keyframe and a B-frame before the first shown frame are
  // decoded, never shown ("D"); the first frame not hidden is decoded 120 ms before the
  // earliest shown one.
  const std::string json =
      "{\"format\":{\"format_name\":\"mov,mp4,m4a,3gp,3g2,mj2\"},\"streams\":[{\"codec_type\":"
      "\"video\",\"codec_name\":\"h264\",\"has_b_frames\":2}],\"packets\":["
      "{\"pts_time\":\"-0.320\",\"dts_time\":\"-0.400\",\"flags\":\"KD_\"},"
      "{\"pts_time\":\"-0.040\",\"dts_time\":\"-0.160\",\"flags\":\"_D_\"},"
      "{\"pts_time\":\"0.040\",\"dts_time\":\"-0.120\",\"flags\":\"___\"},"
      "{\"pts_time\":\"0.000\",\"dts_time\":\"-0.080\",\"flags\":\"___\"},"
      "{\"pts_time\":\"0.080\",\"dts_time\":\"-0.040\",\"flags\":\"___\"}]}";
  TSourceFacts facts;
  ASSERT_TRUE(ParseSourceListing(json, 0, facts)) << facts.Error;
  ASSERT_EQ(facts.Packets.size(), 5u);
  EXPECT_TRUE(facts.Packets[0].Hidden);
  EXPECT_TRUE(facts.Packets[1].Hidden);
  EXPECT_FALSE(facts.Packets[2].Hidden);
  EXPECT_NEAR(facts.SeekDecodeOffset, 0.12, 1e-9);
}

TEST(OutputPlanTest, AKeyframeTheEditListHidesIsNeverCopiedNorPulledAwayFrom) {
  // The file's first shown frame is 0.32 s into a GOP whose keyframe its edit list hides: a
  // snap clip from it encodes up to the next keyframe and copies on from there, losing no
  // frame; so does one whose nearer keyframe is the hidden one.
  TSourceFacts facts = Listing(100, 25);
  facts.Format = "mov,mp4,m4a,3gp,3g2,mj2";
  for (TSourcePacket& packet : facts.Packets) {
    packet.Pts -= 0.32;
    packet.Dts -= 0.32;
    packet.Hidden = packet.Pts < -1e-9;
  }
  for (double in : {0.0, 0.12}) {
    SCOPED_TRACE(in);
    const TAssemblyOutputPlan plan = PlanOf({Clip(in, 1.0)}, facts);
    const std::vector<TPlanStretch>& stretches = plan.Segments[0].Stretches;
    ASSERT_GE(stretches.size(), 2u);
    EXPECT_EQ(stretches[0].Kind, TStretchKind::Encode);
    EXPECT_EQ(stretches[0].Reason, TPlanReason::HiddenKeyStart);
    EXPECT_NEAR(stretches[0].SourceStart, in, 1e-9);
    EXPECT_NEAR(stretches[0].SourceEnd, 0.68, 1e-9);
    EXPECT_EQ(stretches[1].Kind, TStretchKind::Copy);
    EXPECT_EQ(stretches[1].FirstPacket, 25);
    EXPECT_NEAR(stretches[1].TimelineStart, 0.68 - in, 1e-9);
    EXPECT_TRUE(plan.Pulls.empty());
  }
  // Nearer the visible keyframe, the snap start is pulled to it as ever.
  const TAssemblyOutputPlan pulled = PlanOf({Clip(0.6, 1.0)}, facts);
  EXPECT_EQ(pulled.Segments[0].Stretches[0].Reason, TPlanReason::CopyPulledStart);
}

TEST(OutputPlanTest, KindsWithoutAListingAndFrameGrid) {
  TFlatSegment gap;
  gap.Kind = fsGap;
  gap.File = "/black.mkv";
  gap.Duration = 0.5;
  TFlatSegment mismatch = Clip(0, 0.3);
  mismatch.NeedsRender = true;
  TFlatSegment blend = Clip(0, 0.3);
  blend.Layers = {TSegmentLayer{}};
  TFlatSegment unknown = Clip(2.0, 0.41);
  unknown.File = "/missing.mp4";
  const TAssemblyOutputPlan plan = PlanAssemblyOutput({gap, mismatch, blend, unknown}, 25, 1, {});
  EXPECT_EQ(plan.Segments[0].Stretches[0].Reason, TPlanReason::Insert);
  EXPECT_EQ(plan.Segments[1].Stretches[0].Reason, TPlanReason::Mismatch);
  EXPECT_EQ(plan.Segments[2].Stretches[0].Reason, TPlanReason::Blend);
  EXPECT_EQ(plan.Segments[3].Stretches[0].Reason, TPlanReason::CopyNoPackets);
  EXPECT_NEAR(plan.Length, 1.52, 1e-9);  // 1.51 s on the 25 fps grid
  EXPECT_EQ(plan.FrameCount, 38);
  EXPECT_NEAR(plan.EncodedLength, 0.6, 1e-9);
  EXPECT_EQ(plan.ReorderDepth, 0);  // nothing copied from a listed source
  EXPECT_STREQ(PlanReasonText(TPlanReason::SnapEndTail),
               "конец куска: последние кадры ссылаются на кадры после реза");
  const std::map<std::string, double> spans = SourceSpansNeeded({gap, mismatch, unknown});
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_NEAR(spans.at("/missing.mp4"), 4.41, 1e-9);
}

}  // namespace
