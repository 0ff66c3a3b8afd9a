/*
 * Finds the first picture NAL unit of an HEVC packet or piece and, when it is a CRA, works out the
 * header byte that makes it a BLA. For a piece, the head of the file is read into memory and its
 * container is walked down to the first picture's bytes. The offset found there is translated back
 * to a file position, and a single byte is overwritten in place. A first picture of another type
 * ends the search with nothing found.
 */
#include "media/uHevcSplice.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr int kCra = 21;
constexpr int kBlaWithLeading = 16;
constexpr int kFirstNonPicture = 32;
// The first access unit of a piece lies well within this much of its start.
constexpr size_t kHeadBytes = 16u << 20;

int NalType(uint8_t first_header_byte) { return (first_header_byte >> 1) & 0x3f; }

// For example, 0x2A holds type 21 and becomes 0x20, type 16; 0x2B becomes 0x21 because its lowest
// bit is kept.
TCraSplice SpliceAt(const uint8_t* data, size_t offset) {
  TCraSplice splice;
  if (NalType(data[offset]) != kCra) return splice;
  splice.Found = true;
  splice.Offset = offset;
  // forbidden_zero_bit and the high bit of nuh_layer_id stay as they are.
  splice.Byte = static_cast<uint8_t>((data[offset] & 0x81) | (kBlaWithLeading << 1));
  return splice;
}

TCraSplice FromStartCodes(const uint8_t* data, size_t size) {
  for (size_t i = 0; i + 3 < size; ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
    // Types from 32 up, such as parameter sets and SEI, are passed over. The first type below 32
    // settles the answer, whether or not it is a CRA.
    if (NalType(data[i + 3]) < kFirstNonPicture) return SpliceAt(data, i + 3);
    i += 2;
  }
  return {};
}

TCraSplice FromLengths(const uint8_t* data, size_t size) {
  size_t pos = 0;
  while (pos + 4 < size) {
    const size_t length = (static_cast<size_t>(data[pos]) << 24) | (data[pos + 1] << 16) |
                          (data[pos + 2] << 8) | data[pos + 3];
    // An HEVC NAL unit header alone takes two bytes. The loop condition keeps the subtraction from
    // wrapping.
    if (length < 2 || length > size - pos - 4) return {};
    if (NalType(data[pos + 4]) < kFirstNonPicture) return SpliceAt(data, pos + 4);
    pos += 4 + length;
  }
  return {};
}

bool ReadHead(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "Не удалось открыть " + path + ": " + std::strerror(errno);
    return false;
  }
  bytes.resize(kHeadBytes);
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  // A piece shorter than kHeadBytes leaves only its own bytes, so the parsers' bounds checks work
  // on what was really read.
  bytes.resize(got);
  return true;
}

// MPEG-TS: the payload of the first picture PES packet, with each byte's place in the file.
TCraSplice FirstTsPicture(const std::vector<uint8_t>& file) {
  constexpr size_t kPacket = 188;
  std::vector<uint8_t> payload;
  std::vector<size_t> where;
  int video_pid = -1;
  for (size_t at = 0; at + kPacket <= file.size(); at += kPacket) {
    const uint8_t* p = file.data() + at;
    if (p[0] != 0x47) return {};
    const int pid = ((p[1] & 0x1f) << 8) | p[2];
    const bool unit_start = (p[1] & 0x40) != 0;
    const int control = (p[3] >> 4) & 3;
    // Packets without the payload bit carry only an adaptation field.
    if (!(control & 1)) continue;
    // The adaptation field is its length byte plus that many bytes: a length of 7 puts the payload
    // at 4 + 1 + 7 = 12.
    size_t start = 4 + ((control & 2) ? 1 + p[4] : 0);
    if (start >= kPacket) continue;
    if (video_pid < 0) {
      const uint8_t* pes = p + start;
      // Stream ids 0xE0 to 0xEF are video. The nine bytes must lie in this packet because pes[8],
      // the length of the optional header fields, is read next.
      const bool picture_pes = unit_start && start + 9 <= kPacket && pes[0] == 0 && pes[1] == 0 &&
                               pes[2] == 1 && (pes[3] & 0xf0) == 0xe0;
      if (!picture_pes) continue;
      video_pid = pid;
      start += 9 + pes[8];
      if (start >= kPacket) continue;
    } else if (pid != video_pid) {
      continue;
    } else if (unit_start) {
      break;  // the next access unit
    }
    for (size_t i = start; i < kPacket; ++i) {
      payload.push_back(p[i]);
      where.push_back(at + i);
    }
  }
  TCraSplice splice = FromStartCodes(payload.data(), payload.size());
  // Packet headers were left out of the payload, so an index into it is no file offset until it
  // goes through where.
  if (splice.Found) splice.Offset = where[splice.Offset];
  return splice;
}

