#include "media/uMp4VideoEntry.h"

#include "media/uMp4Tables.h"
#include "media/uMp4Track.h"

namespace {

// A visual sample entry's own fields before its child boxes (ISO/IEC 14496-12: reserved and
// reference index, sizes, resolutions, frame count, compressor name, depth).
constexpr uint64_t kVisualEntryFields = 78;
// "stsd": version and flags, then the entry count.
constexpr uint64_t kSampleDescriptionFields = 8;

bool ReadEntry(TByteSource& source, const TMp4Box& stsd, TMp4VideoEntry& entry) {
  if (stsd.ContentSize() < kSampleDescriptionFields) return false;
  TMp4Box sample;
  if (!ReadBoxHeader(source, stsd.Content + kSampleDescriptionFields, stsd.End, sample))
    return false;
  entry.SampleEntry = sample.Type;
  entry.Config.clear();
  // A sample entry is a few hundred bytes; a huge one is not one.
  if (sample.End - sample.Start > (1u << 20)) return false;
  entry.EntryBox.resize(sample.End - sample.Start);
  if (!source.ReadAt(sample.Start, entry.EntryBox.data(), entry.EntryBox.size())) return false;
  if (sample.ContentSize() < kVisualEntryFields) return true;
  std::vector<TMp4Box> children;
  ReadChildBoxes(source, sample.Content + kVisualEntryFields, sample.End, children);
  for (const TMp4Box& child : children)
    if (child.Type == FourCC("avcC") || child.Type == FourCC("hvcC")) {
      // A configuration record is a few hundred bytes; a huge one is not one.
      if (child.ContentSize() > (1u << 20)) return false;
      entry.Config.resize(child.ContentSize());
      return entry.Config.empty() ||
             source.ReadAt(child.Content, entry.Config.data(), entry.Config.size());
    }
  return true;
}

// The matrix, width and height close a "tkhd": 36 + 8 bytes after its fields of version 0
// (20 + 8 + 8 bytes) or version 1 (32 + 8 + 8 bytes).
void ReadDisplay(TByteSource& source, const TMp4Box& tkhd, TMp4VideoEntry& entry) {
  uint8_t version = 0;
  if (tkhd.ContentSize() < 4 || !source.ReadAt(tkhd.Content, &version, 1)) return;
  const uint64_t at = tkhd.Content + 4 + (version == 1 ? 32 : 20) + 16;
  if (at + entry.Display.size() > tkhd.End) return;
  entry.HasDisplay = source.ReadAt(at, entry.Display.data(), entry.Display.size());
}

}  // namespace

namespace {

bool ReadTrackEntry(TByteSource& source, uint32_t handler, TMp4VideoEntry& entry) {
  entry = TMp4VideoEntry{};
  TMp4Box moov;
  if (!FindChildBox(source, 0, source.Size(), FourCC("moov"), moov)) return false;
  std::vector<TMp4Box> tracks;
  ReadChildBoxes(source, moov.Content, moov.End, tracks);
  for (const TMp4Box& trak : tracks) {
    if (trak.Type != FourCC("trak")) continue;
    TTrackBoxes boxes;
    const TTrackScan scan = ScanTrackBoxes(source, trak, boxes);
    if (boxes.Handler != handler) continue;
    if (scan != TTrackScan::Found || !boxes.HasStsd) return false;
    entry.Timescale = boxes.Timescale;
    if (boxes.HasTkhd) ReadDisplay(source, boxes.Tkhd, entry);
    return ReadEntry(source, boxes.Stsd, entry);
  }
  return false;
}

}  // namespace

bool ReadMp4VideoEntry(TByteSource& source, TMp4VideoEntry& entry) {
  return ReadTrackEntry(source, FourCC("vide"), entry);
}

bool ReadMp4TrackEntry(const std::string& file, uint32_t handler, TMp4VideoEntry& entry) {
  TFileByteSource source;
  std::string error;
  return source.Open(file, error) && ReadTrackEntry(source, handler, entry);
}

bool ReadMp4VideoEntry(const std::string& file, TMp4VideoEntry& entry) {
  TFileByteSource source;
  std::string error;
  return source.Open(file, error) && ReadMp4VideoEntry(source, entry);
}
