#include "media/uMp4Packets.h"

#include <algorithm>

#include "media/uMp4EditTimes.h"
#include "media/uMp4Tables.h"
#include "media/uMp4Track.h"

namespace {

const char* const kUnusual = "Заголовок MP4 необычен, пакеты перечислит ffprobe.";

// A sample as the tables describe it, before the edit.
struct TRawSample {
  int64_t Dts = 0;
  int64_t Cts = 0;
  uint64_t Pos = 0;
  uint32_t Size = 0;
  bool Key = false;
};

bool IsPictureEntry(uint32_t type) {
  return type == FourCC("avc1") || type == FourCC("avc3") || type == FourCC("hvc1") ||
         type == FourCC("hev1");
}

// The length of an MPEG-4 descriptor (up to four bytes of 7 bits); false past the end.
bool DescriptorLength(const std::vector<uint8_t>& bytes, size_t& at, uint32_t& length) {
  length = 0;
  for (int i = 0; i < 4; ++i) {
    if (at >= bytes.size()) return false;
    const uint8_t byte = bytes[at++];
    length = (length << 7) | (byte & 0x7F);
    if (!(byte & 0x80)) return true;
  }
  return true;
}

// Whether an "esds" names AAC (object types 0x40 and 0x66..0x68); its decoder-specific info
// (the AudioSpecificConfig) goes to config when it has one.
bool EsdsIsAac(TByteSource& source, const TMp4Box& esds, std::vector<uint8_t>& config) {
  std::vector<uint8_t> bytes;
  if (!ReadBoxContent(source, esds, 256, bytes) || bytes.size() < 6 || bytes[4] != 0x03)
    return false;
  size_t at = 5;
  uint32_t length = 0;
  if (!DescriptorLength(bytes, at, length) || at + 3 > bytes.size()) return false;
  const uint8_t flags = bytes[at + 2];
  at += 3;
  if (flags & 0x80) at += 2;
  if (flags & 0x40) at += (at < bytes.size() ? bytes[at] : 0) + 1u;
  if (flags & 0x20) at += 2;
  if (at >= bytes.size() || bytes[at++] != 0x04) return false;
  if (!DescriptorLength(bytes, at, length) || at >= bytes.size()) return false;
  const uint8_t object = bytes[at];
  if (object != 0x40 && object != 0x66 && object != 0x67 && object != 0x68) return false;
  // Object type, stream type, buffer size and two bit rates, then the decoder-specific info.
  at += 13;
  if (at < bytes.size() && bytes[at++] == 0x05 && DescriptorLength(bytes, at, length) &&
      length <= bytes.size() - std::min(at, bytes.size()))
    config.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                  bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
  return true;
}

// The sound entry's "esds", directly or (MOV) inside "wave".
bool SoundIsAac(TByteSource& source, const TMp4Box& entry, std::vector<uint8_t>& config) {
  uint8_t version_bytes[2];
  if (entry.ContentSize() < 28 || !source.ReadAt(entry.Content + 8, version_bytes, 2)) return false;
  const int version = (version_bytes[0] << 8) | version_bytes[1];
  const uint64_t fixed = version == 1 ? 44 : (version == 2 ? 64 : 28);
  if (entry.ContentSize() < fixed) return false;
  TMp4Box box;
  if (FindChildBox(source, entry.Content + fixed, entry.End, FourCC("esds"), box))
    return EsdsIsAac(source, box, config);
  TMp4Box wave;
  return FindChildBox(source, entry.Content + fixed, entry.End, FourCC("wave"), wave) &&
         FindChildBox(source, wave.Content, wave.End, FourCC("esds"), box) &&
         EsdsIsAac(source, box, config);
}

// The only sample description; the picture's decoder configuration.
bool ReadSampleEntry(TByteSource& source, const TTrackBoxes& boxes, TMp4Track& track) {
  uint8_t head[8];
  if (!boxes.HasStsd || boxes.Stsd.ContentSize() < 8 ||
      !source.ReadAt(boxes.Stsd.Content, head, sizeof head) || ReadBE32(head + 4) != 1)
    return false;
  TMp4Box entry;
  if (!ReadBoxHeader(source, boxes.Stsd.Content + 8, boxes.Stsd.End, entry)) return false;
  track.SampleEntry = entry.Type;
  if (track.Handler == FourCC("soun"))
    return entry.Type == FourCC("mp4a") && SoundIsAac(source, entry, track.CodecConfig);
  if (!IsPictureEntry(entry.Type) || entry.ContentSize() < 78) return false;
  const bool avc = entry.Type == FourCC("avc1") || entry.Type == FourCC("avc3");
  TMp4Box config;
  return FindChildBox(source, entry.Content + 78, entry.End, FourCC(avc ? "avcC" : "hvcC"),
                      config) &&
         ReadBoxContent(source, config, 1 << 20, track.CodecConfig) && !track.CodecConfig.empty();
}

// The sizes of the samples ("stsz" or "stz2").
bool ReadTrackSizes(TByteSource& source, const TTrackBoxes& boxes, TSampleSizes& sizes) {
  return (boxes.HasStsz || boxes.HasStz2) &&
         ReadSampleSizes(source, boxes.HasStsz ? boxes.Stsz : boxes.Stz2, !boxes.HasStsz, sizes) ==
             TTableRead::Ok;
}

// Positions and sizes of the samples, chunk by chunk; false unless the chunks hold exactly
// count samples.
bool PlaceSamples(TByteSource& source, const TTrackBoxes& boxes, const TSampleSizes& sizes,
                  std::vector<TRawSample>& samples) {
  std::vector<TChunkRun> runs;
  std::vector<uint64_t> offsets;
  if (!boxes.HasStsc || !(boxes.HasStco || boxes.HasCo64)) return false;
  if (ReadChunkRuns(source, boxes.Stsc, runs) != TTableRead::Ok ||
      ReadChunkOffsets(source, boxes.HasStco ? boxes.Stco : boxes.Co64, !boxes.HasStco, offsets) !=
          TTableRead::Ok)
    return false;
  if (runs.empty() || runs.front().FirstChunk != 1) return false;
  size_t next = 0;
  size_t run = 0;
  for (uint64_t chunk = 1; chunk <= offsets.size(); ++chunk) {
    while (run + 1 < runs.size() && runs[run + 1].FirstChunk <= chunk) {
      if (runs[run + 1].FirstChunk <= runs[run].FirstChunk) return false;
      ++run;
    }
    if (runs[run].Description != 1) return false;
    uint64_t pos = offsets[chunk - 1];
    for (uint32_t k = 0; k < runs[run].Samples; ++k) {
      if (next == samples.size()) return false;
      const uint32_t size = sizes.Sizes.empty() ? sizes.ConstantSize : sizes.Sizes[next];
      if (pos > source.Size() || size > source.Size() - pos) return false;
      samples[next].Pos = pos;
      samples[next].Size = size;
      pos += size;
      ++next;
    }
  }
  return next == samples.size() && run + 1 == runs.size();
}

// Decode and composition times, durations and key flags of every sample; false unless the
// time table counts as many samples as the size table (checked before anything is allocated
// for them: a few bytes of a hostile "stts" can claim 10^8 samples).
bool TimeSamples(TByteSource& source, const TTrackBoxes& boxes, bool picture, uint32_t sample_count,
                 std::vector<TRawSample>& samples) {
  TSampleTables tables;
  if (ReadRunTable(source, boxes.Stts, false, tables.Stts) != TTableRead::Ok ||
      (boxes.HasCtts && ReadRunTable(source, boxes.Ctts, true, tables.Ctts) != TTableRead::Ok))
    return false;
  __int128 count = 0, total = 0;
  for (size_t i = 0; i < tables.Stts.Size(); ++i) {
    count += tables.Stts.Counts[i];
    total += static_cast<__int128>(tables.Stts.Counts[i]) * tables.Stts.Values[i];
  }
  // Sound in one packet per chunk (uncompressed audio) is read differently by ffmpeg.
  if (count == 0 || count != sample_count || total > (static_cast<__int128>(1) << 61) ||
      (!picture && tables.Stts.Size() == 1 && tables.Stts.Values[0] == 1))
    return false;
  for (int64_t value : tables.Ctts.Values)
    if (value < 0 || (!picture && value != 0)) return false;
  std::vector<uint32_t> sync;
  if (boxes.HasStss && (ReadSyncTable(source, boxes.Stss, sync) != TTableRead::Ok || sync.empty()))
    return false;
  if (!std::is_sorted(sync.begin(), sync.end()) ||
      std::adjacent_find(sync.begin(), sync.end()) != sync.end())
    return false;
  samples.resize(static_cast<size_t>(count));
  TRunCursor stts(tables.Stts), ctts(tables.Ctts);
  size_t next_sync = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    const int64_t n = static_cast<int64_t>(i) + 1;
    TRawSample& sample = samples[i];
    sample.Dts = stts.DecodeTime(n);
    sample.Cts = sample.Dts + ctts.RunValue(n);
    sample.Key = !boxes.HasStss || (next_sync < sync.size() && sync[next_sync] == n);
    if (boxes.HasStss && next_sync < sync.size() && sync[next_sync] == n) ++next_sync;
  }
  return true;
}

