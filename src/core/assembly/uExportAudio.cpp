// TExportThread: the sound. The whole track is built as raw 16-bit PCM at the master rate,
// every sound segment exactly its budget of sample frames (decoded, mixed from layers, or
// silence), so sound and picture stay in step however many cuts there are; then compressed.
// All it needs from the picture is known before the first piece is cut (where copied pieces
// were pulled to a keyframe, see uExportPull), so it runs on a thread of its own while the
// pieces are cut and joined; the export thread waits for it before the stitch. A long AAC
// track is built and encoded in several stretches at once, each on a thread of its own, and
// the encoded frames spliced (uExportSplice): the encode was the critical path of the whole
// assembly. The sound threads write only their own result fields.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>

#include "assembly/uExport.h"
#include "assembly/uExportArgs.h"
#include "assembly/uExportSound.h"
#include "assembly/uExportSplice.h"
#include "base/uAppTypes.h"
#include "platform/uPaths.h"
#include "tools/uFfmpegCmd.h"

namespace {

constexpr size_t kBlockBytes = 64 * 1024;
// Plain segments decoded by one ffmpeg run: enough to save the start-up of a process per
// segment, few enough to stay far below the open-file limit.
constexpr size_t kBatchPieces = 64;
// A decode that starts inside a segment starts this much earlier and drops it.
constexpr double kGuardSeconds = 1.0;

std::string SystemMessage() { return std::strerror(errno); }

}  // namespace

bool TExportThread::WriteZeros(FILE* out, int64_t bytes) {
  static const std::vector<char> zeros(kBlockBytes, 0);
  while (bytes > 0) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(bytes, kBlockBytes));
    if (std::fwrite(zeros.data(), 1, n, out) != n)
      return SoundFail("Не удалось записать звук: " + SystemMessage());
    bytes -= static_cast<int64_t>(n);
  }
  return true;
}

bool TExportThread::AppendFile(FILE* out, const std::string& path, int64_t max_bytes,
                               int64_t& copied) {
  copied = 0;
  TReadFile in(std::fopen(path.c_str(), "rb"));
  if (!in) return true;
  std::vector<char> block(kBlockBytes);
  bool ok = true;
  while (copied < max_bytes) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(max_bytes - copied, kBlockBytes));
    const size_t got = std::fread(block.data(), 1, want, in.get());
    if (got == 0) break;
    if (std::fwrite(block.data(), 1, got, out) != got) {
      ok = SoundFail("Не удалось записать звук: " + SystemMessage());
      break;
    }
    copied += static_cast<int64_t>(got);
  }
  return ok;
}

std::string TExportThread::SoundTemp(const char* pattern, size_t k) const {
  return temp_folder_ + InvariantFormat(pattern, static_cast<int>(k));
}

std::string TExportThread::StretchRawPath(size_t k) const {
  return sound_bounds_.size() <= 2 ? temp_folder_ + "audio.raw" : SoundTemp("audio_%d.raw", k);
}

bool TExportThread::BuildSound() {
  if (sound_.empty()) return false;
  const auto started = std::chrono::steady_clock::now();
  rate_ = SoundRateOf(master_);
  channels_ = SoundChannelsOf(master_);
  SetStatus("Собираю звук");
  const std::vector<int64_t> budgets = SoundFrameBudgets(sound_, rate_);
  int64_t total = 0;
  for (int64_t budget : budgets) total += budget;
  for (const TFlatSegment& segment : sound_)
    max_mix_layers_ = std::max(max_mix_layers_, static_cast<int>(segment.Layers.size()));
  const TSoundCodecChoice choice = ProjectSoundChoice(master_, output_, channels_);
  if (!choice.Warning.empty()) Log(choice.Warning);
  // Only AAC frames are spliced; other codecs are encoded in one run (PCM and FLAC cost
  // little, and Opus, Vorbis and MP3 frames depend on their neighbours in other ways).
  total_sound_frames_ = std::max<int64_t>(total, 1);
  const TCopyOutcome copied = CopySound(choice, budgets);
  if (copied == TCopyOutcome::Done || copied == TCopyOutcome::Cancelled) {
    sound_seconds_ =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    sound_done_ = true;
    return copied == TCopyOutcome::Done;
  }
  if (copied == TCopyOutcome::Failed) {
    std::string why;
    {
      std::lock_guard<std::mutex> lock(sound_error_lock_);
      why.swap(sound_error_);
    }
    sound_abort_ = false;
    Log("ВНИМАНИЕ: звук не удалось скопировать из источников (" + why +
        "), он будет пересжат целиком.");
  }
  const int count = choice.Codec == "aac" ? SoundStretchCount(total, rate_, sound_stretches_) : 1;
  sound_bounds_ = SoundStretchBounds(total, count);
  bool ok = RunStretches([this, &budgets](size_t k) { return BuildStretchRaw(k, budgets); });
  if (ok) ok = count == 1 ? CompressSound(choice) : EncodeStretches(choice);
  sound_route_ = "пересжат целиком";
  if (ok && count == 1) AddSoundProgress(total);
  sound_seconds_ =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  sound_done_ = true;
  return ok;
}

