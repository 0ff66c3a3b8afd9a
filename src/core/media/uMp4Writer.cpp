/*
 * Builds all of an MP4 file that precedes the sample bytes: the file type, the movie index and the
 * header of "mdat". InterleaveChunks groups the samples into chunks by time, then LayOutMp4 gives
 * each chunk its file position and serialises the index with these positions. The index lies
 * before the data, so its size must be known before any position is; it is therefore built twice.
 * The functions that write single boxes append to one shared TBoxBytes, and the value from Open or
 * OpenFull goes to the matching Close.
 */
#include "media/uMp4Writer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "media/uBoxBytes.h"
#include "media/uMp4Boxes.h"

namespace {

// The unit of the durations in "mvhd", "tkhd" and "elst"; "mdhd", "stts" and the edit's media time
// stay in the track's own time scale.
constexpr uint32_t kMovieTimescale = 1000;

// 0x10000 is 1.0 in 16.16 fixed point; the last element is 2.30, where 1.0 is 0x40000000.
void IdentityMatrix(TBoxBytes& b) {
  const uint32_t matrix[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
  for (uint32_t v : matrix) b.U32(v);
}

// Whole milliseconds as ffmpeg's muxer writes them: an edit rounded down, a track's and the
// movie's length rounded up (readers that clip to the track's length keep the last frame).
int64_t ToMovie(int64_t units, uint32_t timescale) {
  // 1001 units at 30000 per second are 1001000 / 30000, cut to 33 ms. A time scale of 0 is taken
  // as 1 to avoid dividing by zero.
  return units * kMovieTimescale / std::max<uint32_t>(timescale, 1);
}
int64_t ToMovieUp(int64_t units, uint32_t timescale) {
  const int64_t scale = std::max<uint32_t>(timescale, 1);
  // Adding scale - 1 lifts any remainder to the next millisecond: 1001 units at 30000 give 34,
  // while an exact 3000 units stay at 100.
  return (units * kMovieTimescale + scale - 1) / scale;
}

// Matches the sum of the deltas in TimeToSample when the first sample's Dts is 0.
int64_t MediaDuration(const TMp4OutTrack& track) {
  return track.Samples.empty() ? 0 : track.Samples.back().Dts + track.LastDuration;
}

// Takes the same rounded-up lengths as TrackHeader, so the movie is never shorter than one of its
// tracks.
int64_t MovieDuration(const std::vector<TMp4OutTrack>& tracks) {
  int64_t longest = 0;
  for (const TMp4OutTrack& track : tracks)
    longest = std::max(longest, ToMovieUp(track.EditDuration, track.Timescale));
  return longest;
}

// A negative value does not fit either, so it switches its box to the 64-bit fields.
bool Fits32(int64_t v) { return v >= 0 && v <= std::numeric_limits<uint32_t>::max(); }

void MovieHeader(TBoxBytes& b, int64_t duration, uint32_t next_track) {
  // Readers derive the field widths from the box version, so the version and each Sized call must
  // follow the same flag.
  const bool wide = !Fits32(duration);
  const size_t at = b.OpenFull("mvhd", wide ? 1 : 0, 0);
  b.Sized(wide, 0);  // created
  b.Sized(wide, 0);  // modified
  b.U32(kMovieTimescale);
  b.Sized(wide, static_cast<uint64_t>(duration));
  b.U32(0x00010000);  // rate 1.0
  b.U16(0x0100);      // volume 1.0
  b.Zeros(10);
  IdentityMatrix(b);
  b.Zeros(24);
  // One above the highest track number in use, as Track numbers them from 1.
  b.U32(next_track);
  b.Close(at);
}

void TrackHeader(TBoxBytes& b, const TMp4OutTrack& track, uint32_t id) {
  const int64_t duration = ToMovieUp(track.EditDuration, track.Timescale);
  const bool wide = !Fits32(duration);
  const bool sound = track.Handler == FourCC("soun");
  const size_t at = b.OpenFull("tkhd", wide ? 1 : 0, 3);  // enabled, in the movie
  b.Sized(wide, 0);                                       // created
  b.Sized(wide, 0);                                       // modified
  b.U32(id);
  b.U32(0);
  b.Sized(wide, static_cast<uint64_t>(duration));
  b.Zeros(8);
  b.U16(0);              // layer
  b.U16(sound ? 1 : 0);  // alternate group
  // Volume in 8.8 fixed point: 1.0 for sound, 0 for a track without sound.
  b.U16(sound ? 0x0100 : 0);
  b.U16(0);
  if (sound) {
    IdentityMatrix(b);
    b.U32(0);
    b.U32(0);
  } else {
    // Stands in for the matrix and two words of the sound branch, so Display has to supply the
    // same 44 bytes: matrix, width, height.
    b.Bytes(track.Display.data(), track.Display.size());
  }
  b.Close(at);
}

void EditList(TBoxBytes& b, const TMp4OutTrack& track) {
  const size_t edts = b.Open("edts");
  const int64_t duration = ToMovie(track.EditDuration, track.Timescale);
  // One version covers both fields, so either value being too large widens both.
  const bool wide = !Fits32(duration) || !Fits32(track.EditMediaTime);
  const size_t at = b.OpenFull("elst", wide ? 1 : 0, 0);
  b.U32(1);
  b.Sized(wide, static_cast<uint64_t>(duration));
  b.Sized(wide, static_cast<uint64_t>(track.EditMediaTime));
  b.U32(0x00010000);
  b.Close(at);
  b.Close(edts);
}

void MediaHeader(TBoxBytes& b, const TMp4OutTrack& track) {
  const int64_t duration = MediaDuration(track);
  const bool wide = !Fits32(duration);
  const size_t at = b.OpenFull("mdhd", wide ? 1 : 0, 0);
  b.Sized(wide, 0);  // created
  b.Sized(wide, 0);  // modified
  b.U32(track.Timescale);
  b.Sized(wide, static_cast<uint64_t>(duration));
  // Three letters of 5 bits, each less 0x60: u = 21, n = 14, d = 4, and 21 * 1024 + 14 * 32 + 4 =
  // 0x55C4.
  b.U16(0x55C4);  // "und"
  b.U16(0);
  b.Close(at);
}

void Handler(TBoxBytes& b, const TMp4OutTrack& track) {
  const bool sound = track.Handler == FourCC("soun");
  const size_t at = b.OpenFull("hdlr", 0, 0);
  b.U32(0);
  b.U32(track.Handler);
  b.Zeros(12);
  b.Text(sound ? "SoundHandler" : "VideoHandler");
  b.Close(at);
}

void DataInformation(TBoxBytes& b) {
  const size_t dinf = b.Open("dinf");
  const size_t dref = b.OpenFull("dref", 0, 0);
  b.U32(1);
  // Closed at once: with flag 1 no location string follows.
  b.Close(b.OpenFull("url ", 0, 1));  // the data are in this file
  b.Close(dref);
  b.Close(dinf);
}

// Dts 0, 512, 1024, 2048 with a LastDuration of 512 give the deltas 512, 512, 1024, 512 and so the
// runs (2, 512), (1, 1024), (1, 512). The last sample has no successor, hence LastDuration. Dts
// must not decrease, because a delta is stored unsigned.
void TimeToSample(TBoxBytes& b, const TMp4OutTrack& track) {
  std::vector<std::pair<uint32_t, uint32_t>> runs;  // count, delta
  const std::vector<TMp4OutSample>& s = track.Samples;
  for (size_t i = 0; i < s.size(); ++i) {
    const int64_t delta = i + 1 < s.size() ? s[i + 1].Dts - s[i].Dts : track.LastDuration;
    const uint32_t d = static_cast<uint32_t>(delta);
    if (!runs.empty() && runs.back().second == d)
      ++runs.back().first;
    else
      runs.emplace_back(1, d);
  }
  const size_t at = b.OpenFull("stts", 0, 0);
  b.U32(static_cast<uint32_t>(runs.size()));
  for (const auto& [count, delta] : runs) {
    b.U32(count);
    b.U32(delta);
  }
  b.Close(at);
}

void SyncSamples(TBoxBytes& b, const TMp4OutTrack& track) {
  const std::vector<TMp4OutSample>& s = track.Samples;
  // Without "stss" every sample counts as a sync sample, so the table is left out when all are
  // keys. A track with no key at all still needs it, with zero entries.
  if (std::all_of(s.begin(), s.end(), [](const TMp4OutSample& x) { return x.Key; })) return;
  std::vector<uint32_t> keys;
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i].Key) keys.push_back(static_cast<uint32_t>(i + 1));
  const size_t at = b.OpenFull("stss", 0, 0);
  b.U32(static_cast<uint32_t>(keys.size()));
  for (uint32_t key : keys) b.U32(key);
  b.Close(at);
}

