/*
 * Adds a roll to the first video track of a Matroska file by editing the file's head in memory and
 * writing it back at the same length. WriteMatroskaRotation loads the head; AddMatroskaRotation
 * finds the pieces with FindLayout, rebuilds the tracks with RotatedTracks and takes the bytes
 * they grow by out of a Void element. Elements are kept as offsets into one byte array, so they
 * stay valid only while nothing before them changes length. The seek head is therefore corrected
 * in place before the other bytes move, and the caller's head is replaced only after the last step
 * has succeeded.
 */
#include "assembly/uMatroskaRotation.h"

#include <bit>
#include <cstring>
#include <fstream>
#include <optional>

#include "base/uCrc32.h"

namespace {

// Ids are written with their length marker bits kept, which is how ReadElement assembles them, so
// the two can be compared directly.
constexpr uint32_t kEbmlHeaderId = 0x1A45DFA3;
constexpr uint32_t kSegmentId = 0x18538067;
constexpr uint32_t kSeekHeadId = 0x114D9B74;
constexpr uint32_t kSeekId = 0x4DBB;
constexpr uint32_t kSeekPositionId = 0x53AC;
constexpr uint32_t kVoidId = 0xEC;
constexpr uint32_t kCrc32Id = 0xBF;
constexpr uint32_t kTracksId = 0x1654AE6B;
constexpr uint32_t kTrackEntryId = 0xAE;
constexpr uint32_t kTrackTypeId = 0x83;
constexpr uint32_t kVideoId = 0xE0;
constexpr uint32_t kProjectionId = 0x7670;
constexpr uint32_t kProjectionPoseRollId = 0x7675;
constexpr uint64_t kVideoTrackType = 1;
// Enough for the EBML header, the seek head, the reserved space, the info and the tracks
// ffmpeg writes; a file whose tracks end later is refused, never half read.
constexpr size_t kHeadLimit = 1 << 20;

using TBytes = std::vector<uint8_t>;

// Offsets of one element within the byte array it was read from; it holds no data itself. End()
// means something only when Size is known and was checked against a limit, which a header_only
// read does not do.
struct TElement {
  uint32_t Id = 0;
  size_t Start = 0;
  size_t IdLength = 0;
  size_t SizeLength = 0;
  uint64_t Size = 0;
  size_t DataStart() const { return Start + IdLength + SizeLength; }
  size_t End() const { return DataStart() + static_cast<size_t>(Size); }
};

// The count of leading zero bits plus one gives the length of an id or size field: 0x1A is
// 00011010, three zeros, so four bytes. A zero byte has no marker bit within it and gives 0, which
// ReadElement refuses.
size_t VintLength(uint8_t first) {
  return first == 0 ? 0 : static_cast<size_t>(std::countl_zero(first)) + 1;
}

// One element header at `at`; false when it does not fit before limit or its size is unknown
// (unless only its header is asked for: the segment's size may be unknown or reach past limit).
bool ReadElement(const TBytes& bytes, size_t at, size_t limit, TElement& element,
                 bool header_only = false) {
  if (at >= limit) return false;
  element.Start = at;
  element.IdLength = VintLength(bytes[at]);
  // The id must end strictly before limit, because at least one size byte has to follow it and is
  // read just below.
  if (element.IdLength == 0 || element.IdLength > 4 || at + element.IdLength >= limit) return false;
  element.Id = 0;
  for (size_t i = 0; i < element.IdLength; ++i) element.Id = element.Id << 8 | bytes[at + i];
  const size_t size_at = at + element.IdLength;
  element.SizeLength = VintLength(bytes[size_at]);
  if (element.SizeLength == 0 || size_at + element.SizeLength > limit) return false;
  // The size drops its marker bit, unlike the id: 0x87 has length 1, and masking with 0x7F leaves
  // 7. When all the remaining bits are ones the size is unknown, so that is tracked through the
  // following bytes.
  uint64_t size = bytes[size_at] & (0xFF >> element.SizeLength);
  bool all_ones = size == (0xFFu >> element.SizeLength);
  for (size_t i = 1; i < element.SizeLength; ++i) {
    size = size << 8 | bytes[size_at + i];
    all_ones &= bytes[size_at + i] == 0xFF;
  }
  element.Size = size;
  if (header_only) return true;
  // The subtraction cannot wrap, since the size field was already found to end at or before limit.
  // Comparing this way round also keeps a huge Size from overflowing a sum.
  return !all_ones && element.Size <= limit - element.DataStart();
}

// The children of a master element, in order; nullopt when one does not fit inside it.
std::optional<std::vector<TElement>> Children(const TBytes& bytes, const TElement& parent) {
  std::vector<TElement> children;
  // A header takes at least two bytes, so the loop moves forward even over empty elements. Each
  // child is limited by the parent's end, not by the end of the array.
  for (size_t at = parent.DataStart(); at < parent.End();) {
    TElement child;
    if (!ReadElement(bytes, at, parent.End(), child)) return std::nullopt;
    children.push_back(child);
    at = child.End();
  }
  return children;
}

// Big-endian, as Matroska stores integers; an empty element reads as 0.
uint64_t UnsignedValue(const TBytes& bytes, const TElement& element) {
  uint64_t value = 0;
  for (size_t i = element.DataStart(); i < element.End(); ++i) value = value << 8 | bytes[i];
  return value;
}

// Writes size big-endian in exactly width bytes (1 to 8) and sets the marker bit in the first one.
// Size 7 becomes 0x87 at width 1 and 0x40 0x07 at width 2. The size must fit the width, or it
// would run into the marker.
void AppendSize(TBytes& out, uint64_t size, size_t width) {
  for (size_t i = 0; i < width; ++i) {
    uint8_t byte = static_cast<uint8_t>(size >> (8 * (width - 1 - i)));
    if (i == 0) byte |= static_cast<uint8_t>(0x80 >> (width - 1));
    out.push_back(byte);
  }
}

// The narrowest size field that holds size, but never narrower than the element had.
size_t SizeWidth(uint64_t size, size_t at_least) {
  // The all-ones value is reserved for an unknown size, hence the minus one: 126 still fits one
  // byte, 127 takes two. Keeping the old width as a minimum means that an element with a longer
  // payload never comes out shorter, which the unsigned delta in AddMatroskaRotation relies on.
  size_t width = 1;
  while (width < 8 && size >= (uint64_t{1} << (7 * width)) - 1) ++width;
  return std::max(width, at_least);
}

// A master element with payload, keeping its id bytes; a leading CRC-32 child is
// recomputed over the rest, as the muxer wrote it.
TBytes Wrap(const TBytes& bytes, const TElement& original, TBytes payload) {
  // A CRC-32 child is six bytes: id, the size byte 0x84 for four bytes, and the checksum. The
  // checksum covers the payload after it and is stored lowest byte first, unlike the other numbers
  // here. Without renewing it, a reader that verifies checksums would reject the changed element.
  if (payload.size() >= 6 && payload[0] == kCrc32Id && payload[1] == 0x84) {
    const uint32_t crc = Crc32(0, payload.data() + 6, payload.size() - 6);
    for (int i = 0; i < 4; ++i) payload[2 + i] = static_cast<uint8_t>(crc >> (8 * i));
  }
  TBytes out(bytes.begin() + static_cast<std::ptrdiff_t>(original.Start),
             bytes.begin() + static_cast<std::ptrdiff_t>(original.Start + original.IdLength));
  AppendSize(out, payload.size(), SizeWidth(payload.size(), original.SizeLength));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// parent's payload with child's bytes replaced by replacement.
TBytes Replaced(const TBytes& bytes, const TElement& parent, const TElement& child,
                const TBytes& replacement) {
  TBytes payload(bytes.begin() + static_cast<std::ptrdiff_t>(parent.DataStart()),
                 bytes.begin() + static_cast<std::ptrdiff_t>(child.Start));
  payload.insert(payload.end(), replacement.begin(), replacement.end());
  payload.insert(payload.end(), bytes.begin() + static_cast<std::ptrdiff_t>(child.End()),
                 bytes.begin() + static_cast<std::ptrdiff_t>(parent.End()));
  return payload;
}

// Builds a ten-byte element: a two-byte id, a size byte and seven bytes of content, which are the
// roll's own two-byte id, its size byte and a four-byte float.
TBytes ProjectionElement(int degrees) {
  // Brings the angle into the range above -180 up to 180: 270 becomes -90, -90 goes through 270
  // back to -90, and 180 stays. Adding 360 before the second remainder is needed because % keeps
  // the sign of a negative angle.
  int roll = ((degrees % 360) + 360) % 360;
  if (roll > 180) roll -= 360;
  const uint32_t bits = std::bit_cast<uint32_t>(static_cast<float>(roll));
  TBytes out = {static_cast<uint8_t>(kProjectionId >> 8),
                static_cast<uint8_t>(kProjectionId),
                0x87,
                static_cast<uint8_t>(kProjectionPoseRollId >> 8),
                static_cast<uint8_t>(kProjectionPoseRollId),
                0x84};
  // The float goes out highest byte first: 90 degrees is 42 B4 00 00.
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  return out;
}

// The pointer leads into children, so it must not outlive that vector. The first match wins.
const TElement* FindChild(const std::vector<TElement>& children, uint32_t id) {
  for (const TElement& child : children)
    if (child.Id == id) return &child;
  return nullptr;
}

// The tracks element rewritten with the projection in its first video track.
bool RotatedTracks(const TBytes& bytes, const TElement& tracks, int degrees, TBytes& out,
                   std::string& error) {
  const auto entries = Children(bytes, tracks);
  if (!entries) return error = "дорожки файла Matroska не читаются", false;
  for (const TElement& entry : *entries) {
    if (entry.Id != kTrackEntryId) continue;
    const auto fields = Children(bytes, entry);
    if (!fields) return error = "дорожка файла Matroska не читается", false;
    const TElement* type = FindChild(*fields, kTrackTypeId);
    const TElement* video = FindChild(*fields, kVideoId);
    if (!type || UnsignedValue(bytes, *type) != kVideoTrackType || !video) continue;
    const auto video_fields = Children(bytes, *video);
    if (!video_fields) return error = "описание картинки в Matroska не читается", false;
    // An existing projection is refused even when it carries no roll, so a second run on the same
    // file does not add another one.
    if (FindChild(*video_fields, kProjectionId))
      return error = "у картинки в Matroska уже есть проекция", false;
    TBytes video_payload(bytes.begin() + static_cast<std::ptrdiff_t>(video->DataStart()),
                         bytes.begin() + static_cast<std::ptrdiff_t>(video->End()));
    const TBytes projection = ProjectionElement(degrees);
    video_payload.insert(video_payload.end(), projection.begin(), projection.end());
    // Rebuilt from the inside out, since each parent's size and checksum depend on its finished
    // child. bytes itself is not touched, so the offsets of video, entry and tracks hold
    // throughout. The growth may exceed ten bytes: a 120-byte video payload with a one-byte size
    // becomes 130 bytes, which needs a two-byte size, so it grows by eleven.
    const TBytes new_video = Wrap(bytes, *video, video_payload);
    const TBytes new_entry = Wrap(bytes, entry, Replaced(bytes, entry, *video, new_video));
    out = Wrap(bytes, tracks, Replaced(bytes, tracks, entry, new_entry));
    return true;
  }
  return error = "в файле Matroska нет дорожки с картинкой", false;
}

// The reserved space, shrunk to length bytes.
TBytes VoidOf(size_t length) {
  TBytes out = {static_cast<uint8_t>(kVoidId)};
  // length counts the whole element and must be at least 2. 128 bytes are id, one size byte and
  // 126 of data; at 129 the data would be 127, which one byte cannot express, so the size takes
  // eight bytes and the data 120.
  const size_t width = length - 2 <= 126 ? 1 : 8;
  AppendSize(out, length - 1 - width, width);
  out.resize(length, 0);
  return out;
}

// Moves the seek head's positions of elements in [from, to) (file offsets) back by delta.
bool MoveSeekPositions(TBytes& bytes, const TElement& seek_head, size_t segment_data, size_t from,
                       size_t to, size_t delta) {
  const auto seeks = Children(bytes, seek_head);
  if (!seeks) return false;
  for (const TElement& seek : *seeks) {
    if (seek.Id != kSeekId) continue;
    const auto fields = Children(bytes, seek);
    if (!fields) return false;
    const TElement* position = FindChild(*fields, kSeekPositionId);
    if (!position || position->Size == 0 || position->Size > 8) return false;
    const uint64_t value = UnsignedValue(bytes, *position);
    // Stored positions count from the start of the segment's data, while from and to are offsets
    // in the array. With the data at 50, a value of 200 means offset 250; if that lies in the
    // moved range and delta is 10, it becomes 190. The value cannot drop below zero, because the
    // Void element before the range is longer than delta.
    if (segment_data + value < from || segment_data + value >= to) continue;
    const uint64_t moved = value - delta;
    for (size_t i = 0; i < position->Size; ++i)
      bytes[position->End() - 1 - i] = static_cast<uint8_t>(moved >> (8 * i));
  }
  // The positions were overwritten at their old width, so the payload keeps its length; wrapping
  // it again serves to renew a leading checksum.
  TBytes payload(bytes.begin() + static_cast<std::ptrdiff_t>(seek_head.DataStart()),
                 bytes.begin() + static_cast<std::ptrdiff_t>(seek_head.End()));
  const TBytes rewritten = Wrap(bytes, seek_head, payload);
  // The memcpy below is only correct for an equal length, as the bytes after the seek head must
  // stay where they are.
  if (rewritten.size() != seek_head.End() - seek_head.Start) return false;
  std::memcpy(bytes.data() + seek_head.Start, rewritten.data(), rewritten.size());
  return true;
}

struct TLayout {
  size_t SegmentData = 0;
  TElement SeekHead, Void, Tracks;
};

// The seek head, the reserved space after it and the tracks, in that order, among the
// segment's first elements.
bool FindLayout(const TBytes& bytes, TLayout& layout, std::string& error) {
  TElement header, segment;
  if (!ReadElement(bytes, 0, bytes.size(), header) || header.Id != kEbmlHeaderId)
    return error = "это не файл Matroska", false;
  // Only the header is read: the segment normally reaches far past the loaded head, so its size
  // would fail the limit check.
  if (!ReadElement(bytes, header.End(), bytes.size(), segment, true) || segment.Id != kSegmentId)
    return error = "в файле Matroska нет сегмента", false;
  layout.SegmentData = segment.DataStart();
  bool seek_head = false, reserved = false;
  for (size_t next = layout.SegmentData;;) {
    TElement element;
    if (!ReadElement(bytes, next, bytes.size(), element))
      return error = "дорожки файла Matroska не найдены в его начале", false;
    if (element.Id == kSeekHeadId && !seek_head) layout.SeekHead = element, seek_head = true;
    // A later Void replaces an earlier one, so the one nearest before the tracks is used and the
    // fewest elements have to move. Voids before the seek head do not count.
    if (element.Id == kVoidId && seek_head) layout.Void = element, reserved = true;
    if (element.Id == kTracksId) {
      layout.Tracks = element;
      break;
    }
    next = element.End();
  }
  if (!seek_head || !reserved) return error = "в начале файла Matroska нет запасного места", false;
  return true;
}

}  // namespace

bool AddMatroskaRotation(TBytes& file_head, int degrees, std::string& error) {
  // Worked on a copy, so that a refusal found half way leaves the head as it was.
  TBytes head = file_head;
  TLayout layout;
  if (!FindLayout(head, layout, error)) return false;
  TBytes tracks;
  if (!RotatedTracks(head, layout.Tracks, degrees, tracks, error)) return false;
  const size_t old_length = layout.Tracks.End() - layout.Tracks.Start;
  // Positive, because the projection was added and no size field got narrower.
  const size_t delta = tracks.size() - old_length;
  const size_t void_length = layout.Void.End() - layout.Void.Start;
  // The smallest Void is two bytes, id and size, so that much must remain after delta is taken
  // away.
  if (void_length < delta + 2)
    return error = "запасного места в начале файла Matroska не хватает", false;
  if (!MoveSeekPositions(head, layout.SeekHead, layout.SegmentData, layout.Void.End(),
                         layout.Tracks.End(), delta))
    return error = "оглавление файла Matroska не читается", false;
  // The region keeps its total length. With a Void of 200, 60 bytes between and tracks growing
  // from 500 to 510, it is 190 + 60 + 510, the same 760 as before, and ends where the old tracks
  // ended.
  TBytes region = VoidOf(void_length - delta);
  region.insert(region.end(), head.begin() + static_cast<std::ptrdiff_t>(layout.Void.End()),
                head.begin() + static_cast<std::ptrdiff_t>(layout.Tracks.Start));
  region.insert(region.end(), tracks.begin(), tracks.end());
  std::memcpy(head.data() + layout.Void.Start, region.data(), region.size());
  file_head = std::move(head);
  return true;
}

bool WriteMatroskaRotation(const std::string& path, int degrees, std::string& error) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  if (!file) return error = "не открывается " + path, false;
  TBytes head(kHeadLimit);
  file.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(file.gcount()));
  // A file shorter than kHeadLimit leaves the stream at end of file with its fail bit set, and the
  // write below would then do nothing.
  file.clear();
  if (!AddMatroskaRotation(head, degrees, error)) return false;
  file.seekp(0);
  file.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
  // Flushed here so that an error in writing buffered bytes shows in the check that follows.
  file.flush();
  if (!file) return error = "не удалось переписать начало " + path, false;
  return true;
}
