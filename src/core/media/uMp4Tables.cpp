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

void TRunCursor::Advance(int64_t n) {
  while (Index < Table->Size() && n >= RunStart + Table->Counts[Index]) {
    Base = MulAddWrapping(Base, Table->Counts[Index], Table->Values[Index]);
    RunStart += Table->Counts[Index];
    ++Index;
  }
}

int64_t TRunCursor::DecodeTime(int64_t n) {
  Advance(n);
  if (PastEnd()) return Base;
  return MulAddWrapping(Base, n - RunStart, Table->Values[Index]);
}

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
  uint64_t entry_size = version == 1 ? 20 : 12;
  std::vector<uint8_t> bytes;
  if (!ReadEntries(source, box, count, entry_size, bytes)) return TTableRead::Truncated;
  edits.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* entry = bytes.data() + static_cast<size_t>(i * entry_size);
    TEditEntry& edit = edits[i];
    if (version == 1) {
      uint64_t duration = ReadBE64(entry);
      edit.SegmentDuration = duration > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                                 ? -1
                                 : static_cast<int64_t>(duration);
      edit.MediaTime = static_cast<int64_t>(ReadBE64(entry + 8));
      edit.Rate = ReadBE32(entry + 16);
    } else {
      edit.SegmentDuration = ReadBE32(entry);
      edit.MediaTime = static_cast<int32_t>(ReadBE32(entry + 4));
      edit.Rate = ReadBE32(entry + 8);
    }
  }
  return TTableRead::Ok;
}

uint32_t ReadTimescale(TByteSource& source, const TMp4Box& box) {
  uint8_t head[24];
  if (box.ContentSize() < 16 || !source.ReadAt(box.Content, head, 16)) return 0;
  if (head[0] != 1) return ReadBE32(head + 12);
  if (box.ContentSize() < 24 || !source.ReadAt(box.Content, head, 24)) return 0;
  return ReadBE32(head + 20);
}

uint32_t ReadHandlerType(TByteSource& source, const TMp4Box& box) {
  uint8_t head[12];
  if (box.ContentSize() < 12 || !source.ReadAt(box.Content, head, sizeof head)) return 0;
  return ReadBE32(head + 8);
}
