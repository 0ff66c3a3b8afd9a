#include "media/uMp4VideoEntry.h"

#include "media/uMp4Tables.h"

namespace {

// A visual sample entry's own fields before its child boxes (ISO/IEC 14496-12: reserved and
// reference index, sizes, resolutions, frame count, compressor name, depth).
constexpr uint64_t kVisualEntryFields = 78;
// "stsd": version and flags, then the entry count.
constexpr uint64_t kSampleDescriptionFields = 8;

// The boxes of children named by the path of types, one level each; false when one is missing.
bool Descend(TByteSource& source, TMp4Box box, std::initializer_list<uint32_t> types,
             TMp4Box& found) {
  for (uint32_t type : types)
    if (!FindChildBox(source, box.Content, box.End, type, box)) return false;
  found = box;
  return true;
}

bool ReadEntry(TByteSource& source, const TMp4Box& stsd, TMp4VideoEntry& entry) {
  if (stsd.ContentSize() < kSampleDescriptionFields) return false;
  TMp4Box sample;
  if (!ReadBoxHeader(source, stsd.Content + kSampleDescriptionFields, stsd.End, sample))
    return false;
  entry.SampleEntry = sample.Type;
  entry.Config.clear();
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

}  // namespace

bool ReadMp4VideoEntry(TByteSource& source, TMp4VideoEntry& entry) {
  entry = TMp4VideoEntry{};
  TMp4Box moov;
  if (!FindChildBox(source, 0, source.Size(), FourCC("moov"), moov)) return false;
  std::vector<TMp4Box> tracks;
  ReadChildBoxes(source, moov.Content, moov.End, tracks);
  for (const TMp4Box& trak : tracks) {
    if (trak.Type != FourCC("trak")) continue;
    TMp4Box mdia, hdlr, mdhd, stsd;
    if (!Descend(source, trak, {FourCC("mdia")}, mdia) ||
        !Descend(source, mdia, {FourCC("hdlr")}, hdlr) ||
        ReadHandlerType(source, hdlr) != FourCC("vide"))
      continue;
    if (!Descend(source, mdia, {FourCC("mdhd")}, mdhd) ||
        !Descend(source, mdia, {FourCC("minf"), FourCC("stbl"), FourCC("stsd")}, stsd))
      return false;
    entry.Timescale = ReadTimescale(source, mdhd);
    return entry.Timescale > 0 && ReadEntry(source, stsd, entry);
  }
  return false;
}

bool ReadMp4VideoEntry(const std::string& file, TMp4VideoEntry& entry) {
  TFileByteSource source;
  std::string error;
  return source.Open(file, error) && ReadMp4VideoEntry(source, entry);
}
