// TExportThread: the sound copied from the sources. Where every sound segment is a plain piece
// (no layers) and the track is AAC, the sources' own AAC frames that sit wholly inside their
// pieces are copied untouched; only short bridges around the joints (and gaps, pieces at
// another volume, files the header reader cannot list) are decoded and encoded, by ffmpeg
// children fed through pipes (uExportBridgePipes.cpp) or, where a bridge reads a source file
// itself, a few at a time in one ffmpeg run per core (a bridge whose inputs did not change
// since an earlier assembly is taken from the project's cache instead), and spliced between
// the copies. The untouched sound stays the source's, and the cost no longer grows with the
// length of the edit.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <thread>

#include "assembly/uBridgeCache.h"
#include "assembly/uExport.h"
#include "assembly/uExportSplice.h"
#include "assembly/uSoundCopy.h"
#include "base/uAppTypes.h"
#include "media/uMp4Packets.h"
#include "media/uMp4StreamFacts.h"
#include "platform/uPaths.h"
#include "tools/uFfmpegCmd.h"

namespace {

// Inputs one bridge run opens at most (each piece of a file is one input).
constexpr size_t kMaxRunInputs = 64;

TSourceAacFrames ReadSourceSound(const std::string& file, int rate, int channels) {
  TSourceAacFrames sound;
  TMp4Listing listing;
  std::string error;
  if (!ListMp4PacketsOfFile(file, listing, error) || !Mp4StartTime(listing, sound.Start))
    return sound;
  const TMp4Track* track = listing.First(FourCC("soun"));
  if (!track || track->Timescale != static_cast<uint32_t>(rate) ||
      !IsPlainAacLc(track->CodecConfig, rate, channels))
    return sound;
  sound.Config = track->CodecConfig;
  // Every whole frame shown, in unbroken runs; a hidden frame right before a run (the priming)
  // is kept as its lead, so that a decode of the run's first frame needs no other input.
  const TMp4Packet* hidden = nullptr;
  for (const TMp4Packet& packet : track->Packets) {
    const bool whole = packet.Duration == kAacFrameSamples && packet.Pts == packet.Dts;
    if (packet.Discard || !whole) {
      hidden = packet.Discard && whole ? &packet : nullptr;
      continue;
    }
    TAacRun* run = sound.Runs.empty() ? nullptr : &sound.Runs.back();
    if (!run || packet.Pts != run->Pts + run->Count * kAacFrameSamples) {
      const bool lead = hidden && hidden->Pts + kAacFrameSamples == packet.Pts;
      if (lead) sound.Frames.emplace_back(hidden->Pos, hidden->Size);
      run = &sound.Runs.emplace_back(TAacRun{sound.Frames.size(), 0, packet.Pts, lead ? 1 : 0});
    }
    hidden = nullptr;
    ++run->Count;
    sound.Frames.emplace_back(packet.Pos, packet.Size);
  }
  sound.Usable = !sound.Frames.empty();
  return sound;
}

// Frames [first, end) of a source as the bytes of an ADTS file of their own.
bool SnippetBytes(const std::string& file, const TSourceAacFrames& source, size_t first, size_t end,
                  std::string& bytes) {
  TAdtsKeep keep;
  keep.Path = file;
  keep.RawFrames.assign(source.Frames.begin() + static_cast<std::ptrdiff_t>(first),
                        source.Frames.begin() + static_cast<std::ptrdiff_t>(end));
  keep.Config = source.Config;
  std::string error;
  return RawAacFramesToAdts(keep, bytes, error);
}

// An encode's length with its pre-roll and post-roll, in samples.
int64_t EncodedLength(const TSoundBridge& bridge) {
  return bridge.Pre + bridge.To - bridge.From + bridge.Post;
}

}  // namespace