// An EBML element's ID (marker kept) or size (marker taken off); all value bits set in a size
// means "unknown".
bool ReadVint(const std::vector<uint8_t>& file, size_t& pos, bool keep_marker, uint64_t& value,
              bool& unknown) {
  // A zero first byte has no marker bit, and the loop that looks for one would never end.
  // Otherwise the marker's place gives the length: 0x40 0x05 is a two-byte size of 5.
  if (pos >= file.size() || file[pos] == 0) return false;
  int length = 1;
  while (!(file[pos] & (0x80 >> (length - 1)))) ++length;
  if (pos + length > file.size()) return false;
  const uint8_t marker = static_cast<uint8_t>(0x80 >> (length - 1));
  value = keep_marker ? file[pos] : (file[pos] & (marker - 1));
  bool all_ones = (file[pos] & (marker - 1)) == marker - 1;
  for (int i = 1; i < length; ++i) {
    value = (value << 8) | file[pos + i];
    all_ones = all_ones && file[pos + i] == 0xff;
  }
  unknown = !keep_marker && all_ones;
  pos += length;
  return true;
}

// Matroska: the frame of the first block, found by walking into the segment, its first cluster
// and block group.
TCraSplice FirstMatroskaPicture(const std::vector<uint8_t>& file) {
  constexpr uint64_t kSegment = 0x18538067, kCluster = 0x1F43B675, kBlockGroup = 0xA0;
  constexpr uint64_t kSimpleBlock = 0xA3, kBlock = 0xA1;
  size_t pos = 0;
  while (pos < file.size()) {
    uint64_t id = 0, size = 0;
    bool unknown = false, ignored = false;
    if (!ReadVint(file, pos, true, id, ignored) || !ReadVint(file, pos, false, size, unknown))
      return {};
    // Going on without skipping the contents enters the element, so its first child is read next.
    // This comes before the size check because a segment or cluster may have an unknown size.
    if (id == kSegment || id == kCluster || id == kBlockGroup) continue;
    if (unknown || size > file.size() - pos) return {};
    if (id != kSimpleBlock && id != kBlock) {
      pos += size;
      continue;
    }
    const size_t block_end = pos + size;
    uint64_t track = 0;
    // After the track number come two bytes of relative time and one of flags, then the frame
    // itself.
    if (!ReadVint(file, pos, false, track, ignored) || pos + 3 > block_end) return {};
    const uint8_t flags = file[pos + 2];
    pos += 3;
    if (flags & 0x06) return {};  // laced: not what a picture piece holds
    TCraSplice splice = FromLengths(file.data() + pos, block_end - pos);
    if (splice.Found) splice.Offset += pos;
    return splice;
  }
  return {};
}

// Opens without truncating, so the rest of the piece stays as it was. A failed close counts as a
// failed write.
bool WriteByteAt(const std::string& path, size_t offset, uint8_t byte, std::string& error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  bool written = fd >= 0 && ::pwrite(fd, &byte, 1, static_cast<off_t>(offset)) == 1;
  if (fd >= 0 && ::close(fd) != 0) written = false;
  if (!written) error = "Не удалось записать " + path + ": " + std::strerror(errno);
  return written;
}

}  // namespace

TCraSplice FindCraSplice(const uint8_t* data, size_t size) {
  const bool start_code =
      size >= 4 && data[0] == 0 && data[1] == 0 && (data[2] == 1 || (data[2] == 0 && data[3] == 1));
  return start_code ? FromStartCodes(data, size) : FromLengths(data, size);
}

bool SpliceFirstCraOfPiece(const std::string& path, const std::string& format, bool& turned,
                           std::string& error) {
  turned = false;
  std::vector<uint8_t> head;
  if (!ReadHead(path, head, error)) return false;
  const TCraSplice splice = format == "mpegts" ? FirstTsPicture(head) : FirstMatroskaPicture(head);
  // Finding no CRA is a success with turned left false; turned becomes true only after the byte
  // has been written.
  if (!splice.Found) return true;
  if (!WriteByteAt(path, splice.Offset, splice.Byte, error)) return false;
  turned = true;
  return true;
}