// The sample the demuxer starts the edit from: the last keyframe (any sound packet) decoded at
// or before the edit's start (sound: a second before it) and shown at or before it.
int64_t EditStartSample(const std::vector<TRawSample>& samples, const TEditPlan& plan, bool picture,
                        uint32_t timescale) {
  int64_t search = plan.MediaTime;
  if (!picture) search = std::max(search - static_cast<int64_t>(timescale), samples.front().Dts);
  int64_t found = -1;
  for (size_t i = 0; i < samples.size() && samples[i].Dts <= search; ++i)
    if (samples[i].Key && (!picture || samples[i].Cts <= plan.MediaTime))
      found = static_cast<int64_t>(i);
  return found;
}

// The edit applied as the demuxer applies it: a running decode time that starts at the end of
// the empty edits, discarded packets before the edit's start counted back from it, the
// packets' times moved so the earliest shown one lands on the edit's start.
bool ApplyEdit(const std::vector<TRawSample>& samples, const TEditPlan& plan, bool picture,
               bool has_ctts, uint32_t timescale, std::vector<TMp4Packet>& packets) {
  const int64_t start = EditStartSample(samples, plan, picture, timescale);
  if (start < 0) return false;
  const int64_t edit_end = plan.MediaTime + plan.Duration;
  int64_t counter = plan.Empty;
  bool started = false;
  bool keyframe_after_edit = false;
  bool have_min = false;
  int64_t min_pts = 0;
  size_t discarded_begin = 0;
  for (size_t i = static_cast<size_t>(start); i < samples.size(); ++i) {
    const TRawSample& sample = samples[i];
    const int64_t offset = sample.Cts - sample.Dts;
    const int64_t frame = i + 1 < samples.size() ? samples[i + 1].Dts - sample.Dts : plan.Duration;
    TMp4Packet packet{0, 0, 0, sample.Pos, sample.Size, sample.Key, false};
    if (sample.Cts < plan.MediaTime || sample.Cts >= edit_end) {
      if (!picture && sample.Cts < plan.MediaTime && sample.Cts + frame > plan.MediaTime) {
        counter -= plan.MediaTime - sample.Cts;  // a partly shown sound packet
        started = true;
      } else {
        packet.Discard = true;
        if (!started) ++discarded_begin;
      }
    } else {
      min_pts = have_min ? std::min(min_pts, counter + offset) : counter + offset;
      have_min = true;
      started = true;
    }
    if (started && discarded_begin > 0) {
      // The discarded packets before the start run up to it without a gap.
      int64_t back = counter;
      for (size_t k = 0; k < discarded_begin; ++k) {
        const size_t j = i - 1 - k;
        back -= samples[j + 1].Dts - samples[j].Dts;
        packets[packets.size() - 1 - k].Dts = back;
      }
      discarded_begin = 0;
    }
    packet.Dts = counter;
    packet.Pts = offset;  // completed below
    packets.push_back(packet);
    if (started) counter += frame;
    if (sample.Cts + frame >= edit_end && (sample.Key || !picture)) {
      if (has_ctts && picture && !keyframe_after_edit) {
        keyframe_after_edit = true;
        continue;
      }
      break;
    }
  }
  if (!started) return false;
  const int64_t shift = std::max<int64_t>(0, (have_min ? min_pts : 0) - plan.Empty);
  for (TMp4Packet& packet : packets) {
    packet.Dts -= shift;
    packet.Pts += packet.Dts;
  }
  return true;
}

