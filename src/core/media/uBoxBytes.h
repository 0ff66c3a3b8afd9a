// Big-endian bytes of MP4 boxes being built: fixed-width fields, and boxes (and MPEG-4
// descriptors) whose sizes are filled in when they close. Used by the MP4 writer and the sound
// sample entry it writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/uMp4Boxes.h"

class TBoxBytes {
 public:
  explicit TBoxBytes(std::vector<uint8_t>& out) : out_(out) {}
  void U8(uint32_t v) { out_.push_back(static_cast<uint8_t>(v)); }
  void U16(uint32_t v) {
    U8(v >> 8);
    U8(v);
  }
  void U32(uint32_t v) {
    U16(v >> 16);
    U16(v & 0xFFFF);
  }
  void U64(uint64_t v) {
    U32(static_cast<uint32_t>(v >> 32));
    U32(static_cast<uint32_t>(v));
  }
  // A field that is 64 bits wide in a box's version 1 and 32 bits in version 0.
  void Sized(bool wide, uint64_t v) {
    if (wide)
      U64(v);
    else
      U32(static_cast<uint32_t>(v));
  }
  void Zeros(size_t n) { out_.insert(out_.end(), n, 0); }
  void Bytes(const uint8_t* data, size_t n) { out_.insert(out_.end(), data, data + n); }
  void Text(const char* text) {
    while (*text) U8(static_cast<uint8_t>(*text++));
    U8(0);
  }
  size_t Open(const char (&type)[5]) {
    const size_t at = out_.size();
    U32(0);
    U32(FourCC(type));
    return at;
  }
  size_t OpenFull(const char (&type)[5], uint32_t version, uint32_t flags) {
    const size_t at = Open(type);
    U32((version << 24) | flags);
    return at;
  }
  void Close(size_t at) {
    const uint32_t size = static_cast<uint32_t>(out_.size() - at);
    for (int i = 0; i < 4; ++i) out_[at + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
  }
  // An MPEG-4 descriptor, its length in the four-byte form every reader takes.
  size_t OpenDescriptor(uint8_t tag) {
    U8(tag);
    const size_t at = out_.size();
    out_.insert(out_.end(), {0x80, 0x80, 0x80, 0});
    return at;
  }
  void CloseDescriptor(size_t at) {
    const size_t length = out_.size() - at - 4;
    for (int i = 0; i < 4; ++i)
      out_[at + i] = static_cast<uint8_t>((i < 3 ? 0x80 : 0) | ((length >> (21 - 7 * i)) & 0x7F));
  }

 private:
  std::vector<uint8_t>& out_;
};
