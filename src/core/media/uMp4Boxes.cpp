/*
 * Reads MP4 box headers from a byte source and walks sibling boxes, checking each size against the
 * range it must fit in. Both walks rest on ReadBoxHeader and go on from the End of the box just
 * read; one stops at the first match, the other collects the level. To go down a level, a caller
 * passes a box's Content and End as the next range. A file source refuses reads until it has been
 * opened.
 */
#include "media/uMp4Boxes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/uPaths.h"

TFileByteSource::~TFileByteSource() {
  if (fd_ >= 0) ::close(fd_);
}

bool TFileByteSource::Open(const std::string& path, std::string& error) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat info {};
  bool stat_ok = ::fstat(fd_, &info) == 0;
  // open() with O_RDONLY also accepts a directory, so the type is checked on the descriptor
  // itself. The error text is taken before close, which may change errno.
  if (!stat_ok || !S_ISREG(info.st_mode)) {
    error = stat_ok ? "это не обычный файл" : std::strerror(errno);
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  size_ = static_cast<uint64_t>(info.st_size);
  return true;
}

bool TFileByteSource::ReadAt(uint64_t pos, void* buffer, size_t size) {
  // The order matters: once pos <= size_ is known, size_ - pos can't wrap, whereas pos + size
  // could overflow.
  if (fd_ < 0 || pos > size_ || size > size_ - pos) return false;
  auto* out = static_cast<uint8_t*>(buffer);
  // pread may return fewer bytes than asked, so the loop continues from where it stopped. A result
  // of 0 here means the file became shorter after Open, and the read fails.
  while (size > 0) {
    ssize_t got = ::pread(fd_, out, size, static_cast<off_t>(pos));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    pos += static_cast<uint64_t>(got);
    size -= static_cast<size_t>(got);
  }
  return true;
}

bool TMemoryByteSource::ReadAt(uint64_t pos, void* buffer, size_t size) {
  if (pos > size_ || size > size_ - pos) return false;
  if (size > 0) std::memcpy(buffer, data_ + pos, size);
  return true;
}

namespace {

// Real files hold a handful of boxes per level (a fragmented one some tens of thousands at the
// top); a file of millions of tiny boxes is hostile and must not cost minutes or gigabytes.
constexpr size_t kMaxBoxesPerLevel = 1 << 20;

}  // namespace

uint32_t ReadBE32(const uint8_t* bytes) {
  return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
         (static_cast<uint32_t>(bytes[2]) << 8) | static_cast<uint32_t>(bytes[3]);
}

uint64_t ReadBE64(const uint8_t* bytes) {
  return (static_cast<uint64_t>(ReadBE32(bytes)) << 32) | ReadBE32(bytes + 4);
}

bool ReadBoxHeader(TByteSource& source, uint64_t pos, uint64_t limit, TMp4Box& box) {
  if (limit > source.Size()) limit = source.Size();
  if (pos > limit || limit - pos < 8) return false;
  uint8_t header[16];
  if (!source.ReadAt(pos, header, 8)) return false;
  uint64_t size = ReadBE32(header);
  uint64_t header_length = 8;
  if (size == 1) {
    if (limit - pos < 16 || !source.ReadAt(pos + 8, header + 8, 8)) return false;
    size = ReadBE64(header + 8);
    header_length = 16;
  } else if (size == 0) {
    size = limit - pos;
  }
  // An accepted box is at least 8 bytes long, so End is past pos and a walk moves forward with
  // each box. The upper bound also keeps pos + size from overflowing. With pos 100 and limit 200,
  // a size of 101 is refused.
  if (size < header_length || size > limit - pos) return false;
  box.Type = ReadBE32(header + 4);
  box.Start = pos;
  box.Content = pos + header_length;
  box.End = pos + size;
  return true;
}

bool FindChildBox(TByteSource& source, uint64_t begin, uint64_t limit, uint32_t type,
                  TMp4Box& box) {
  uint64_t pos = begin;
  TMp4Box child;
  // False doesn't tell a missing type from a walk stopped by a bad header or by the cap; box is
  // left unchanged in each case.
  for (size_t walked = 0; walked < kMaxBoxesPerLevel && ReadBoxHeader(source, pos, limit, child);
       ++walked) {
    if (child.Type == type) {
      box = child;
      return true;
    }
    pos = child.End;
  }
  return false;
}

bool ReadChildBoxes(TByteSource& source, uint64_t begin, uint64_t limit,
                    std::vector<TMp4Box>& children) {
  children.clear();
  // ReadBoxHeader would quietly cut the limit to the source's size; here a range past the end is
  // an error.
  if (limit > source.Size()) return false;
  uint64_t pos = begin;
  TMp4Box child;
  while (pos <= limit && limit - pos >= 8) {
    // Checked only when another header could follow, so a level of exactly 2^20 boxes is still
    // accepted.
    if (children.size() == kMaxBoxesPerLevel) return false;
    if (!ReadBoxHeader(source, pos, limit, child)) return false;
    children.push_back(child);
    pos = child.End;
  }
  return true;
}

// The pointer refers into the caller's vector and is valid only until that vector changes.
const TMp4Box* FirstOfType(const std::vector<TMp4Box>& boxes, uint32_t type) {
  for (const TMp4Box& box : boxes)
    if (box.Type == type) return &box;
  return nullptr;
}

bool ReadBoxContent(TByteSource& source, const TMp4Box& box, uint64_t max_bytes,
                    std::vector<uint8_t>& bytes) {
  uint64_t size = box.ContentSize();
  if (size > max_bytes) size = max_bytes;
  bytes.resize(static_cast<size_t>(size));
  return source.ReadAt(box.Content, bytes.data(), bytes.size());
}

bool TFileByteSource::OpenFile(const std::string& path, std::string& error) {
  if (!FileExists(path)) {
    error = "Файл не найден: " + path;
    return false;
  }
  std::string open_error;
  if (!Open(path, open_error)) {
    error = "Не удалось открыть файл: " + open_error;
    return false;
  }
  return true;
}
