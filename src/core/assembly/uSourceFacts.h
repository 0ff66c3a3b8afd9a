// What the assembly plan needs to know about a source file (TSourceFacts, declared in
// uAssemblyPlan.h): one ffprobe listing of its first video stream's packets from the file's
// start, without a seek, through the end the plan needs, together with the container's start
// time, the stream's reorder delay, rotation and field order. The command line and the reading
// of its JSON answer are here; running it is the caller's (the export runs it once per source).
#pragma once

#include <string>

#include "assembly/uAssemblyPlan.h"
#include "assembly/uProbeMemo.h"
#include "media/uMp4Packets.h"
#include "media/uPacketHash.h"
#include "tools/uProcRunner.h"

// ffprobe arguments listing path's first video stream from its start until `until` seconds
// past its first packet (0: the whole file), with the format and stream facts; with_sound
// lists every stream's packets, so that the first sound stream's positions come too.
TArgs SourceListingArgs(const std::string& path, double until, bool with_sound = false);

// Reads ffprobe's JSON answer to SourceListingArgs. Times are made relative to the
// container's start time (as ffmpeg's input "-ss" counts them). until: as passed to the
// listing (decides whether the listing reached the end of the stream). False with a Russian
// error text when the answer holds no usable packets.
bool ParseSourceListing(const std::string& json, double until, TSourceFacts& facts);

// For an MP4/MOV source whose packets are read from its header (uMp4Packets): ffprobe
// arguments for the same format and stream facts without any packet, and the facts made from
// that answer and the header's listing (times relative to the container's start as above).
// False with a Russian error text when they do not fit together.
TArgs SourceStreamArgs(const std::string& path);
bool SourceFactsFromHeader(const std::string& json, const TMp4Listing& listing,
                           TSourceFacts& facts);

// Lists file from its header when it is an MP4/MOV file with an H.264 or HEVC picture that the
// header reader reads exactly, running probe once for the stream facts (SourceStreamArgs)
// unless the process's probe memo (uProbeMemo.h) holds its answer about the file as it is now;
// framing: how its picture packets are framed, for their hashes. False (facts empty)
// otherwise, without running probe for a file that is no such MP4/MOV.
bool ListSourceFromHeader(const std::string& file, const TProbeRun& probe, TSourceFacts& facts,
                          TPacketFraming& framing);

// The reorder wait of the source's keyframes a copy may start at (TSourceFacts::DecodeDelay),
// from its packets, or from its reorder depth where the container stores no decode times.
void TakeDecodeDelay(TSourceFacts& facts);

// How much earlier than asked ffmpeg's input seek lands in a container: its guard for streams
// with B-frames in containers that do not seek by presentation time (3/23 s), or 0.
double SeekLeadOf(const std::string& format_name, bool has_b_frames);

// Where ffmpeg's input seek must aim to start a stream copy at keyframe k of the listing: the
// keyframe itself where the container's search finds it there (plus its SeekLead), else the
// keyframe's decode time plus the demuxer's SeekDecodeOffset (an MP4 whose frame times jitter
// shows a keyframe less long after its decode than the offset, and an edit list can make the
// offset differ from any frame's reorder delay).
double CopySeekTime(const TSourceFacts& facts, int64_t k);
// Whether an input seek to t lands on keyframe k (always, for containers that seek by the
// presentation time; SeekLead is the caller's).
bool SeekFindsKeyframe(const TSourceFacts& facts, int64_t k, double t);

// Whether the container stores no decode times, so that ffmpeg derives them from the
// presentation times and the reorder depth.
bool DecodeTimesDerived(const std::string& format_name);