void CompositionOffsets(TBoxBytes& b, const TMp4OutTrack& track) {
  const std::vector<TMp4OutSample>& s = track.Samples;
  // A missing "ctts" means that composition and decode times are equal.
  if (std::all_of(s.begin(), s.end(), [](const TMp4OutSample& x) { return x.Offset == 0; })) return;
  std::vector<std::pair<uint32_t, int32_t>> runs;
  for (const TMp4OutSample& sample : s)
    if (!runs.empty() && runs.back().second == sample.Offset)
      ++runs.back().first;
    else
      runs.emplace_back(1, sample.Offset);
  const size_t at = b.OpenFull("ctts", 0, 0);
  b.U32(static_cast<uint32_t>(runs.size()));
  for (const auto& [count, offset] : runs) {
    b.U32(count);
    b.U32(static_cast<uint32_t>(offset));
  }
  b.Close(at);
}

// An entry holds until the next one, so only a change of count adds one: chunks of 24, 24 and 20
// samples give (1, 24) and (3, 20). Chunks are numbered within their track, not across the file.
void SamplesPerChunk(TBoxBytes& b, const std::vector<TMp4OutChunk>& chunks, size_t track) {
  std::vector<std::pair<uint32_t, uint32_t>> runs;  // first chunk, samples per chunk
  uint32_t number = 0;
  for (const TMp4OutChunk& chunk : chunks) {
    if (chunk.Track != track) continue;
    ++number;
    const uint32_t count = static_cast<uint32_t>(chunk.Count);
    if (runs.empty() || runs.back().second != count) runs.emplace_back(number, count);
  }
  const size_t at = b.OpenFull("stsc", 0, 0);
  b.U32(static_cast<uint32_t>(runs.size()));
  for (const auto& [first, count] : runs) {
    b.U32(first);
    b.U32(count);
    // The sample description index, counted from 1; SampleTables writes just one entry.
    b.U32(1);
  }
  b.Close(at);
}

