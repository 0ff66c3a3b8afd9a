/*
 * Assembles MP4 boxes as byte strings from the inside out. The integer helpers write big-endian,
 * the box wrappers put a size computed from the finished content in front, and the header and
 * table builders lay out fields inside those wrappers. Trak nests the caller's sample tables under
 * its own headers, and File joins such tracks under one moov. Sizes are fixed when a box is
 * wrapped, so content must be complete before that.
 */
#include "Mp4Builder.h"

namespace mp4 {

std::string U8(uint8_t value) { return std::string(1, static_cast<char>(value)); }

std::string U32(uint32_t value) {
  std::string out;
  // The cast keeps the low eight bits, so shifts of 24, 16, 8 and 0 put out the highest byte
  // first: 0x00010000 becomes 00 01 00 00.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
  return out;
}

std::string U64(uint64_t value) {
  return U32(static_cast<uint32_t>(value >> 32)) + U32(static_cast<uint32_t>(value));
}

std::string Box(const char* type, const std::string& content) {
  // The size covers its own four bytes and the four of the type, so type must have exactly four
  // characters. Four bytes of content give a size of 12.
  return U32(static_cast<uint32_t>(content.size() + 8)) + type + content;
}

std::string Box64(const char* type, const std::string& content) {
  // The 16 bytes are the size marker 1, the type and the 64-bit size itself.
  return U32(1) + type + U64(content.size() + 16) + content;
}

std::string BoxToEnd(const char* type, const std::string& content) {
  // Size 0 means the box runs to the end of the file, so nothing can follow it.
  return U32(0) + type + content;
}

std::string FullBox(const char* type, uint8_t version, const std::string& content) {
  return Box(type, U8(version) + std::string(3, '\0') + content);
}

std::string Mdhd(uint32_t timescale, uint8_t version) {
  // Version 1 widens the two dates and the duration to 64 bits; the time scale stays at 32.
  if (version == 1) return FullBox("mdhd", 1, U64(0) + U64(0) + U32(timescale) + U64(0) + U32(0));
  return FullBox("mdhd", 0, U32(0) + U32(0) + U32(timescale) + U32(0) + U32(0));
}

std::string Mvhd(uint32_t timescale) {
  return FullBox("mvhd", 0, U32(0) + U32(0) + U32(timescale) + U32(0) + std::string(80, '\0'));
}

std::string Hdlr(const char* handler) {
  return FullBox("hdlr", 0, U32(0) + handler + std::string(12, '\0') + std::string(1, '\0'));
}

static std::string RunEntries(const TRuns& runs) {
  std::string out;
  for (const auto& [count, value] : runs) out += U32(count) + U32(value);
  return out;
}

std::string Stts(const TRuns& runs) {
  return FullBox("stts", 0, U32(static_cast<uint32_t>(runs.size())) + RunEntries(runs));
}

std::string Ctts(const TRuns& runs, uint8_t version) {
  return FullBox("ctts", version, U32(static_cast<uint32_t>(runs.size())) + RunEntries(runs));
}

std::string Stss(const std::vector<uint32_t>& samples) {
  std::string out = U32(static_cast<uint32_t>(samples.size()));
  for (uint32_t n : samples) out += U32(n);
  return FullBox("stss", 0, out);
}

std::string TableWithCount(const char* type, uint32_t count, const std::string& entries) {
  return FullBox(type, 0, U32(count) + entries);
}

// The cast of media_time keeps its bit pattern, so -1, the mark of an empty edit, is written as FF
// FF FF FF.
std::string Edts(const std::vector<TEdit>& edits) {
  std::string out = U32(static_cast<uint32_t>(edits.size()));
  for (const TEdit& e : edits)
    out += U32(e.duration) + U32(static_cast<uint32_t>(e.media_time)) + U32(e.rate);
  return Box("edts", FullBox("elst", 0, out));
}

std::string Trak(const char* handler, uint32_t timescale, const std::string& stbl_children,
                 const std::string& edts) {
  std::string stbl = Box("stbl", stbl_children);
  std::string minf = Box("minf", stbl);
  std::string mdia = Box("mdia", Mdhd(timescale) + Hdlr(handler) + minf);
  return Box("trak", edts + mdia);
}

std::string File(const std::vector<std::string>& traks, const std::string& extra_moov) {
  std::string moov = Mvhd(1000) + extra_moov;
  for (const std::string& trak : traks) moov += trak;
  return Box("ftyp", std::string("isom") + U32(512) + "isom") + Box("moov", moov);
}

}  // namespace mp4