// Packet durations as the demuxer gives them: with composition offsets it gives none and
// ffmpeg derives one from the frame rate, which is the only frame duration only when "stts"
// holds one run (or a second of one sample); without them, the distance to the next packet's
// decode time, for the last one to the track's end (when that is not behind it; else again
// the frame's duration).
bool SetDurations(const TRunTable& stts, bool has_ctts, int64_t track_end,
                  std::vector<TMp4Packet>& packets) {
  const bool one_rate = stts.Size() == 1 || (stts.Size() == 2 && stts.Counts[1] == 1);
  if (has_ctts) {
    if (!one_rate) return false;
    for (TMp4Packet& packet : packets) packet.Duration = stts.Values[0];
    return true;
  }
  for (size_t i = 0; i + 1 < packets.size(); ++i)
    packets[i].Duration = packets[i + 1].Dts - packets[i].Dts;
  TMp4Packet& last = packets.back();
  if (track_end >= last.Dts) {
    last.Duration = track_end - last.Dts;
    return true;
  }
  if (!one_rate) return false;
  last.Duration = stts.Values[0];
  return true;
}

bool ListTrack(TByteSource& source, const TTrackBoxes& boxes, uint32_t movie_timescale,
               TMp4Track& track) {
  const bool picture = track.Handler == FourCC("vide");
  if (boxes.HasStps || !boxes.HasStts || !ReadSampleEntry(source, boxes, track)) return false;
  TSampleSizes sizes;
  std::vector<TRawSample> samples;
  if (!ReadTrackSizes(source, boxes, sizes) ||
      !TimeSamples(source, boxes, picture, sizes.Count, samples) ||
      !PlaceSamples(source, boxes, sizes, samples))
    return false;
  TEditPlan plan;
  if (boxes.HasElst) {
    std::vector<TEditEntry> edits;
    std::string ignored;
    if (ReadEditList(source, boxes.Elst, edits) != TTableRead::Ok ||
        !PlanEdit(edits, movie_timescale, track.Timescale, plan, ignored))
      return false;
  }
  track.Edited = plan.Active;
  track.EditStart = plan.Empty;
  if (plan.Active) {
    if (!ApplyEdit(samples, plan, picture, boxes.HasCtts, track.Timescale, track.Packets))
      return false;
  } else {
    track.Packets.reserve(samples.size());
    for (const TRawSample& s : samples)
      track.Packets.push_back({s.Dts, s.Cts, 0, s.Pos, s.Size, s.Key, false});
  }
  // The track ends where "mdhd" says, or earlier where the edit ends.
  if (boxes.MediaDuration > (uint64_t{1} << 61)) return false;
  int64_t track_end = static_cast<int64_t>(boxes.MediaDuration);
  if (plan.Active)
    track_end = std::min(track_end, plan.Empty + plan.Duration - samples.front().Dts);
  TRunTable stts;
  return ReadRunTable(source, boxes.Stts, false, stts) == TTableRead::Ok &&
         SetDurations(stts, boxes.HasCtts, track_end, track.Packets);
}

}  // namespace