void SampleSizes(TBoxBytes& b, const TMp4OutTrack& track) {
  const size_t at = b.OpenFull("stsz", 0, 0);
  // A constant size of 0 announces a size for each sample.
  b.U32(0);
  b.U32(static_cast<uint32_t>(track.Samples.size()));
  for (const TMp4OutSample& sample : track.Samples) b.U32(sample.Size);
  b.Close(at);
}

// Keeps the track's chunks in the order SamplesPerChunk numbers them. Only this table changes size
// with long_offsets, by 4 bytes a chunk, and LayOutMp4 relies on that.
void ChunkOffsets(TBoxBytes& b, const std::vector<TMp4OutChunk>& chunks, size_t track,
                  bool long_offsets) {
  size_t count = 0;
  for (const TMp4OutChunk& chunk : chunks) count += chunk.Track == track ? 1 : 0;
  const size_t at = b.OpenFull(long_offsets ? "co64" : "stco", 0, 0);
  b.U32(static_cast<uint32_t>(count));
  for (const TMp4OutChunk& chunk : chunks)
    if (chunk.Track == track) b.Sized(long_offsets, chunk.Offset);
  b.Close(at);
}

// AAC frames depend on the frame before them: a reader seeking to a frame decodes one more.
void RollGroup(TBoxBytes& b, const TMp4OutTrack& track) {
  size_t at = b.OpenFull("sgpd", 1, 0);
  b.U32(FourCC("roll"));
  // The length of each entry below: one 16-bit roll distance.
  b.U32(2);  // default length
  b.U32(1);
  b.U16(0xFFFF);  // roll distance -1
  b.Close(at);
  at = b.OpenFull("sbgp", 0, 0);
  b.U32(FourCC("roll"));
  // A single run assigns all samples to group 1, the entry described in "sgpd".
  b.U32(1);
  b.U32(static_cast<uint32_t>(track.Samples.size()));
  b.U32(1);
  b.Close(at);
}