TExportThread::TCopyOutcome TExportThread::CopySound(const TSoundCodecChoice& choice,
                                                     const std::vector<int64_t>& budgets) {
  if (choice.Codec != "aac" || !copy_sound_) return TCopyOutcome::NotTried;
  for (const TFlatSegment& segment : sound_)
    if (!segment.Layers.empty()) return TCopyOutcome::NotTried;
  std::map<std::string, TSourceAacFrames> files;
  std::vector<TSoundUnit> units;
  std::vector<const TSourceAacFrames*> unit_sources;
  for (size_t k = 0; k < sound_.size(); ++k) {
    const TFlatSegment& segment = sound_[k];
    TSoundUnit whole;
    whole.Segment = k;
    whole.Budget = budgets[k];
    const TSourceAacFrames* source = nullptr;
    if (segment.Kind == fsClip && !segment.File.empty() && std::fabs(segment.Volume - 1) <= 0.001) {
      auto found = files.find(segment.File);
      if (found == files.end())
        found = files.emplace(segment.File, ReadSourceSound(segment.File, rate_, channels_)).first;
      if (found->second.Usable) source = &found->second;
    }
    const std::vector<TSoundUnit> split =
        source ? SplitAtRuns(k, std::llround((source->Start + segment.SourceIn) * rate_),
                             budgets[k], *source)
               : std::vector<TSoundUnit>{whole};
    units.insert(units.end(), split.begin(), split.end());
    unit_sources.resize(units.size(), source);
  }
  std::vector<int64_t> unit_budgets;
  std::vector<TCopyableSound> copyable;
  for (const TSoundUnit& unit : units) {
    unit_budgets.push_back(unit.Budget);
    copyable.push_back(unit.Copy);
  }
  // A long bridge (a long piece that cannot be copied) is spread over the cores.
  const TSoundCopyPlan plan = PlanSoundCopy(unit_budgets, copyable, SoundWorkers(sound_stretches_),
                                            static_cast<int64_t>(kMinStretchSeconds * rate_));
  // Mostly encoded, the sound is better built in even stretches, one per core.
  if (plan.Copies.empty() || 2 * plan.CopiedFrames * kAacFrameSamples < total_sound_frames_)
    return TCopyOutcome::NotTried;
  if (SoundStopRequested()) return SoundCancelled(), TCopyOutcome::Cancelled;

  if (!EncodeBridges(choice, budgets, plan, {units, unit_sources})) {
    RemoveBridgeFiles(plan.Bridges.size());
    if (sound_cancelled_ || CancelRequested()) return TCopyOutcome::Cancelled;
    return TCopyOutcome::Failed;
  }
  std::vector<TAdtsKeep> keeps;
  size_t copies = 0;
  for (size_t b = 0; b < plan.Bridges.size(); ++b) {
    const TSoundBridge& bridge = plan.Bridges[b];
    keeps.push_back({SoundTemp("bridge_%d.aac", b), bridge.KeepFirst, bridge.KeepEnd, {}});
    if (!bridge.BeforeCopy || copies >= plan.Copies.size()) continue;
    const TSoundCopyRun& run = plan.Copies[copies++];
    const TSoundUnit& unit = units[run.Segment];
    TAdtsKeep copy;
    copy.Path = sound_[unit.Segment].File;
    const auto first = unit_sources[run.Segment]->Frames.begin() +
                       static_cast<std::ptrdiff_t>(unit.Run.First) +
                       static_cast<std::ptrdiff_t>(run.SourceFrame);
    copy.RawFrames.assign(first, first + static_cast<std::ptrdiff_t>(run.Count));
    copy.Config = unit_sources[run.Segment]->Config;
    keeps.push_back(std::move(copy));
  }
  const bool spliced = FinishSplicedSound(keeps);
  RemoveBridgeFiles(plan.Bridges.size());
  if (!spliced) return sound_cancelled_ ? TCopyOutcome::Cancelled : TCopyOutcome::Failed;
  int64_t largest_shift = 0;
  for (int64_t shift : plan.Shifts)
    largest_shift = std::max<int64_t>(largest_shift, shift < 0 ? -shift : shift);
  const std::string copied =
      SecondsToText(static_cast<double>(plan.CopiedFrames * kAacFrameSamples) / rate_);
  const std::string total = SecondsToText(static_cast<double>(total_sound_frames_) / rate_);
  sound_route_ =
      "скопирован из источников (" + copied + " с из " + total + " с), пересжаты только стыки";
  Log(InvariantFormat(
      "Звук скопирован из источников без пересжатия: %s из %s с; пересжаты только стыки (%d), "
      "звук кусков сдвинут к кадрам AAC источника не более чем на %s с.",
      copied.c_str(), total.c_str(), static_cast<int>(plan.Bridges.size()),
      SecondsToText(static_cast<double>(largest_shift) / rate_).c_str()));
  return TCopyOutcome::Done;
}

