// The assembly plan: for every picture segment of the flattened timeline, what the output will
// hold and why — which stretches are stream-copied (and exactly which source packets each
// copy takes), which are encoded (precise heads and tails, inserts, blends, files that differ
// from the project), where a snap start was pulled to a keyframe, and the timeline time of
// every output frame.
//
// The plan is computed once, by PlanAssemblyOutput, a pure function of the flattened picture
// segments, the master frame rate and what is known of each source (TSourceFacts: one packet
// listing of its first video stream plus a few stream properties). It does no I/O and holds no
// GUI types, so the export (which executes it), the render-plan strip of the timeline and the
// preview all read the same decisions. Building TSourceFacts is a separate step
// (uSourceFacts.h: one ffprobe per source); a caller without packets for a source still gets a
// plan, with that source's pieces marked as copied "by time" (TPlanReason::CopyNoPackets).
//
// Times: every time in this file is in seconds. Source times count from the file's own start
// the way ffmpeg's input "-ss" does (the container's start time is already subtracted: an
// MPEG-TS whose clock starts at 1.4 s has its first packet near 0). Timeline times count from
// the edit's start.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "assembly/uExportPull.h"
#include "assembly/uFlatTypes.h"

// Why a stretch is copied or encoded. The texts (PlanReasonText) are shown in the report, the
// log and the timeline strip's tool tip.
enum class TPlanReason {
  CopyExact,        // copied; starts on a keyframe and ends exactly at the cut
  CopyPulledStart,  // copied; the snap start was moved to the nearest keyframe
  CopyNoPackets,    // copied by time: the source's packets could not be listed
  PreciseStart,     // encoded head: precise in-edge between keyframes
  PreciseEnd,       // encoded tail: precise out-edge whose last frames need frames after it
  SnapEndTail,      // encoded tail: snap out-edge whose last frames need frames after it
  OpenGopStart,     // copied from a keyframe with leading pictures, which are left out
  OpenGopHead,      // encoded head: no copy can start at an H.264 recovery point
  HiddenKeyStart,   // encoded head: the keyframe before it is hidden by the file's edit list
  Insert,           // a generated black gap or still picture (copied from its insert file)
  Blend,            // layers: transition, opacity, fade
  Mismatch,         // the file differs from the project, or the clip has a transform
};
// Russian text for the reason, e.g. "точный рез в начале".
const char* PlanReasonText(TPlanReason reason);
// Whether the reason makes an encoded head (the frames before a keyframe a copy goes on from).
inline bool IsEncodedHead(TPlanReason reason) {
  return reason == TPlanReason::PreciseStart || reason == TPlanReason::HiddenKeyStart ||
         reason == TPlanReason::OpenGopHead;
}

// One video packet of a source, as listed (decode order).
struct TSourcePacket {
  double Pts = 0;       // presentation time (file's start = 0)
  double Dts = 0;       // decode time; equal to Pts when the container gives none
  bool HasDts = false;  // the container gave a decode time
  double Duration = 0;  // 0 when not given
  bool Key = false;     // flagged as a keyframe by the demuxer
  int64_t Pos = -1;     // byte position in the file, -1 when not given
  int64_t Size = 0;     // bytes
  std::string Hash;     // packet data hash when listed with one, else empty
  // Decoded, never shown: outside the edit list of an MP4/MOV (ffmpeg's discard flag), as the
  // start of a GOP that a stream copy from inside it leaves before the file's first frame.
  bool Hidden = false;
  // An H.264 keyframe that is no IDR picture (an open GOP's recovery point), as its first
  // slice says (uRecoveryPoints.h); false where unknown.
  bool Recovery = false;

  bool operator==(const TSourcePacket&) const = default;
};
using TSourcePackets = std::vector<TSourcePacket>;

// One packet of a source's first sound stream: where it is stored and when it is decoded. A
// run that ends a copy by decode time stops at the first packet of any stream that reaches
// that time, so a sound stored far ahead of the picture would cut the picture short.
struct TSoundPacketAt {
  int64_t Pos = -1;
  double Dts = 0;  // file's start = 0

  bool operator==(const TSoundPacketAt&) const = default;
};