bool TExportThread::RunStretches(const std::function<bool(size_t)>& work) {
  return RunParallel(sound_bounds_.size() - 1, work);
}

bool TExportThread::RunParallel(size_t count, const std::function<bool(size_t)>& work) {
  if (count == 1) return work(0);
  std::vector<char> results(count, 0);
  std::vector<std::thread> threads;
  auto run = [this, &work, &results](size_t k) {
    bool ok = false;
    try {
      ok = work(k);
    } catch (const std::exception& e) {
      ok = SoundFail(std::string("Внутренняя ошибка: ") + e.what());
    }
    // One failed stretch stops the others: the run fails anyway.
    if (!ok && !sound_cancelled_) sound_abort_ = true;
    results[k] = ok;
  };
  for (size_t k = 0; k < count; ++k) {
    try {
      threads.emplace_back(run, k);
    } catch (const std::system_error&) {
      run(k);  // no thread to be had: this stretch runs here
    }
  }
  for (std::thread& thread : threads) thread.join();
  return std::all_of(results.begin(), results.end(), [](char ok) { return ok != 0; });
}

void TExportThread::AddSoundProgress(int64_t frames) {
  sound_steps_.fetch_add(0.5 * static_cast<double>(video_.size()) * static_cast<double>(frames) /
                         static_cast<double>(total_sound_frames_));
  SetProgress(steps_done_);
}

bool TExportThread::BuildStretchRaw(size_t k, const std::vector<int64_t>& budgets) {
  const std::string raw = StretchRawPath(k);
  FILE* out = std::fopen(raw.c_str(), "wb");
  if (!out) return SoundFail("Не удалось создать файл звука " + raw + ": " + SystemMessage());
  const std::vector<TStretchPart> parts =
      StretchParts(budgets, sound_bounds_[k], sound_bounds_[k + 1]);
  bool ok = true;
  for (size_t i = 0; ok && i < parts.size();) {
    if (SoundStopRequested()) {
      ok = SoundCancelled();
      break;
    }
    size_t next = i + 1;
    if (!sound_[parts[i].Segment].Layers.empty()) {
      ok = AppendMixedSound(out, parts[i], k);
    } else {
      while (next < parts.size() && next - i < kBatchPieces &&
             sound_[parts[next].Segment].Layers.empty())
        ++next;
      ok = AppendPlainRun(out, parts, i, next, k);
    }
    int64_t frames = 0;
    for (size_t j = i; j < next; ++j) frames += parts[j].Frames;
    AddSoundProgress(frames);
    i = next;
  }
  if (std::fclose(out) != 0 && ok) ok = SoundFail("Не удалось записать звук: " + SystemMessage());
  return ok;
}

TSoundPiece TExportThread::PieceOfPart(const std::string& file, double source_in, double duration,
                                       double volume, const TStretchPart& part) const {
  TSoundPiece piece = FileSoundPiece(file, source_in, duration, volume, part.Frames);
  if (part.Skip == 0 && part.Frames == part.Budget) return piece;
  // A part of a segment: the decode starts up to a second early and drops that, so that the
  // decoder and the resampler have settled where the part begins; a part that stops before
  // the segment's end stops decoding soon after it.
  const int64_t guard = std::min<int64_t>(part.Skip, static_cast<int64_t>(kGuardSeconds * rate_));
  piece.Start = source_in + static_cast<double>(part.Skip - guard) / rate_;
  const double end = part.Skip + part.Frames >= part.Budget
                         ? source_in + duration
                         : source_in + static_cast<double>(part.Skip + part.Frames) / rate_ + 0.05;
  piece.Duration = end - piece.Start;
  piece.Skip = guard;
  return piece;
}

