#include "media/uMp4StreamFacts.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "media/uMp4Track.h"

namespace {

using TMatrix = int32_t[3][3];

// Time in track units to microseconds, rounded to the nearest, halves away from zero.
int64_t Microseconds(int64_t ticks, uint32_t timescale) {
  const long double micro = static_cast<long double>(ticks) * 1000000.0L / timescale;
  return static_cast<int64_t>(std::llround(micro));
}

// The 3x3 matrix of "mvhd" or "tkhd" (rows of two 16.16 and one 2.30 value) at offset of
// the box's content for version 0 and offset_v1 for version 1.
bool ReadMatrix(TByteSource& source, const TMp4Box& box, uint64_t offset, uint64_t offset_v1,
                TMatrix& matrix) {
  uint8_t version = 0;
  if (!source.ReadAt(box.Content, &version, 1)) return false;
  const uint64_t at = box.Content + (version == 1 ? offset_v1 : offset);
  uint8_t bytes[36];
  if (version > 1 || at + sizeof(bytes) > box.End || !source.ReadAt(at, bytes, sizeof(bytes)))
    return false;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      matrix[i][j] = static_cast<int32_t>(ReadBE32(bytes + 4 * (3 * i + j)));
  return true;
}

// The track matrix times the movie's, each term shifted back by its row's fixed point.
void Combine(const TMatrix& track, const TMatrix& movie, TMatrix& result) {
  const int shift[3] = {16, 16, 30};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      int64_t sum = 0;
      for (int e = 0; e < 3; ++e)
        sum += (static_cast<int64_t>(track[i][e]) * movie[e][j]) >> shift[e];
      result[i][j] = static_cast<int32_t>(sum);
    }
}

bool IsIdentity(const TMatrix& m) {
  return m[0][0] == 1 << 16 && m[1][1] == 1 << 16 && m[2][2] == 1 << 30 && m[0][1] == 0 &&
         m[0][2] == 0 && m[1][0] == 0 && m[1][2] == 0 && m[2][0] == 0 && m[2][1] == 0;
}

// The angle ffprobe prints: the matrix's rotation in degrees, cut to a whole number.
bool RotationOfMatrix(const TMatrix& m, int& degrees) {
  const double a = m[0][0] / 65536.0, b = m[0][1] / 65536.0;
  const double c = m[1][0] / 65536.0, d = m[1][1] / 65536.0;
  const double scale_x = std::hypot(a, c), scale_y = std::hypot(b, d);
  if (scale_x == 0.0 || scale_y == 0.0) return false;
  const double rotation = -(std::atan2(b / scale_y, a / scale_x) * 180 / M_PI);
  const int whole = static_cast<int>(static_cast<int64_t>(rotation)) % 360;
  degrees = whole < 0 ? whole + 360 : whole;
  return true;
}

// The "tkhd" of the first picture track; false when there is none or the walk breaks first.
bool FirstPictureTkhd(TByteSource& source, const TMp4Box& moov, TMp4Box& tkhd) {
  std::vector<TMp4Box> children;
  if (!ReadChildBoxes(source, moov.Content, moov.End, children)) return false;
  for (const TMp4Box& child : children) {
    if (child.Type != FourCC("trak")) continue;
    TTrackBoxes boxes;
    const TTrackScan scan = ScanTrackBoxes(source, child, boxes);
    if (scan == TTrackScan::Broken) return false;
    if (boxes.Handler != FourCC("vide")) continue;
    if (scan != TTrackScan::Found || !boxes.HasTkhd) return false;
    tkhd = boxes.Tkhd;
    return true;
  }
  return false;
}

}  // namespace

bool Mp4StartTime(const TMp4Listing& listing, double& seconds) {
  if (listing.OtherTracks > 0) return false;
  int64_t earliest = std::numeric_limits<int64_t>::max();
  for (const TMp4Track& track : listing.Tracks) {
    if (track.Timescale == 0 || (!track.Edited && track.Packets.empty())) continue;
    const int64_t start = track.Edited ? track.EditStart : track.Packets.front().Pts;
    earliest = std::min(earliest, Microseconds(start, track.Timescale));
  }
  if (earliest == std::numeric_limits<int64_t>::max()) return false;
  seconds = static_cast<double>(earliest) / 1e6;
  return true;
}

bool Mp4PictureRotation(TByteSource& source, int& degrees) {
  TMp4Box moov, mvhd, tkhd;
  TMatrix movie, track, combined;
  if (!FindChildBox(source, 0, source.Size(), FourCC("moov"), moov) ||
      !FindChildBox(source, moov.Content, moov.End, FourCC("mvhd"), mvhd) ||
      !ReadMatrix(source, mvhd, 36, 48, movie) || !FirstPictureTkhd(source, moov, tkhd) ||
      !ReadMatrix(source, tkhd, 40, 52, track))
    return false;
  Combine(track, movie, combined);
  if (IsIdentity(combined)) {
    degrees = 0;
    return true;
  }
  return RotationOfMatrix(combined, degrees);
}

bool Mp4PictureRotationOfFile(const std::string& file, int& degrees) {
  TFileByteSource source;
  std::string ignored;
  return source.Open(file, ignored) && Mp4PictureRotation(source, degrees);
}