void SampleTables(TBoxBytes& b, const std::vector<TMp4OutTrack>& tracks, size_t t,
                  const std::vector<TMp4OutChunk>& chunks, bool long_offsets) {
  const TMp4OutTrack& track = tracks[t];
  const size_t stbl = b.Open("stbl");
  const size_t stsd = b.OpenFull("stsd", 0, 0);
  b.U32(1);
  // SampleEntry is a complete box with its own size and type, so it goes in without Open and
  // Close.
  b.Bytes(track.SampleEntry.data(), track.SampleEntry.size());
  b.Close(stsd);
  TimeToSample(b, track);
  SyncSamples(b, track);
  CompositionOffsets(b, track);
  SamplesPerChunk(b, chunks, t);
  SampleSizes(b, track);
  ChunkOffsets(b, chunks, t, long_offsets);
  if (track.AacRoll) RollGroup(b, track);
  b.Close(stbl);
}

void Track(TBoxBytes& b, const std::vector<TMp4OutTrack>& tracks, size_t t,
           const std::vector<TMp4OutChunk>& chunks, bool long_offsets) {
  const TMp4OutTrack& track = tracks[t];
  const size_t trak = b.Open("trak");
  TrackHeader(b, track, static_cast<uint32_t>(t + 1));
  EditList(b, track);
  const size_t mdia = b.Open("mdia");
  MediaHeader(b, track);
  Handler(b, track);
  const size_t minf = b.Open("minf");
  if (track.Handler == FourCC("soun")) {
    const size_t smhd = b.OpenFull("smhd", 0, 0);
    b.U32(0);  // balance, reserved
    b.Close(smhd);
  } else {
    const size_t vmhd = b.OpenFull("vmhd", 0, 1);
    b.Zeros(8);
    b.Close(vmhd);
  }
  DataInformation(b);
  SampleTables(b, tracks, t, chunks, long_offsets);
  // A box's size includes its children, so the boxes are closed from the inside out.
  b.Close(minf);
  b.Close(mdia);
  b.Close(trak);
}

}  // namespace

std::vector<TMp4OutChunk> InterleaveChunks(const std::vector<TMp4OutTrack>& tracks,
                                           double chunk_seconds) {
  std::vector<TMp4OutChunk> chunks;
  std::vector<size_t> next(tracks.size(), 0);
  // Each pass takes one time window from every track in turn, and next[t] is the first sample of
  // track t not yet placed. With 0.5 s and a time scale of 1000 the first pass takes samples less
  // than 500 units after EditMediaTime, the second those below 1000. The scan stops at the first
  // sample past the limit, so Dts must not decrease; chunk_seconds and the time scales must be
  // positive, or the limit would not grow and the loop would not end.
  for (int64_t window = 1;; ++window) {
    bool left = false;
    for (size_t t = 0; t < tracks.size(); ++t) {
      const TMp4OutTrack& track = tracks[t];
      // Decode times of the window, counted from where the track is first shown.
      const double limit = static_cast<double>(window) * chunk_seconds;
      size_t end = next[t];
      while (end < track.Samples.size() &&
             static_cast<double>(track.Samples[end].Dts - track.EditMediaTime) <
                 limit * track.Timescale)
        ++end;
      // A window without samples gives no chunk. The position stays 0 until LayOutMp4 sets it.
      if (end > next[t]) chunks.push_back({t, next[t], end - next[t], 0});
      next[t] = end;
      left = left || end < track.Samples.size();
    }
    if (!left) break;
  }
  return chunks;
}

