// Walking the boxes of an MP4/MOV file without trusting it: every box must fit inside its
// parent, reads never pass the end of the data. The data comes from a TByteSource, so the
// same walk reads a file (only the bytes it asks for) or a buffer (tests, fuzzing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Random access to the bytes being parsed. Owned by the caller of the parse.
class TByteSource {
 public:
  virtual ~TByteSource() = default;
  virtual uint64_t Size() const = 0;
  // Exactly size bytes at pos; false when the range passes the end or the read fails.
  virtual bool ReadAt(uint64_t pos, void* buffer, size_t size) = 0;
};

// A file opened read-only for the lifetime of the object.
class TFileByteSource : public TByteSource {
 public:
  TFileByteSource() = default;
  ~TFileByteSource() override;
  TFileByteSource(const TFileByteSource&) = delete;
  TFileByteSource& operator=(const TFileByteSource&) = delete;

  // False with the system's message when the file cannot be opened.
  [[nodiscard]] bool Open(const std::string& path, std::string& error);
  // The same, with the Russian text the header readers report: the file missing or unopened.
  [[nodiscard]] bool OpenFile(const std::string& path, std::string& error);
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t pos, void* buffer, size_t size) override;

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

// Bytes the caller keeps alive while the source is used.
class TMemoryByteSource : public TByteSource {
 public:
  TMemoryByteSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t pos, void* buffer, size_t size) override;

 private:
  const uint8_t* data_;
  size_t size_;
};

constexpr uint32_t FourCC(const char (&name)[5]) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(name[0])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(name[1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(name[2])) << 8) |
         static_cast<uint32_t>(static_cast<uint8_t>(name[3]));
}

struct TMp4Box {
  uint32_t Type = 0;
  uint64_t Start = 0;    // position of the header
  uint64_t Content = 0;  // first byte after the header
  uint64_t End = 0;      // one past the last byte
  uint64_t ContentSize() const { return End - Content; }
};

uint32_t ReadBE32(const uint8_t* bytes);
uint64_t ReadBE64(const uint8_t* bytes);

// The box whose header is at pos inside a range ending at limit. False ends the walk: fewer
// than 8 (or 16) bytes left, a size below the header length, or a box passing limit. A size
// of 0 runs to limit; a size of 1 takes a 64-bit size from the following bytes.
bool ReadBoxHeader(TByteSource& source, uint64_t pos, uint64_t limit, TMp4Box& box);

// The first child of the given type in [begin, limit); false when the walk ends first.
bool FindChildBox(TByteSource& source, uint64_t begin, uint64_t limit, uint32_t type, TMp4Box& box);

// The children of [begin, limit) in order (at most 2^20). False when a box that cannot be
// accepted, a failed read or too many boxes stop the walk before the end; the boxes read
// until then stay in children. Fewer than 8 bytes left over count as the end.
bool ReadChildBoxes(TByteSource& source, uint64_t begin, uint64_t limit,
                    std::vector<TMp4Box>& children);
// The first box of the type in the list, or nullptr.
const TMp4Box* FirstOfType(const std::vector<TMp4Box>& boxes, uint32_t type);

// Reads the box content (at most max_bytes of it) into bytes.
bool ReadBoxContent(TByteSource& source, const TMp4Box& box, uint64_t max_bytes,
                    std::vector<uint8_t>& bytes);