// What the plan needs to know about one source file.
struct TSourceFacts {
  bool Ok = false;          // Packets is a usable listing
  std::string Error;        // why not
  std::string Format;       // ffprobe's format_name ("mov,mp4,m4a,3gp,3g2,mj2", "matroska,webm")
  double StartTime = 0;     // the container's start time that was subtracted from every time
  std::string Codec;        // first video stream's codec name
  bool HasBFrames = false;  // the stream reorders frames (decode order differs from display)
  int ReorderDepth = 0;     // how many frames it reorders (ffprobe's has_b_frames)
  // ffmpeg's input seek lands this much before the asked time in this container (its guard for
  // B-frames in containers that do not seek by presentation time); a copy start adds it.
  double SeekLead = 0;
  // MP4/MOV: ffmpeg's input seek takes the last keyframe decoded at or before the asked time
  // minus this (its demuxer's offset between the two time lines, from the edit list), so a
  // keyframe shown earlier than that after its decode time is found by its decode time.
  double SeekDecodeOffset = 0;
  int Rotation = 0;           // display rotation in degrees (side data or the rotate tag)
  int Width = 0, Height = 0;  // the stored picture's size (0 when not listed)
  std::string FieldOrder;     // "progressive", "tt", "bb", "tb", "bt" or empty when unknown
  double FrameDuration = 0;   // typical packet duration (0 when unknown)
  // How long a keyframe waits between its decode and its presentation (the reorder delay of
  // B-frames); 0 without B-frames.
  double DecodeDelay = 0;
  bool AllKeyframes = false;  // every packet is a keyframe
  // The frames are not evenly spaced (beyond the container's millisecond rounding): the source
  // has no frame grid, so its pieces keep their own times and lengths.
  bool VariableRate = false;
  // The demuxer gave some pictures no presentation time (MPEG-PS): the listing derived them,
  // and every ffmpeg that reads the file must derive them the same way ("-fflags +genpts").
  bool PtsDerived = false;
  // Decode order, from the file's start without a gap, through the end of the listing.
  TSourcePackets Packets;
  bool ReachesEnd = false;  // the listing holds the whole stream
  double Duration = 0;      // the container's length, seconds (0 when not given)
  // The first sound stream's packets over the same span, in file order, when the listing
  // covered every stream (SourceListingArgs' with_sound); OtherStreams counts the streams that
  // listing showed beside the picture and that sound.
  bool SoundListed = false;
  std::vector<TSoundPacketAt> SoundPackets;
  int OtherStreams = 0;

  bool operator==(const TSourceFacts&) const = default;
};
using TSourceFactsMap = std::map<std::string, TSourceFacts>;  // by TFlatSegment::File

// Whether a decode may begin at keyframe k of the source without meeting a reference it lacks.
// An H.264 recovery point (a keyframe that is no IDR picture, or one with leading pictures)
// may not: the frames after it, not only its leading pictures, name pictures before it
// (x264's memory commands), and the decoder reports errors. HEVC marks the leading pictures
// of such a keyframe, and its decoders skip them.
bool DecodableFrom(const TSourceFacts& facts, int64_t k);

// How a stretch is made.
enum class TStretchKind {
  Copy,    // stream copy of the source packets [FirstPacket, LastPacket]
  Encode,  // re-encoded from the source at the master parameters (heads, tails)
  Insert,  // stream copy of a generated insert file, by frame count
  Blend,   // the layer mix
  Render,  // the normalising re-encode of the whole segment
};

// One output frame: which source frame it is and where the edit shows it.
struct TPlanFrame {
  double SourcePts = 0;
  double TimelineTime = 0;

  bool operator==(const TPlanFrame&) const = default;
};