TBridgeJob TExportThread::PlanBridge(const std::vector<int64_t>& budgets,
                                     const TSoundCopyPlan& plan, size_t b,
                                     const TBridgeSources& sources) {
  const TSoundBridge& bridge = plan.Bridges[b];
  const int64_t lo = bridge.From - bridge.Pre;
  const int64_t hi = bridge.To + bridge.Post;
  TBridgeJob job;
  job.Encode.Out = SoundTemp("bridge_%d.aac", b);
  std::vector<TSoundPiece>& pieces = job.Encode.Pieces;
  int snippets = 0;
  for (const TSoundSpan& span : plan.Spans) {
    const int64_t from = std::max(lo, span.From);
    const int64_t to = std::min(hi, span.To);
    if (to <= from) continue;
    TSoundPiece piece;
    piece.Frames = to - from;
    job.Snippets.emplace_back();
    job.Fallbacks.emplace_back();
    if (span.Segment < 0) {
      pieces.push_back(piece);
      continue;
    }
    const TSoundUnit& unit = sources.Units[static_cast<size_t>(span.Segment)];
    const int64_t into_unit = span.Skip + from - span.From;
    const TStretchPart part = {unit.Segment, unit.Skip + into_unit, to - from,
                               budgets[unit.Segment]};
    const TFlatSegment& segment = sound_[part.Segment];
    // A gap or a still is silence by definition; their inserts hold nothing worth decoding.
    if (segment.Kind != fsClip || segment.File.empty()) {
      pieces.push_back(piece);
      continue;
    }
    const TSoundPiece decoded =
        PieceOfPart(segment.File, segment.SourceIn, segment.Duration, segment.Volume, part);
    // From a run of listed frames, the frames this part needs (two before it, for the
    // decoder's overlap; at a track's start, its priming) go into a small ADTS file: opening
    // the source itself would cost a probe of its picture for every part. Past the run's end
    // (the gap before the next run) the piece is padded with silence.
    if (unit.Copy.Copyable) {
      const TAacRun& run = unit.Run;
      const int64_t at = unit.Copy.SourceSample + into_unit;
      const int64_t frame = (at - run.Pts) / kAacFrameSamples;
      const int64_t first = std::max(frame - 2, -run.Lead);
      const int64_t end = std::min(
          run.Count, (at + part.Frames - run.Pts + kAacFrameSamples - 1) / kAacFrameSamples + 1);
      const int64_t from_frame = static_cast<int64_t>(run.First) + first;
      const bool decodable = frame - first >= 2 || (run.Lead > 0 && first == -run.Lead);
      if (frame >= 0 && decodable && end > first &&
          SnippetBytes(segment.File, *sources.Sources[static_cast<size_t>(span.Segment)],
                       static_cast<size_t>(from_frame), run.First + static_cast<size_t>(end),
                       job.Snippets.back())) {
        piece.Source = TSoundPiece::Adts;
        piece.Path = SoundTemp("bridge_%d", b) + InvariantFormat("_%d.aac", snippets++);
        piece.Volume = segment.Volume;
        piece.Skip = at - (run.Pts + first * kAacFrameSamples);
        pieces.push_back(piece);
        job.Fallbacks.back() = decoded;
        continue;
      }
      job.Snippets.back().clear();
    }
    pieces.push_back(decoded);
  }
  return job;
}

