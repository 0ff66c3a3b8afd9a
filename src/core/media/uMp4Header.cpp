/*
 * Builds a keyframe index from the moov box of an MP4 or MOV file, without reading any frame data.
 * ParseMp4HeaderFrom goes through the tracks in file order, and the first one that ScanTrack
 * doesn't skip decides the result. IndexFromTrack then loads the sample tables before the sync
 * table, because trimming the sync entries needs the sample count, and last applies the edit list
 * to get times. A step that fails returns false with the error text, and the index goes back to
 * its default state.
 */
#include "media/uMp4Header.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "media/uMp4EditTimes.h"
#include "media/uMp4Tables.h"
#include "media/uMp4Track.h"

namespace {

using TVideoTrack = TTrackBoxes;

const char* TableError(TTableRead result, const char* too_large, const char* truncated) {
  return result == TTableRead::TooLarge ? too_large : truncated;
}

// Skip: not a usable video track (saw_video tells whether its handler type was "vide").
TTrackScan ScanTrack(TByteSource& source, const TMp4Box& trak, TVideoTrack& track,
                     bool& saw_video) {
  const TTrackScan scan = ScanTrackBoxes(source, trak, track);
  // A broken track whose Handler is still 0 might have been the video track, so it stops the
  // parse. Once the handler is known to be something else, the damage doesn't matter and the track
  // is skipped.
  if (track.Handler != FourCC("vide"))
    return scan == TTrackScan::Broken && track.Handler == 0 ? TTrackScan::Broken : TTrackScan::Skip;
  // Set but never cleared here, so it stays true over later tracks and selects the final error
  // text in ParseMp4HeaderFrom.
  saw_video = true;
  if (scan == TTrackScan::Found && !track.HasStts) return TTrackScan::Skip;
  return scan;
}

// Sample count and total duration of "stts"; false when the total is implausible (beyond
// 2^61 track units), which also keeps every decode time below from overflowing.
bool CheckDurations(const TRunTable& stts, int64_t& samples) {
  const __int128 kLimit = static_cast<__int128>(1) << 61;
  __int128 total = 0;
  __int128 count = 0;
  for (size_t i = 0; i < stts.Size(); ++i) {
    // Summed in 128 bits and checked after each run, so the total can't wrap before the limit is
    // seen. Runs of 100 samples of 512 and 50 of 1024 give a total of 102400 and 150 samples.
    total += static_cast<__int128>(stts.Counts[i]) * stts.Values[i];
    count += stts.Counts[i];
    if (total > kLimit) return false;
  }
  samples = static_cast<int64_t>(count);
  return true;
}

[[nodiscard]] bool LoadSampleTables(TByteSource& source, const TVideoTrack& track,
                                    TSampleTables& tables, std::string& error) {
  TTableRead read = ReadRunTable(source, track.Stts, false, tables.Stts);
  if (read != TTableRead::Ok) {
    error = TableError(read, "Таблица длительностей кадров неправдоподобного размера.",
                       "Таблица длительностей кадров обрезана.");
    return false;
  }
  if (tables.Stts.Size() == 0) {
    error = "В видеодорожке пустая таблица длительностей кадров: кадры лежат во фрагментах.";
    return false;
  }
  if (!CheckDurations(tables.Stts, tables.SampleCount)) {
    error = "Таблица длительностей кадров неправдоподобна.";
    return false;
  }
  if (track.HasCtts) {
    read = ReadRunTable(source, track.Ctts, true, tables.Ctts);
    if (read != TTableRead::Ok) {
      error = TableError(read, "Таблица сдвигов кадров неправдоподобного размера.",
                         "Таблица сдвигов кадров обрезана.");
      return false;
    }
  }
  // FirstShownCts adds this to a decode time to get a lower bound for later composition times.
  // Offsets 0, 1024 and -512 give -512; a track with no offsets, or only positive ones, keeps 0.
  tables.MinOffset = 0;
  for (int64_t value : tables.Ctts.Values) tables.MinOffset = std::min(tables.MinOffset, value);
  return true;
}

[[nodiscard]] bool LoadSyncSamples(TByteSource& source, const TVideoTrack& track,
                                   TSampleTables& tables, std::string& error) {
  TTableRead read = ReadSyncTable(source, track.Stss, tables.Sync);
  if (read != TTableRead::Ok) {
    error = TableError(read, "Таблица опорных кадров неправдоподобного размера.",
                       "Таблица опорных кадров обрезана.");
    return false;
  }
  // Starting from 0 also rejects a sample number of 0, and the <= test rejects duplicates such as
  // 1, 31, 31. Ascending order is needed below, where trimming looks only at the last entry, and
  // in KeyframeTimes, which goes through the samples forwards.
  uint32_t previous = 0;
  for (uint32_t n : tables.Sync) {
    if (n <= previous) {
      error = "Таблица опорных кадров не упорядочена.";
      return false;
    }
    previous = n;
  }
  // Sync entries past the last sample name no frame; ffmpeg ignores them too.
  while (!tables.Sync.empty() && tables.Sync.back() > tables.SampleCount) tables.Sync.pop_back();
  // Tested after trimming, so it covers an empty table as well as one whose entries all lie past
  // the last sample. With 60 samples, entries 1, 31, 61 become 1, 31.
  if (tables.Sync.empty()) {
    error = "В таблице опорных кадров нет ни одного кадра.";
    return false;
  }
  return true;
}

[[nodiscard]] bool IndexFromTrack(TByteSource& source, const TVideoTrack& track,
                                  uint32_t movie_timescale, TKeyframeIndex& index,
                                  std::string& error) {
  TSampleTables tables;
  if (!LoadSampleTables(source, track, tables, error)) return false;
  // Without "stss" every sample is a sync sample. Times stays empty then, so users of the index
  // must look at AllFrames first. The sample tables were still loaded above, so damage in them
  // fails this case too.
  if (!track.HasStss) {
    index.AllFrames = true;
    index.Source = ksAllFrames;
    return true;
  }
  if (!LoadSyncSamples(source, track, tables, error)) return false;
  // Without "elst" the plan stays inactive, and KeyframeTimes uses plain decode time plus offset.
  TEditPlan plan;
  if (track.HasElst) {
    std::vector<TEditEntry> edits;
    if (ReadEditList(source, track.Elst, edits) != TTableRead::Ok) {
      error = "Список правок видеодорожки обрезан.";
      return false;
    }
    if (!PlanEdit(edits, movie_timescale, track.Timescale, plan, error)) return false;
  }
  if (!KeyframeTimes(tables, plan, track.Timescale, index.Times, error)) return false;
  index.Source = ksMp4Header;
  return true;
}

}  // namespace

