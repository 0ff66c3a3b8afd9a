/*
 * Turns the big-endian bytes of MP4 header boxes into plain vectors and numbers, and looks up
 * run-length tables by sample number. A table reader takes the entry count from the start of its
 * box, refuses a count above a fixed cap, checks that the entries fit the box, then loads them in
 * one block and decodes them. Truncated also covers a failed read, so callers can't tell a short
 * box from an unreadable one. Order and agreement between tables are not checked here; the code
 * that lists the packets does that. The cursor keeps its place between calls, so sample numbers
 * must be asked for in ascending order.
 */
#include "media/uMp4Tables.h"

#include <limits>

namespace {

// Version byte and entry count of a full box; false when the box is shorter than 8 bytes.
bool ReadTableHead(TByteSource& source, const TMp4Box& box, uint8_t& version, uint32_t& count) {
  if (box.ContentSize() < 8) return false;
  uint8_t head[8];
  if (!source.ReadAt(box.Content, head, sizeof head)) return false;
  version = head[0];
  count = ReadBE32(head + 4);
  return true;
}

// The entries of a table whose count is known: count * entry_size bytes after the head.
bool ReadEntries(TByteSource& source, const TMp4Box& box, uint32_t count, uint64_t entry_size,
                 std::vector<uint8_t>& bytes) {
  uint64_t needed = static_cast<uint64_t>(count) * entry_size;
  // The subtraction can't wrap because ReadTableHead has already refused boxes under 8 bytes.
  // Checking before the resize keeps a false count from allocating more than the box holds.
  if (needed > box.ContentSize() - 8) return false;
  bytes.resize(static_cast<size_t>(needed));
  return source.ReadAt(box.Content + 8, bytes.data(), bytes.size());
}

// a + b * c with wrap-around instead of undefined overflow. The header parse checks the
// "stts" totals first, so decode times never wrap; a "ctts" cursor's Base is never used.
int64_t MulAddWrapping(int64_t a, int64_t b, int64_t c) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) +
                              static_cast<uint64_t>(b) * static_cast<uint64_t>(c));
}

}  // namespace

// Moves past every run that ends before sample n, adding its whole length to Base. A run with a
// count of 0 is stepped over. There is no way back: for an n before RunStart, the callers would
// use the wrong run.
void TRunCursor::Advance(int64_t n) {
  while (Index < Table->Size() && n >= RunStart + Table->Counts[Index]) {
    Base = MulAddWrapping(Base, Table->Counts[Index], Table->Values[Index]);
    RunStart += Table->Counts[Index];
    ++Index;
  }
}

// With RunStart at 1 and Base at 0, runs of 3 samples lasting 10 and 2 lasting 20 put sample 5 at
// 50: Advance leaves Base 30 and RunStart 4, then one step of 20 is added. Past the last run the
// result is the total of all durations.
int64_t TRunCursor::DecodeTime(int64_t n) {
  Advance(n);
  if (PastEnd()) return Base;
  return MulAddWrapping(Base, n - RunStart, Table->Values[Index]);
}

// The 0 past the end also serves an empty table, so a track without "ctts" gets composition times
// equal to its decode times.
int64_t TRunCursor::RunValue(int64_t n) {
  Advance(n);
  return PastEnd() ? 0 : Table->Values[Index];
}

TTableRead ReadRunTable(TByteSource& source, const TMp4Box& box, bool signed_v1, TRunTable& table) {
  table = TRunTable();
  uint8_t version = 0;
  uint32_t count = 0;
  if (!ReadTableHead(source, box, version, count)) return TTableRead::Truncated;
  if (count > kMaxRunEntries) return TTableRead::TooLarge;
  std::vector<uint8_t> bytes;
  if (!ReadEntries(source, box, count, 8, bytes)) return TTableRead::Truncated;
  // Only a version 1 table read with signed_v1 has signed values: 0xFFFFFFFF is then -1, otherwise
  // 4294967295.
  bool is_signed = signed_v1 && version == 1;
  table.Counts.resize(count);
  table.Values.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* entry = bytes.data() + static_cast<size_t>(i) * 8;
    table.Counts[i] = ReadBE32(entry);
    uint32_t raw = ReadBE32(entry + 4);
    table.Values[i] =
        is_signed ? static_cast<int64_t>(static_cast<int32_t>(raw)) : static_cast<int64_t>(raw);
  }
  return TTableRead::Ok;
}