bool TExportThread::AppendPlainRun(FILE* out, const std::vector<TStretchPart>& parts, size_t first,
                                   size_t last, size_t k) {
  std::vector<TSoundPiece> pieces;
  bool any_file = false;
  int64_t bytes = 0;
  for (size_t i = first; i < last; ++i) {
    const TFlatSegment& segment = sound_[parts[i].Segment];
    TSoundPiece piece;
    piece.Frames = parts[i].Frames;
    // A gap is silence by definition; its black insert holds nothing worth decoding.
    if (segment.Kind != fsGap && !segment.File.empty()) {
      piece =
          PieceOfPart(segment.File, segment.SourceIn, segment.Duration, segment.Volume, parts[i]);
      any_file = true;
    }
    bytes += piece.Frames * channels_ * 2;
    pieces.push_back(piece);
  }
  if (!any_file) return WriteZeros(out, bytes);

  const std::string part = SoundTemp("audio_part_%d.raw", k);
  TProcResult result = RunSound(SoundBatchArgs(pieces, part, rate_, channels_));
  if (result.Cancelled) {
    DeleteFileIfExists(part);
    return SoundCancelled();
  }
  if (result.Started && result.ExitCode == 0 && FileSizeOf(part) == bytes) {
    int64_t copied = 0;
    const bool ok = AppendFile(out, part, bytes, copied);
    DeleteFileIfExists(part);
    return ok && (copied == bytes || SoundFail("Не удалось записать звук: файл звука укорочен."));
  }
  DeleteFileIfExists(part);
  // One of the files has no usable sound (or ffmpeg refused the batch): decode one segment
  // at a time, so that only the failing one is replaced by silence.
  for (const TSoundPiece& piece : pieces)
    if (!AppendPlainSound(out, piece, k)) return false;
  return true;
}

bool TExportThread::AppendPlainSound(FILE* out, const TSoundPiece& piece, size_t k) {
  const int64_t budget = piece.Frames * channels_ * 2;
  int64_t copied = 0;
  if (piece.Source == TSoundPiece::File) {
    const std::string part = SoundTemp("audio_part_%d.raw", k);
    TProcResult result = RunSound(SoundBatchArgs({piece}, part, rate_, channels_));
    if (result.Cancelled) {
      DeleteFileIfExists(part);
      return SoundCancelled();
    }
    bool ok = true;
    if (result.Started && result.ExitCode == 0) ok = AppendFile(out, part, budget, copied);
    DeleteFileIfExists(part);
    if (!ok) return false;
  }
  return WriteZeros(out, budget - copied);
}

bool TExportThread::AppendMixedSound(FILE* out, const TStretchPart& part, size_t k) {
  const TFlatSegment& segment = sound_[part.Segment];
  const size_t n = segment.Layers.size();
  const int64_t frames = part.Frames;
  std::vector<TReadFile> inputs(n);
  std::vector<std::string> paths(n);
  bool ok = true;
  for (size_t j = 0; ok && j < n; ++j) {
    const TSegmentLayer& layer = segment.Layers[j];
    paths[j] =
        temp_folder_ + InvariantFormat("mix_%d_%d.raw", static_cast<int>(k), static_cast<int>(j));
    DeleteFileIfExists(paths[j]);
    if (layer.File.empty()) continue;
    TProcResult result = RunSound(
        SoundBatchArgs({PieceOfPart(layer.File, layer.SourceIn, segment.Duration, 1, part)},
                       paths[j], rate_, channels_));
    if (result.Cancelled)
      ok = SoundCancelled();
    else if (result.Started && result.ExitCode == 0)
      inputs[j].reset(std::fopen(paths[j].c_str(), "rb"));
  }
  const int64_t block_frames = static_cast<int64_t>(kBlockBytes) / (channels_ * 2);
  std::vector<std::vector<int16_t>> blocks(n);
  std::vector<int16_t> mixed;
  for (int64_t first = 0; ok && first < frames; first += block_frames) {
    const int64_t count = std::min(block_frames, frames - first);
    for (size_t j = 0; j < n; ++j) {
      blocks[j].assign(static_cast<size_t>(count * channels_), 0);
      const size_t got = inputs[j] ? std::fread(blocks[j].data(), sizeof(int16_t), blocks[j].size(),
                                                inputs[j].get())
                                   : 0;
      blocks[j].resize(got - got % static_cast<size_t>(channels_));
    }
    MixLayerBlock(blocks, segment.Layers, part.Skip + first, count, part.Budget, channels_, mixed);
    if (std::fwrite(mixed.data(), sizeof(int16_t), mixed.size(), out) != mixed.size())
      ok = SoundFail("Не удалось записать звук: " + SystemMessage());
  }
  for (size_t j = 0; j < n; ++j) {
    inputs[j].reset();
    DeleteFileIfExists(paths[j]);
  }
  return ok;
}