bool ParseMp4HeaderFrom(TByteSource& source, TKeyframeIndex& index, std::string& error) {
  index = TKeyframeIndex();
  error.clear();
  TMp4Box moov;
  if (!FindChildBox(source, 0, source.Size(), FourCC("moov"), moov)) {
    error = "Это не MP4 или MOV: блок moov не найден.";
    return false;
  }
  TMp4Box box;
  if (FindChildBox(source, moov.Content, moov.End, FourCC("mvex"), box)) {
    error = "Файл фрагментирован: кадры описаны во фрагментах, а не в заголовке.";
    return false;
  }
  // Stays 0 when there is no "mvhd". That matters only for a track with edits, since PlanEdit
  // refuses a non-empty list when this is 0.
  uint32_t movie_timescale = 0;
  if (FindChildBox(source, moov.Content, moov.End, FourCC("mvhd"), box))
    movie_timescale = ReadTimescale(source, box);
  bool saw_video = false;
  std::vector<TMp4Box> children;
  // A box of moov that does not fit ends the walk there; the tracks before it still count.
  ReadChildBoxes(source, moov.Content, moov.End, children);
  for (const TMp4Box& child : children) {
    if (child.Type != FourCC("trak")) continue;
    TVideoTrack track;
    TTrackScan scan = ScanTrack(source, child, track, saw_video);
    if (scan == TTrackScan::Skip) continue;
    if (scan == TTrackScan::Broken) {
      error = "Заголовок дорожки повреждён.";
      return false;
    }
    // A failure here is final: later video tracks are not tried.
    bool ok = IndexFromTrack(source, track, movie_timescale, index, error);
    if (!ok) index = TKeyframeIndex();
    return ok;
  }
  error = saw_video ? "В видеодорожке нет таблицы длительностей кадров."
                    : "В файле не нашлось видеодорожки.";
  return false;
}

bool ParseMp4Header(const std::string& file, TKeyframeIndex& index, std::string& error) {
  // Reset here as well, because OpenFile can fail before ParseMp4HeaderFrom gets to do it.
  index = TKeyframeIndex();
  TFileByteSource source;
  return source.OpenFile(file, error) && ParseMp4HeaderFrom(source, index, error);
}