TTableRead ReadSyncTable(TByteSource& source, const TMp4Box& box, std::vector<uint32_t>& samples) {
  samples.clear();
  uint8_t version = 0;
  uint32_t count = 0;
  if (!ReadTableHead(source, box, version, count)) return TTableRead::Truncated;
  if (count > kMaxSyncEntries) return TTableRead::TooLarge;
  std::vector<uint8_t> bytes;
  if (!ReadEntries(source, box, count, 4, bytes)) return TTableRead::Truncated;
  samples.resize(count);
  for (uint32_t i = 0; i < count; ++i) samples[i] = ReadBE32(bytes.data() + size_t{i} * 4);
  return TTableRead::Ok;
}

TTableRead ReadEditList(TByteSource& source, const TMp4Box& box, std::vector<TEditEntry>& edits) {
  edits.clear();
  uint8_t version = 0;
  uint32_t count = 0;
  if (!ReadTableHead(source, box, version, count)) return TTableRead::Truncated;
  if (count > kMaxRunEntries) return TTableRead::TooLarge;
  // Version 1 stores the duration and media time in 8 bytes each, version 0 in 4; the rate takes 4
  // in both.
  uint64_t entry_size = version == 1 ? 20 : 12;
  std::vector<uint8_t> bytes;
  if (!ReadEntries(source, box, count, entry_size, bytes)) return TTableRead::Truncated;
  edits.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* entry = bytes.data() + static_cast<size_t>(i * entry_size);
    TEditEntry& edit = edits[i];
    if (version == 1) {
      uint64_t duration = ReadBE64(entry);
      // A duration too big for int64_t becomes -1, which no version 0 entry can yield, as its
      // 32-bit duration is widened unsigned.
      edit.SegmentDuration = duration > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                                 ? -1
                                 : static_cast<int64_t>(duration);
      edit.MediaTime = static_cast<int64_t>(ReadBE64(entry + 8));
      edit.Rate = ReadBE32(entry + 16);
    } else {
      edit.SegmentDuration = ReadBE32(entry);
      // The signed cast keeps a stored 0xFFFFFFFF as -1, the media time that marks an empty edit.
      edit.MediaTime = static_cast<int32_t>(ReadBE32(entry + 4));
      edit.Rate = ReadBE32(entry + 8);
    }
  }
  return TTableRead::Ok;
}

// Version 1 widens the two times before the timescale to 8 bytes each, moving it from offset 12 to
// 20. The first 16 bytes are enough to learn the version. A result of 0 means failure or a stored
// 0.
uint32_t ReadTimescale(TByteSource& source, const TMp4Box& box) {
  uint8_t head[24];
  if (box.ContentSize() < 16 || !source.ReadAt(box.Content, head, 16)) return 0;
  if (head[0] != 1) return ReadBE32(head + 12);
  if (box.ContentSize() < 24 || !source.ReadAt(box.Content, head, 24)) return 0;
  return ReadBE32(head + 20);
}

// The duration follows the timescale, at offset 16, or at 24 and 8 bytes wide in version 1. An
// unreadable box gives 0, just like a stored 0.
uint64_t ReadMediaDuration(TByteSource& source, const TMp4Box& box) {
  uint8_t head[32];
  if (box.ContentSize() < 20 || !source.ReadAt(box.Content, head, 20)) return 0;
  if (head[0] != 1) return ReadBE32(head + 16);
  if (box.ContentSize() < 32 || !source.ReadAt(box.Content, head, 32)) return 0;
  return ReadBE64(head + 24);
}

uint32_t ReadHandlerType(TByteSource& source, const TMp4Box& box) {
  uint8_t head[12];
  if (box.ContentSize() < 12 || !source.ReadAt(box.Content, head, sizeof head)) return 0;
  return ReadBE32(head + 8);
}

