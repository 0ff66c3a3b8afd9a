// Where a stream-copied piece can end. ffmpeg stops a stream copy by decode time, so with
// B-frames a cut at "-to e" brings along the frames decoded before e but shown after it (a
// one-second cut of a 25 fps H.264 file yields 27 frames). Here the packets around the end, in
// decode order, are read and the copy is made to stop at the last clean boundary: a point that
// every packet before it (in decode order) is shown before, and every packet after it at or
// after. When the end is such a point the piece is exact; otherwise it ends a few frames early
// (never late) and the caller either lets the last frame stand until the next piece or
// re-encodes the missing frames. Pure functions, plus the probe's argument list.
#pragma once

#include <string>
#include <vector>

#include "tools/uProcRunner.h"

// One video packet: presentation and decode time in seconds; HasDts false when the container
// did not give one.
struct TPacketTime {
  double Pts = 0;
  double Dts = 0;
  bool HasDts = false;
  bool Key = false;
  int64_t Pos = -1;  // byte position in the file, -1 when not given
};
using TPacketTimes = std::vector<TPacketTime>;

// Reads one "pts,dts[,pos],flags" line of ffprobe's csv output; false for a line without a
// presentation time (or not a packet line at all).
bool ParsePacketTimeLine(const std::string& line, TPacketTime& packet);

// A stretch of the file to list: from the keyframe at or before From up to To.
struct TTimeRange {
  double From = 0;
  double To = 0;
};

// Ranges around each end (sorted, overlapping ones merged) that hold every packet deciding
// where a copy to that end can stop.
std::vector<TTimeRange> EndWindows(std::vector<double> ends);

// ffprobe arguments listing the first video stream's packets (pts, dts, pos, flags) in the
// ranges.
TArgs PacketSurveyArgs(const std::string& path, const std::vector<TTimeRange>& ranges);

// The packets of several listed ranges as one list in decode order: duplicates (ranges that
// met after their seeks) are dropped by byte position, and a packet with a decode time wins
// over the same packet without one. Packets without a position are kept in listed order.
TPacketTimes MergeSurvey(const TPacketTimes& listed);

// The part of a decode-ordered list that starts at the last keyframe shown before end - 0.001,
// as FindCopyEnd needs it; empty when there is none.
TPacketTimes WindowForEnd(const TPacketTimes& packets, double end);

struct TCopyEnd {
  bool Found = false;    // the window held a usable boundary with known decode times
  bool Exact = false;    // every frame shown before end is copied
  double ShowEnd = 0;    // the first presentation time that is not copied (end when exact)
  double DtsLimit = 0;   // "-to" for the copy: packets decoded before this time are kept
};

// packets: decode order, starting at a keyframe at or before end (a clean point in a stream of
// closed GOPs). end: the wanted end in presentation time.
TCopyEnd FindCopyEnd(const TPacketTimes& packets, double end);
