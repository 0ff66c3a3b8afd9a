// The sample tables of an MP4/MOV track read from their boxes ("stts", "ctts", "stss",
// "stsz"/"stz2", "stsc", "stco"/"co64", "elst", the time scales of "mdhd"/"mvhd" and the
// duration of "mdhd") and the forward-only cursor over the run tables.
#pragma once

#include <cstdint>
#include <vector>

#include "media/uMp4Boxes.h"

// One run-length table: Counts[i] samples with Values[i] (a duration in "stts", a composition
// offset in "ctts").
struct TRunTable {
  std::vector<uint32_t> Counts;
  std::vector<int64_t> Values;
  size_t Size() const { return Counts.size(); }
};

// Forward-only reader over a TRunTable. Samples are numbered from 1.
struct TRunCursor {
  explicit TRunCursor(const TRunTable& table) : Table(&table) {}

  const TRunTable* Table;
  uint32_t Index = 0;    // the current run
  int64_t RunStart = 1;  // number of the first sample of the current run
  int64_t Base = 0;      // decode time at RunStart, in track units

  // Steps runs forward until sample n lies in the current run (or all runs are passed).
  void Advance(int64_t n);
  bool PastEnd() const { return Index >= Table->Size(); }
  // "stts": the decode time of sample n.
  int64_t DecodeTime(int64_t n);
  // "ctts": the value of the run holding sample n, 0 past the last run.
  int64_t RunValue(int64_t n);
};

enum class TTableRead { Ok, TooLarge, Truncated };

inline constexpr uint32_t kMaxRunEntries = 100000000;
inline constexpr uint32_t kMaxSyncEntries = 50000000;

// A run table; values of a version 1 table are signed when signed_v1 (true for "ctts").
// More than kMaxRunEntries entries is TooLarge; entries past the box are Truncated.
TTableRead ReadRunTable(TByteSource& source, const TMp4Box& box, bool signed_v1, TRunTable& table);

// The sample numbers of "stss"; more than kMaxSyncEntries is TooLarge.
TTableRead ReadSyncTable(TByteSource& source, const TMp4Box& box, std::vector<uint32_t>& samples);

// "stsz" (or "stz2"): the size of every sample. A constant size leaves Sizes empty and sets
// ConstantSize; Count is the sample count either way. More than kMaxRunEntries samples, or
// more of a constant size than the whole source holds, is TooLarge.
struct TSampleSizes {
  uint32_t ConstantSize = 0;
  uint32_t Count = 0;
  std::vector<uint32_t> Sizes;
};
TTableRead ReadSampleSizes(TByteSource& source, const TMp4Box& box, bool compact,
                           TSampleSizes& sizes);

// One "stsc" entry: from FirstChunk (numbered from 1) on, each chunk holds Samples samples.
struct TChunkRun {
  uint32_t FirstChunk = 0;
  uint32_t Samples = 0;
  uint32_t Description = 0;
};
TTableRead ReadChunkRuns(TByteSource& source, const TMp4Box& box, std::vector<TChunkRun>& runs);

// "stco" (32-bit) or "co64" (wide): the file position of every chunk.
TTableRead ReadChunkOffsets(TByteSource& source, const TMp4Box& box, bool wide,
                            std::vector<uint64_t>& offsets);

struct TEditEntry {
  int64_t SegmentDuration = 0;  // in the movie's time scale
  int64_t MediaTime = 0;        // in the track's time scale; -1 marks an empty edit
  uint32_t Rate = 0;            // 16.16 fixed point; 0x00010000 is normal speed
};

TTableRead ReadEditList(TByteSource& source, const TMp4Box& box, std::vector<TEditEntry>& edits);

// The time scale of "mdhd" or "mvhd" (same layout); 0 when the box is too short.
uint32_t ReadTimescale(TByteSource& source, const TMp4Box& box);

// The duration of "mdhd" in its time scale; 0 when the box is too short.
uint64_t ReadMediaDuration(TByteSource& source, const TMp4Box& box);

// The handler type of "hdlr"; 0 when the box is too short.
uint32_t ReadHandlerType(TByteSource& source, const TMp4Box& box);
