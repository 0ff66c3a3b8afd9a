// Which AAC frames of the edit's sound are the sources' own, copied untouched, and which short
// bridges around the joints are encoded. A copied frame stands where its source frame falls on
// the output's grid of 1024-sample frames, so each piece's sound is placed up to half a frame
// (512 samples, 10.7 ms at 48 kHz) early or late against its picture; the moves do not add up
// from piece to piece. A piece's sound keeps exactly the source stretch the edit cut: where two
// placed pieces would overlap at a joint the earlier one ends sooner, where they leave a gap it
// is silence (never sound from beyond a cut). A frame is copied only when the 2048 samples its
// transform spans lie inside its piece, with frames to spare at each side, so that the decoder's
// overlap with the encoded neighbours joins the same signal in the same window. Pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// An unbroken run of a source's frames: Count frames from Frames[First], the first shown from
// sample Pts, each 1024 samples after the one before. Lead frames stored just before First
// (the encoder's priming a track starts with, never shown) may only start a decode of it.
struct TAacRun {
  size_t First = 0;
  int64_t Count = 0;
  int64_t Pts = 0;
  int64_t Lead = 0;
};

// A source's AAC frames that may be copied (read from its MP4/MOV header).
struct TSourceAacFrames {
  bool Usable = false;
  double Start = 0;  // the file's start time, seconds (input seeks count from it)
  std::vector<std::pair<uint64_t, uint32_t>> Frames;  // position and size, 1024 samples each
  std::vector<TAacRun> Runs;                          // in order; a gap or odd frame ends one
  std::vector<uint8_t> Config;                        // the AudioSpecificConfig
};

// The run that holds sample (or nullptr).
const TAacRun* RunHolding(const TSourceAacFrames& source, int64_t sample);

// What a sound segment's source offers to copy.
struct TCopyableSound {
  bool Copyable = false;
  int64_t SourceSample = 0;   // the source sample the segment starts at, in its packets' time
  int64_t FirstFramePts = 0;  // presentation time (samples) of the first frame that may be copied
  int64_t FrameCount = 0;     // contiguous 1024-sample frames from there
};

// A stretch of one sound segment that lies in one run of its source's frames: the segment is
// split where a run starts (a source joined from several recordings has a run per recording,
// each on a grid of its own). Outside every run (or from a source with no frames) Copy says
// not copyable.
struct TSoundUnit {
  size_t Segment = 0;
  int64_t Skip = 0;  // samples into the segment's sound
  int64_t Budget = 0;
  TCopyableSound Copy;
  TAacRun Run;
};

// The units of segment whose sound of budget samples starts at source sample start.
std::vector<TSoundUnit> SplitAtRuns(size_t segment, int64_t start, int64_t budget,
                                    const TSourceAacFrames& source);

// Frames [FirstFrame, FirstFrame + Count) of the output copied from frames [SourceFrame, ...)
// of segment Segment's source (counted from its FirstFramePts). Output frame 0 is the encoder's
// priming; frame j shows samples [(j - 1) x 1024, j x 1024).
struct TSoundCopyRun {
  size_t Segment = 0;
  int64_t FirstFrame = 0;
  int64_t Count = 0;
  int64_t SourceFrame = 0;
};

// An encoded stretch of the output: samples [From, To) of the track, encoded from From - Pre to
// To + Post; of that encode, frames [KeepFirst, KeepEnd) are kept (KeepEnd -1: to the end).
struct TSoundBridge {
  int64_t From = 0;
  int64_t To = 0;
  int64_t Pre = 0;
  int64_t Post = 0;
  int64_t KeepFirst = 0;
  int64_t KeepEnd = -1;
  bool BeforeCopy = false;  // the next copy follows it (else another bridge or the end)
};

// Output samples [From, To) hold samples [Skip, Skip + To - From) of segment Segment's sound,
// or silence (Segment < 0).
struct TSoundSpan {
  int64_t Segment = -1;
  int64_t From = 0;
  int64_t To = 0;
  int64_t Skip = 0;
};

struct TSoundCopyPlan {
  std::vector<int64_t> Shifts;        // per segment: samples its sound is placed before its slot
  std::vector<TSoundSpan> Spans;      // the whole track, in order
  std::vector<TSoundBridge> Bridges;  // in order, each copy after the bridge BeforeCopy
  std::vector<TSoundCopyRun> Copies;
  int64_t CopiedFrames = 0;
};

inline constexpr int64_t kMinCopiedFrames = 16;  // shorter runs gain less than their joints cost
// Encoded frames between a cut and the first or last copied frame's transform: the encoder
// switches to short blocks at the cut, and the frame a copy joins must be back to long ones
// (a short block against a long one does not cancel the overlap's aliasing).
inline constexpr int64_t kCopyMarginFrames = 3;
// A bridge joins the source's frames, not another encode of ours, so its encoder needs only to
// settle (its first frames are coarse), not to reach the state a single encode would have.
inline constexpr int64_t kBridgePreRollFrames = 8;

// The plan for segments of budgets[k] sample frames (in order); no copies when nothing is worth
// copying. sources has one entry per segment. With several workers, a bridge much longer than
// its share of all that is encoded (and than min_split samples) is encoded in several pieces.
TSoundCopyPlan PlanSoundCopy(const std::vector<int64_t>& budgets,
                             const std::vector<TCopyableSound>& sources, int workers = 1,
                             int64_t min_split = 0);

// Whether an AudioSpecificConfig is plain AAC-LC with 1024-sample frames at sample_rate with
// channels channels (what the export's own AAC encoder writes, so that its frames and the
// source's share one stream header).
bool IsPlainAacLc(const std::vector<uint8_t>& config, int sample_rate, int channels);