bool TExportThread::EncodeBridges(const TSoundCodecChoice& choice,
                                  const std::vector<int64_t>& budgets, const TSoundCopyPlan& plan,
                                  const TBridgeSources& sources) {
  SetStatus("Сжимаю звук");
  const TBridgeFormat format = {rate_, channels_, choice.Encoder, choice.Kbps,
                                FileIdentity(FfmpegPath())};
  std::vector<TBridgeJob> jobs;
  for (size_t b = 0; b < plan.Bridges.size(); ++b) {
    jobs.push_back(PlanBridge(budgets, plan, b, sources));
    if (!bridge_cache_.empty()) jobs.back().Key = BridgeCacheKey(jobs.back(), format);
  }
  WantPipesWarm(choice);
  const size_t cached = TakeCachedBridges(jobs);
  // The bridges left to encode in runs of about equal length, one run per core, in order.
  std::vector<size_t> missing;
  int64_t total_length = 0;
  for (size_t b = 0; b < jobs.size(); ++b) {
    if (jobs[b].FromCache) continue;
    missing.push_back(b);
    total_length += EncodedLength(plan.Bridges[b]);
  }
  const size_t runs =
      std::min<size_t>(missing.size(), static_cast<size_t>(SoundWorkers(sound_stretches_)));
  std::vector<std::vector<size_t>> groups(runs);
  int64_t done = 0;
  for (size_t b : missing) {
    const size_t group =
        std::min(runs - 1, static_cast<size_t>(done * static_cast<int64_t>(runs) /
                                               std::max<int64_t>(total_length, 1)));
    groups[group].push_back(b);
    done += EncodedLength(plan.Bridges[b]);
  }
  std::vector<std::vector<size_t>> busy;
  for (std::vector<size_t>& group : groups)
    if (!group.empty()) busy.push_back(std::move(group));
  // A bridge that reads a source file itself (one the header reader could not list) is
  // encoded by a run of its own files.
  const bool encoded =
      busy.empty() || (BridgesFitPipes(plan, jobs, busy)
                           ? PipeBridges(choice, plan, jobs, busy)
                           : RunParallel(busy.size(), [&](size_t g) {
                               return EncodeBridgeGroup(choice, format, jobs, busy[g]);
                             }));
  if (!encoded) return false;
  if (cached > 0)
    Log(InvariantFormat("Стыки звука взяты из кэша проекта: %d из %d.", static_cast<int>(cached),
                        static_cast<int>(jobs.size())));
  StoreNewBridges(jobs);
  return true;
}

bool TExportThread::EncodeBridgeGroup(const TSoundCodecChoice& choice, const TBridgeFormat& format,
                                      std::vector<TBridgeJob>& jobs,
                                      const std::vector<size_t>& group) {
  std::vector<TBridgeEncode> batch;
  size_t inputs = 0;
  auto flush = [&]() {
    if (batch.empty()) return true;
    const TProcResult result =
        RunSound(BridgeEncodeArgs(batch, rate_, channels_, choice.Encoder, choice.Kbps));
    // The source frames written out for the parts serve this run only.
    if (!keep_temp_)
      for (const TBridgeEncode& encode : batch)
        for (const TSoundPiece& piece : encode.Pieces)
          if (piece.Source == TSoundPiece::Adts) DeleteFileIfExists(piece.Path);
    if (result.Cancelled) return SoundCancelled();
    for (const TBridgeEncode& encode : batch)
      if (!result.Started || result.ExitCode != 0 || !FileExists(encode.Out))
        return SoundFail("Не удалось сжать стыки звука.");
    batch.clear();
    inputs = 0;
    return true;
  };
  for (size_t b : group) {
    TBridgeJob& job = jobs[b];
    if (!WriteBridgeSnippets(job) && !job.Key.empty()) job.Key = BridgeCacheKey(job, format);
    const size_t own = static_cast<size_t>(
        std::count_if(job.Encode.Pieces.begin(), job.Encode.Pieces.end(),
                      [](const TSoundPiece& piece) { return piece.Source == TSoundPiece::File; }));
    if (inputs + own > kMaxRunInputs && !flush()) return false;
    inputs += own;
    batch.push_back(job.Encode);
  }
  return flush();
}

void TExportThread::RemoveBridgeFiles(size_t bridges) {
  if (keep_temp_) return;
  for (size_t b = 0; b < bridges; ++b) DeleteFileIfExists(SoundTemp("bridge_%d.aac", b));
}