bool TExportThread::CompressSound(const TSoundCodecChoice& choice) {
  SetStatus("Сжимаю звук");
  if (EncodeSound(choice)) return true;
  if (sound_cancelled_ || choice.Codec == "aac") return false;
  // The project's codec exists and fits, but its encoder refused these parameters (a sample
  // rate or channel count it does not take): AAC takes them all.
  Log("ВНИМАНИЕ: звук не удалось закодировать в " + choice.Codec + ", кодирую в AAC.");
  {
    std::lock_guard<std::mutex> lock(sound_error_lock_);
    sound_error_.clear();
  }
  return EncodeSound(ChooseSoundCodec("aac", output_, channels_, 0, StableSoundEncoder));
}

bool TExportThread::EncodeSound(const TSoundCodecChoice& choice) {
  sound_file_ = temp_folder_ + "audio" + choice.Extension;
  sound_codec_ = choice.Codec;
  TArgs args = PcmEncodeArgs(temp_folder_ + "audio.raw", sound_file_, rate_, channels_,
                             choice.Encoder, choice.Kbps);
  const TProcResult result = RunSound(args);
  if (result.Cancelled) return SoundCancelled();
  if (!result.Started || result.ExitCode != 0 || !FileExists(sound_file_)) {
    DeleteFileIfExists(sound_file_);
    return SoundFail("Не удалось сжать звук.");
  }
  return true;
}

bool TExportThread::CopyRawFrames(const std::string& from, int64_t first, int64_t frames,
                                  const std::string& to) {
  const int64_t frame_bytes = int64_t{channels_} * 2;
  FILE* out = std::fopen(to.c_str(), "wb");
  if (!out) return SoundFail("Не удалось создать файл звука " + to + ": " + SystemMessage());
  FILE* in = std::fopen(from.c_str(), "rb");
  bool ok = in && std::fseek(in, static_cast<long>(first * frame_bytes), SEEK_SET) == 0;
  int64_t copied = 0;
  std::vector<char> block(kBlockBytes);
  while (ok && copied < frames * frame_bytes) {
    const size_t want =
        static_cast<size_t>(std::min<int64_t>(frames * frame_bytes - copied, kBlockBytes));
    const size_t got = std::fread(block.data(), 1, want, in);
    ok = got == want && std::fwrite(block.data(), 1, got, out) == got;
    copied += static_cast<int64_t>(got);
  }
  if (in) std::fclose(in);
  if (std::fclose(out) != 0) ok = false;
  return ok || SoundFail("Не удалось записать звук: " + SystemMessage());
}

bool TExportThread::EncodeStretches(const TSoundCodecChoice& choice) {
  SetStatus("Сжимаю звук");
  const size_t count = sound_bounds_.size() - 1;
  // Each stretch's encode reads its pre-roll from the end of the stretch before it and its
  // post-roll from the start of the one after it: small copies, the stretches stay in place.
  for (size_t k = 0; k < count; ++k) {
    const int64_t pre = StretchPreRoll(sound_bounds_, k);
    const int64_t post = StretchPostRoll(sound_bounds_, k);
    const int64_t previous_length = k > 0 ? sound_bounds_[k] - sound_bounds_[k - 1] : 0;
    if (pre > 0 && !CopyRawFrames(StretchRawPath(k - 1), previous_length - pre, pre,
                                  SoundTemp("pre_%d.raw", k)))
      return false;
    if (post > 0 && !CopyRawFrames(StretchRawPath(k + 1), 0, post, SoundTemp("post_%d.raw", k)))
      return false;
  }
  const bool encoded = RunStretches([this, &choice](size_t k) {
    const std::vector<std::string> inputs = {
        StretchPreRoll(sound_bounds_, k) > 0 ? SoundTemp("pre_%d.raw", k) : "", StretchRawPath(k),
        StretchPostRoll(sound_bounds_, k) > 0 ? SoundTemp("post_%d.raw", k) : ""};
    const std::string encoded_path = SoundTemp("stretch_%d.aac", k);
    const TProcResult result = RunSound(
        StretchEncodeArgs(inputs, encoded_path, rate_, channels_, choice.Encoder, choice.Kbps));
    if (result.Cancelled) return SoundCancelled();
    if (!result.Started || result.ExitCode != 0 || !FileExists(encoded_path))
      return SoundFail("Не удалось сжать звук.");
    AddSoundProgress(sound_bounds_[k + 1] - sound_bounds_[k]);
    return true;
  });
  if (!encoded) return false;
  std::vector<TAdtsKeep> keeps;
  for (size_t k = 0; k < count; ++k)
    keeps.push_back(StretchKeep(sound_bounds_, k, SoundTemp("stretch_%d.aac", k)));
  if (!FinishSplicedSound(keeps)) return false;
  Log(InvariantFormat("Звук сжат параллельно, %d %s, стыки по целым кадрам AAC.",
                      static_cast<int>(count),
                      PluralRu(static_cast<int64_t>(count), "кусок", "куска", "кусков").c_str()));
  if (!keep_temp_) RemoveSoundFiles();
  return true;
}