// One stretch of the output: one intermediate piece of the export.
struct TPlanStretch {
  TStretchKind Kind = TStretchKind::Copy;
  TPlanReason Reason = TPlanReason::CopyExact;
  std::string File;           // the source (or insert) file
  double RequestedStart = 0;  // where the edit asked this stretch to start in File
  double SourceStart = 0;     // presentation time of its first frame in File
  double SourceEnd = 0;       // the first presentation time it does not show
  double TimelineStart = 0;   // where its first frame is shown
  double Slot = 0;            // its place in the edit, seconds (whole frames of the master)
  int64_t FrameCount = 0;     // output frames it holds
  // Encode: SeekTime is the keyframe decoding starts from (at or before SourceStart).
  // Copy only: the packets taken, indices into TSourceFacts::Packets (decode order, inclusive),
  // and the ffmpeg input times that take exactly them: "-ss" SeekTime (where the container's
  // seek finds the keyframe: CopySeekTime of uSourceFacts.h) and "-to" DtsLimit (between the decode
  // times of the last packet kept and the next one). -1 / 0 when the source has no listing.
  int64_t FirstPacket = -1;
  int64_t LastPacket = -1;
  double SeekTime = 0;
  double DtsLimit = 0;
  // Copy only: packets inside [FirstPacket, LastPacket] that are left out because they are
  // shown before the copy's first frame (leading pictures of an open-GOP keyframe).
  std::vector<int64_t> DroppedPackets;
  std::vector<TPlanFrame> Frames;  // every output frame, in presentation order
  // Where pieces store decode times (MPEG-TS): how much earlier than ffmpeg writes them this
  // stretch's decode times go, so that they still rise into the next stretch. 0 on a frame
  // grid; a source of variable frame rate can end a copy with a shorter reorder wait than the
  // next stretch starts with.
  double DtsShift = 0;

  bool operator==(const TPlanStretch&) const = default;
};

// One flat picture segment and the stretches it becomes (none when it is shorter than half a
// frame and has no picture of its own).
struct TPlanSegment {
  int Segment = 0;           // index into the flat picture segments
  double TimelineStart = 0;  // the segment's place in the edit after frame rounding
  double Slot = 0;
  bool Copied = false;  // no stretch of it is encoded
  std::vector<TPlanStretch> Stretches;

  bool operator==(const TPlanSegment&) const = default;
};

struct TAssemblyOutputPlan {
  std::vector<TPlanSegment> Segments;  // one per flat picture segment, in order
  // Copied pieces whose start was pulled to a keyframe: the sound follows them.
  TPicturePulls Pulls;
  double Length = 0;         // the edit's length after frame rounding
  double EncodedLength = 0;  // seconds of picture encoded here (inserts excluded)
  int64_t FrameCount = 0;    // output picture frames
  // The reorder delay the copied stretches carry. Encoded stretches and inserts get their
  // decode times moved this much before their presentation times, so decode times keep rising
  // where an encoded stretch or an insert (delayed less or not at all) meets a copied one.
  double DecodeDelay = 0;
  // The most frames a copied stretch reorders (0 without B-frames). Encoded stretches reorder
  // as many: a Matroska reader derives every decode time from the depth the output's first
  // picture declares, and a shallower one makes the copied decode times step back.
  int ReorderDepth = 0;
  // Log lines explaining each decision, in order (pulled starts, encoded heads and tails,
  // sources without a listing).
  std::vector<std::string> Notes;

  // Every stretch in output order.
  std::vector<const TPlanStretch*> Stretches() const;
  bool NothingEncoded() const { return EncodedLength <= 0; }
};

// The plan for the picture segments. fps_num/fps_den: the master frame rate (0 when unknown: no
// frame rounding). sources: facts of every File a plain copied segment names; a missing entry
// counts as a source without a listing.
TAssemblyOutputPlan PlanAssemblyOutput(const TFlatSegmentArray& video, int fps_num, int fps_den,
                                       const TSourceFactsMap& sources);

// The picture of each segment in whole frames at fps_num/fps_den: segment k fills
// round(f x end) - round(f x start) frames of its place in the edit, returned in seconds. The
// pieces then sit on one frame grid (a cut that falls between frames moves by less than half
// a frame, the sound stays exact) and no rounding accumulates. Without a frame rate the
// durations come back unchanged. A segment marked in own_times (a copy of a source of variable
// frame rate) ends exactly where the edit ends it: its frames follow no grid.
std::vector<double> FrameSlots(const TFlatSegmentArray& segments, int fps_num, int fps_den,
                               const std::vector<bool>& own_times = {});

// The segments with every clip piece cut exactly at its in point: an assembly that encodes the
// whole edit anyway has no keyframe to snap to.
TFlatSegmentArray WithExactStarts(TFlatSegmentArray video);

// t rounded to whole frames at fps_num/fps_den (unchanged without a frame rate).
double RoundToFrames(double t, int fps_num, int fps_den);

// The span of each source a plan will need listed (from 0 to beyond the last copied end), so a
// caller lists each source once: file -> the latest source time a copied stretch of it ends.
std::map<std::string, double> SourceSpansNeeded(const TFlatSegmentArray& video);
