// Inserts that join copied H.264 pictures by stream copy, so that an edit of copies, black
// gaps and stills is taken in one run straight from its source. The joined stream keeps one
// stream header (the source's parameter sets) and the copied packets as stored; an insert
// brings its own parameter sets in-band at its keyframes under an id the source does not use,
// has the source's decode delay (B-frames) and time base, and is made once per project in the
// cache beside the insert it is made from.
//
// Parsing the source's stream header and deciding the fit are pure functions; making the
// files is the export's (uExportSingleRun.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "assembly/uAssemblyPlan.h"
#include "media/uMp4VideoEntry.h"
#include "model/uMediaTypes.h"
#include "tools/uFfmpegCmd.h"

// What StreamHeaderArgs reports of a source's first picture stream.
struct TStreamHeader {
  bool Ok = false;
  std::string Codec;
  int64_t TimeBaseNum = 0;
  int64_t TimeBaseDen = 0;
  std::vector<uint8_t> Extradata;  // the stored stream header (for H.264 in MP4: avcC)
};
bool ParseStreamHeader(const std::vector<std::string>& lines, TStreamHeader& header);
// The same from the MP4 header read in-process; false for a sample entry other than H.264's
// or HEVC's (the caller then asks ffprobe).
bool StreamHeaderOfEntry(const TMp4VideoEntry& entry, TStreamHeader& header);

// The ids of the sequence and picture parameter sets an avcC record holds; false when it is
// not one.
bool AvcConfigIds(const std::vector<uint8_t>& avcc, std::vector<int>& sps_ids,
                  std::vector<int>& pps_ids);

// Whether inserts can be made to join this source's copies, and the target to make them for.
// Returns why not (Russian), empty when they can.
std::string JoinTargetFor(const TSourceFacts& facts, const TStreamHeader& header,
                          const TMediaInfo& master, TJoinTarget& target);

// Where the joinable form of insert_file (its first frames pictures, made for target) is kept:
// beside the insert, named by every parameter that makes it fit, so a source with another
// time base, decode delay or parameter-set id never takes it.
std::string JoinInsertPath(const std::string& insert_file, int64_t frames,
                           const TJoinTarget& target);
