// Hand-built MP4 byte buffers for the header parser tests: boxes, the sample tables and
// whole "moov" trees, big-endian as in a real file.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mp4 {

std::string U8(uint8_t value);
std::string U32(uint32_t value);
std::string U64(uint64_t value);

// A box with a 32-bit size; Box64 uses size 1 and a 64-bit size; BoxToEnd writes size 0.
std::string Box(const char* type, const std::string& content);
std::string Box64(const char* type, const std::string& content);
std::string BoxToEnd(const char* type, const std::string& content);
// A full box: version byte, three flag bytes, then the content.
std::string FullBox(const char* type, uint8_t version, const std::string& content);

using TRuns = std::vector<std::pair<uint32_t, uint32_t>>;  // (count, value)

std::string Mdhd(uint32_t timescale, uint8_t version = 0);
std::string Mvhd(uint32_t timescale);
std::string Hdlr(const char* handler);
std::string Stts(const TRuns& runs);
std::string Ctts(const TRuns& runs, uint8_t version = 0);
std::string Stss(const std::vector<uint32_t>& samples);
// A table box whose entry count claims more entries than it holds.
std::string TableWithCount(const char* type, uint32_t count, const std::string& entries);

struct TEdit {
  uint32_t duration = 0;  // movie time scale
  int32_t media_time = 0;
  uint32_t rate = 0x00010000;
};
std::string Edts(const std::vector<TEdit>& edits);

// A track: handler, time scale, the children of "stbl" and optionally an "edts".
std::string Trak(const char* handler, uint32_t timescale, const std::string& stbl_children,
                 const std::string& edts = "");
// "ftyp", then "moov" (with an "mvhd" of time scale 1000) holding the tracks.
std::string File(const std::vector<std::string>& traks, const std::string& extra_moov = "");

}  // namespace mp4