std::vector<uint8_t> Mp4FileType(const std::vector<TMp4OutTrack>& tracks) {
  std::vector<uint8_t> out;
  TBoxBytes b(out);
  const size_t at = b.Open("ftyp");
  b.U32(FourCC("isom"));
  b.U32(0x200);
  b.U32(FourCC("isom"));
  b.U32(FourCC("iso2"));
  // The type follows the 32-bit size of the sample entry, so 8 bytes must be there before it can
  // be read.
  for (const TMp4OutTrack& track : tracks)
    if (track.SampleEntry.size() >= 8 && ReadBE32(track.SampleEntry.data() + 4) == FourCC("avc1"))
      b.U32(FourCC("avc1"));
  b.U32(FourCC("mp41"));
  b.Close(at);
  return out;
}

std::vector<uint8_t> Mp4MovieBox(const std::vector<TMp4OutTrack>& tracks,
                                 const std::vector<TMp4OutChunk>& chunks, bool long_offsets) {
  std::vector<uint8_t> out;
  TBoxBytes b(out);
  const size_t moov = b.Open("moov");
  MovieHeader(b, MovieDuration(tracks), static_cast<uint32_t>(tracks.size() + 1));
  for (size_t t = 0; t < tracks.size(); ++t) Track(b, tracks, t, chunks, long_offsets);
  b.Close(moov);
  return out;
}

bool LayOutMp4(const std::vector<TMp4OutTrack>& tracks, std::vector<TMp4OutChunk>& chunks,
               std::vector<uint8_t>& header) {
  uint64_t data = 0;
  for (const TMp4OutTrack& track : tracks)
    for (const TMp4OutSample& sample : track.Samples) data += sample.Size;
  const std::vector<uint8_t> type = Mp4FileType(tracks);
  // The offsets' width changes the index's size, not the other way round: measure once.
  const size_t moov_size = Mp4MovieBox(tracks, chunks, false).size();
  // The short "mdat" size counts its own 8 header bytes, so it holds at most 4294967287 bytes of
  // data.
  const bool long_mdat = data + 8 > std::numeric_limits<uint32_t>::max();
  const uint64_t mdat_header = long_mdat ? 16 : 8;
  // Tests the end of the file as if the offsets were already wide; the choice may fall on "co64"
  // slightly early, but a 32-bit offset cannot overflow.
  const bool long_offsets = type.size() + moov_size + mdat_header + data + 4 * chunks.size() >
                            std::numeric_limits<uint32_t>::max();
  const size_t moov_final = long_offsets ? moov_size + 4 * chunks.size() : moov_size;
  uint64_t at = type.size() + moov_final + mdat_header;
  // Positions follow the order of chunks without gaps, so the sample bytes must be written in that
  // order, as WriteMp4File does.
  for (TMp4OutChunk& chunk : chunks) {
    chunk.Offset = at;
    for (size_t i = 0; i < chunk.Count; ++i)
      at += tracks[chunk.Track].Samples[chunk.First + i].Size;
  }
  header = type;
  const std::vector<uint8_t> moov = Mp4MovieBox(tracks, chunks, long_offsets);
  // The offsets were computed from the predicted size; any difference would shift all of them.
  if (moov.size() != moov_final) return false;
  header.insert(header.end(), moov.begin(), moov.end());
  TBoxBytes b(header);
  // A size of 1 says a 64-bit size follows the type.
  b.U32(long_mdat ? 1 : static_cast<uint32_t>(data + 8));
  b.U32(FourCC("mdat"));
  // The 64-bit size counts a header of 16 bytes: 4 for the marker, 4 for the type and 8 for
  // itself.
  if (long_mdat) b.U64(data + 16);
  return true;
}