const TMp4Track* TMp4Listing::First(uint32_t handler) const {
  for (const TMp4Track& track : Tracks)
    if (track.Handler == handler) return &track;
  return nullptr;
}

bool ListMp4Packets(TByteSource& source, TMp4Listing& listing, std::string& error) {
  listing = TMp4Listing();
  error.clear();
  TMp4Box moov, box;
  if (!FindChildBox(source, 0, source.Size(), FourCC("moov"), moov)) {
    error = "Это не MP4 или MOV: блок moov не найден.";
    return false;
  }
  if (FindChildBox(source, moov.Content, moov.End, FourCC("mvex"), box)) {
    error = "Файл фрагментирован: кадры описаны во фрагментах, а не в заголовке.";
    return false;
  }
  uint32_t movie_timescale = 0;
  if (FindChildBox(source, moov.Content, moov.End, FourCC("mvhd"), box))
    movie_timescale = ReadTimescale(source, box);
  std::vector<TMp4Box> children;
  if (!ReadChildBoxes(source, moov.Content, moov.End, children)) {
    error = "Заголовок MP4 повреждён.";
    return false;
  }
  int stream = 0;
  for (const TMp4Box& child : children) {
    if (child.Type != FourCC("trak")) continue;
    TTrackBoxes boxes;
    const TTrackScan scan = ScanTrackBoxes(source, child, boxes);
    if (scan == TTrackScan::Broken) {
      error = "Заголовок дорожки повреждён.";
      listing = TMp4Listing();
      return false;
    }
    const int index = stream++;
    if (boxes.Handler != FourCC("vide") && boxes.Handler != FourCC("soun")) {
      ++listing.OtherTracks;
      continue;
    }
    TMp4Track track;
    track.Stream = index;
    track.Handler = boxes.Handler;
    track.Timescale = boxes.Timescale;
    if (scan != TTrackScan::Found || !ListTrack(source, boxes, movie_timescale, track)) {
      error = kUnusual;
      listing = TMp4Listing();
      return false;
    }
    listing.Tracks.push_back(std::move(track));
  }
  if (listing.Tracks.empty()) {
    error = "В файле нет ни картинки, ни звука.";
    return false;
  }
  return true;
}

bool ListMp4PacketsOfFile(const std::string& file, TMp4Listing& listing, std::string& error) {
  listing = TMp4Listing();
  TFileByteSource source;
  return source.OpenFile(file, error) && ListMp4Packets(source, listing, error);
}