bool TExportThread::FinishSplicedSound(const std::vector<TAdtsKeep>& keeps) {
  const std::string spliced = temp_folder_ + "audio.aac";
  std::string error;
  if (!SpliceAdts(keeps, spliced, error)) return SoundFail(error);
  sound_codec_ = "aac";  // only AAC frames are spliced
  if (single_run_.Allowed && IsMp4Family(output_)) {
    // The one run into an MP4 takes the spliced frames as they are, their encoder delay given
    // at its input: the same packets and times as through an .m4a, one process fewer.
    sound_file_ = spliced;
    sound_options_ = AdtsInputOptions(rate_);
  } else {
    sound_file_ = temp_folder_ + "audio.m4a";
    const TProcResult result = RunSound(AdtsToM4aArgs(spliced, sound_file_, rate_));
    DeleteFileIfExists(spliced);
    if (result.Cancelled) return SoundCancelled();
    if (!result.Started || result.ExitCode != 0 || !FileExists(sound_file_))
      return SoundFail("Не удалось сжать звук.");
  }
  return true;
}

void TExportThread::RemoveSoundFiles() {
  const size_t stretches = std::max<size_t>(sound_bounds_.size(), 2) - 1;
  for (size_t k = 0; k < stretches; ++k) {
    for (const char* pattern :
         {"audio_%d.raw", "audio_part_%d.raw", "pre_%d.raw", "post_%d.raw", "stretch_%d.aac"})
      DeleteFileIfExists(SoundTemp(pattern, k));
    for (int j = 0; j < max_mix_layers_; ++j)
      DeleteFileIfExists(temp_folder_ + InvariantFormat("mix_%d_%d.raw", static_cast<int>(k), j));
  }
  DeleteFileIfExists(temp_folder_ + "audio.raw");
}

bool TExportThread::SoundFail(const std::string& error) {
  std::lock_guard<std::mutex> lock(sound_error_lock_);
  if (sound_error_.empty()) sound_error_ = error;
  return false;
}

bool TExportThread::SoundCancelled() {
  // A stretch stopped because another one failed is not a cancel by the user.
  if (!sound_abort_) sound_cancelled_ = true;
  return false;
}

bool TExportThread::SoundStopRequested() const {
  return CancelRequested() || stop_sound_ || sound_abort_;
}

TProcResult TExportThread::RunSound(const TArgs& args) {
  return RunLogged(args, 0, 0, nullptr, [this] { return SoundStopRequested(); });
}

void TExportThread::StartSound() {
  if (sound_.empty()) return;
  sound_thread_ = std::thread([this] {
    try {
      sound_ok_ = BuildSound();
    } catch (const std::exception& e) {
      sound_ok_ = SoundFail(std::string("Внутренняя ошибка: ") + e.what());
    }
  });
}

bool TExportThread::WaitSound() {
  if (!sound_thread_.joinable()) return false;
  if (!sound_done_) SetStatus("Собираю звук");
  sound_thread_.join();
  if (sound_ok_) report_.SoundRoute = sound_route_;
  return sound_ok_;
}

void TExportThread::StopSound() {
  stop_sound_ = true;
  if (sound_thread_.joinable()) sound_thread_.join();
}