TTableRead ReadSampleSizes(TByteSource& source, const TMp4Box& box, bool compact,
                           TSampleSizes& sizes) {
  sizes = TSampleSizes();
  // Both boxes: version and flags, then 4 bytes (a constant size, or 3 reserved bytes and the
  // field width of "stz2"), then the count.
  if (box.ContentSize() < 12) return TTableRead::Truncated;
  uint8_t head[12];
  if (!source.ReadAt(box.Content, head, sizeof head)) return TTableRead::Truncated;
  const uint32_t count = ReadBE32(head + 8);
  if (count > kMaxRunEntries) return TTableRead::TooLarge;
  sizes.Count = count;
  const uint32_t width = compact ? head[7] : 32;
  if (!compact && ReadBE32(head + 4) != 0) {
    // Sizes stays empty here, which tells PlaceSamples to use ConstantSize for every sample.
    sizes.ConstantSize = ReadBE32(head + 4);
    // Samples of one size all lie in the file: a count beyond it is no table.
    if (count > source.Size() / sizes.ConstantSize + 1) return TTableRead::TooLarge;
    return TTableRead::Ok;
  }
  if (width != 4 && width != 8 && width != 16 && width != 32) return TTableRead::Truncated;
  // Rounded up to whole bytes: three 4-bit sizes take 12 bits, so 2 bytes.
  const uint64_t needed = (static_cast<uint64_t>(count) * width + 7) / 8;
  if (needed > box.ContentSize() - 12) return TTableRead::Truncated;
  std::vector<uint8_t> bytes(static_cast<size_t>(needed));
  if (!source.ReadAt(box.Content + 12, bytes.data(), bytes.size())) return TTableRead::Truncated;
  sizes.Sizes.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* at = bytes.data() + static_cast<size_t>(i) * width / 8;
    switch (width) {
      case 4:
        // Two sizes share a byte, the even index in the high half: sample 3 is at byte 3 * 4 / 8 =
        // 1, low half.
        sizes.Sizes[i] = (i % 2 == 0) ? (at[0] >> 4) : (at[0] & 15);
        break;
      case 8:
        sizes.Sizes[i] = at[0];
        break;
      case 16:
        sizes.Sizes[i] = (static_cast<uint32_t>(at[0]) << 8) | at[1];
        break;
      default:
        sizes.Sizes[i] = ReadBE32(at);
        break;
    }
  }
  return TTableRead::Ok;
}

// Runs are returned as stored; PlaceSamples checks that they start at chunk 1 and ascend.
TTableRead ReadChunkRuns(TByteSource& source, const TMp4Box& box, std::vector<TChunkRun>& runs) {
  runs.clear();
  uint8_t version = 0;
  uint32_t count = 0;
  if (!ReadTableHead(source, box, version, count)) return TTableRead::Truncated;
  if (count > kMaxRunEntries) return TTableRead::TooLarge;
  std::vector<uint8_t> bytes;
  if (!ReadEntries(source, box, count, 12, bytes)) return TTableRead::Truncated;
  runs.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* entry = bytes.data() + static_cast<size_t>(i) * 12;
    runs[i] = {ReadBE32(entry), ReadBE32(entry + 4), ReadBE32(entry + 8)};
  }
  return TTableRead::Ok;
}

TTableRead ReadChunkOffsets(TByteSource& source, const TMp4Box& box, bool wide,
                            std::vector<uint64_t>& offsets) {
  offsets.clear();
  uint8_t version = 0;
  uint32_t count = 0;
  if (!ReadTableHead(source, box, version, count)) return TTableRead::Truncated;
  if (count > kMaxRunEntries) return TTableRead::TooLarge;
  const uint64_t entry_size = wide ? 8 : 4;
  std::vector<uint8_t> bytes;
  if (!ReadEntries(source, box, count, entry_size, bytes)) return TTableRead::Truncated;
  offsets.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* entry = bytes.data() + static_cast<size_t>(i) * entry_size;
    offsets[i] = wide ? ReadBE64(entry) : ReadBE32(entry);
  }
  return TTableRead::Ok;
}
