// The rebuilt sound in parallel stretches: where the stretches of the track lie, which parts of
// which sound segments each one holds, the encode of one stretch with its pre-roll and
// post-roll, and the sample-exact splice of the encoded AAC frames into one stream.
//
// An AAC encoder's frame n depends on the signal before it (the encoder's state settles over
// a few dozen frames) and, through its window choice, on the two frames after it. So each
// stretch is encoded from 32 frames before its start to 2 frames after its end, and only the
// frames of its own span are kept: the result decodes like a single encode of the whole track,
// with the same number of frames, at the same times. Pure functions and file helpers without
// threads; TExportThread (uExportAudio.cpp) runs the stretches on threads of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tools/uProcRunner.h"

inline constexpr int kAacFrameSamples = 1024;
inline constexpr int kAacPreRollFrames = 32;  // measured: the splice is then as clean as one encode
inline constexpr int kAacPostRollFrames = 2;
inline constexpr int kDefaultSoundStretches = 4;
inline constexpr double kMinStretchSeconds = 4;  // shorter stretches gain less than a process costs

// How many stretches a track of total_frames sample frames is built in: wanted (at least 1),
// no more than the machine's cores, and each stretch at least kMinStretchSeconds long.
int SoundStretchCount(int64_t total_frames, int sample_rate, int wanted);

// How many sound runs go at once: wanted (at least 1), no more than the machine's cores.
int SoundWorkers(int wanted);

// count + 1 bounds from 0 to total_frames; the inner ones on whole AAC frames.
std::vector<int64_t> SoundStretchBounds(int64_t total_frames, int count);

// The part of one sound segment inside a stretch: from its sample frame Skip, Frames frames.
struct TStretchPart {
  size_t Segment = 0;
  int64_t Skip = 0;
  int64_t Frames = 0;
  int64_t Budget = 0;  // the segment's whole budget
};
// The parts of the segments (budgets in order, see SoundFrameBudgets) that lie in [from, to).
std::vector<TStretchPart> StretchParts(const std::vector<int64_t>& budgets, int64_t from,
                                       int64_t to);

// Pre-roll of stretch k (frames before its start that its encode begins with).
int64_t StretchPreRoll(const std::vector<int64_t>& bounds, size_t k);
// Post-roll of stretch k (frames after its end that its encode goes on with).
int64_t StretchPostRoll(const std::vector<int64_t>& bounds, size_t k);

// The encode of one stretch: the raw 16-bit inputs (pre-roll, the stretch, post-roll; empty
// paths are left out) played one after another into ADTS AAC.
TArgs StretchEncodeArgs(const std::vector<std::string>& raw_inputs, const std::string& out,
                        int sample_rate, int channels, const std::string& encoder, int kbps);

// Which encoded frames of stretch k belong to the track: First up to End (exclusive, -1 for
// all to the end). Frame i of the stretch's encode is shown from bounds[k] - pre-roll +
// (i - 1) x 1024 (frame 0 is the encoder's priming).
struct TAdtsKeep {
  std::string Path;
  int64_t First = 0;
  int64_t End = -1;
  // Instead: raw AAC frames (position and size) of Path, a source file, each written behind an
  // ADTS header made from Config, the source's AudioSpecificConfig.
  std::vector<std::pair<uint64_t, uint32_t>> RawFrames = {};
  std::vector<uint8_t> Config = {};
};
TAdtsKeep StretchKeep(const std::vector<int64_t>& bounds, size_t k, const std::string& path);

// Appends keep.RawFrames of the file keep.Path to out, each behind the ADTS header keep.Config
// describes with its length; back-to-back frames are read in one go. False with a Russian
// message.
bool AppendRawAacFrames(const TAdtsKeep& keep, FILE* out, std::string& error);
// The same frames as the bytes of an ADTS file, in memory.
bool RawAacFramesToAdts(const TAdtsKeep& keep, std::string& adts, std::string& error);

// Writes the kept frames of every stretch (or the raw frames of a source), in order, into out.
// False with a Russian message when a file cannot be read or written or is not ADTS, or holds
// fewer frames than kept.
bool SpliceAdts(const std::vector<TAdtsKeep>& parts, const std::string& out, std::string& error);

// The spliced ADTS stream into an MP4 sound file. ADTS carries no encoder delay, so its first
// frame (the encoder's priming) is moved before zero, where the MP4 file of a single encode
// keeps it.
TArgs AdtsToM4aArgs(const std::string& adts, const std::string& out, int sample_rate);
// The input options that give the spliced ADTS frames the same times where they are muxed
// directly: the encoder's delay before zero.
TArgs AdtsInputOptions(int sample_rate);
