#include "assembly/uRecoveryPoints.h"

#include "assembly/uSourceFacts.h"

namespace {

// Where the packet's data may begin after its listed position: Matroska lists a block's
// own start, its header (track number, time code, flags) before the data.
constexpr int64_t kMostHeader = 16;

// The first slice's type of the NAL units from data to end, each after a 4-byte length; -1
// when the lengths do not lead exactly to end.
int SliceTypeFrom(TByteSource& bytes, int64_t data, int64_t end) {
  int slice = -1;
  for (int64_t at = data; at < end;) {
    uint8_t head[5];
    if (at + 5 > end || !bytes.ReadAt(static_cast<uint64_t>(at), head, sizeof head)) return -1;
    const int64_t length = (int64_t{head[0]} << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
    if (length <= 0) return -1;
    const int type = head[4] & 0x1f;
    if (slice < 0 && (type == 1 || type == 5)) slice = type;
    at += 4 + length;
    if (at == end) return slice;
  }
  return -1;
}

}  // namespace

int FirstSliceType(TByteSource& bytes, int64_t pos, int64_t size) {
  for (int64_t data = pos; data < pos + kMostHeader; ++data) {
    const int type = SliceTypeFrom(bytes, data, data + size);
    if (type >= 0) return type;
  }
  return -1;
}

void MarkRecoveryPoints(const std::string& path, TSourceFacts& facts) {
  if (!facts.Ok || facts.Codec != "h264") return;
  TFileByteSource bytes;
  std::string ignored;
  if (!bytes.Open(path, ignored)) return;
  for (TSourcePacket& packet : facts.Packets)
    if (packet.Key && packet.Pos >= 0 && packet.Size > 0)
      packet.Recovery = FirstSliceType(bytes, packet.Pos, packet.Size) == 1;
  TakeDecodeDelay(facts);
}
