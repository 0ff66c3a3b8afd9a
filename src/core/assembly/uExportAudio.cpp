// TExportThread: the sound. The whole track is built as raw 16-bit PCM at the master rate,
// every sound segment exactly its budget of sample frames (decoded, mixed from layers, or
// silence), so sound and picture stay in step however many cuts there are; then compressed.
// All it needs from the picture is known before the first piece is cut (where copied pieces
// were pulled to a keyframe, see uExportPull), so it runs on a thread of its own while the
// pieces are cut and joined (the compression alone took 1.8 s of an 80 s edit that was cut in
// 2.8 s); the export thread waits for it before the stitch. It writes only its own result
// fields.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include "assembly/uExport.h"
#include "assembly/uExportArgs.h"
#include "assembly/uExportSound.h"
#include "base/uAppTypes.h"
#include "platform/uPaths.h"
#include "tools/uFfmpegCmd.h"

namespace {

constexpr size_t kBlockBytes = 64 * 1024;
// Plain segments decoded by one ffmpeg run: enough to save the start-up of a process per
// segment, few enough to stay far below the open-file limit.
constexpr size_t kBatchPieces = 64;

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

bool TExportThread::BuildSound() {
  if (sound_.empty()) return false;
  rate_ = master_.sample_rate < 1 ? 48000 : master_.sample_rate;
  channels_ = master_.channels < 1 ? 2 : master_.channels;
  SetStatus("Собираю звук");
  const std::string raw = temp_folder_ + "audio.raw";
  FILE* out = std::fopen(raw.c_str(), "wb");
  if (!out) return SoundFail("Не удалось создать файл звука " + raw + ": " + SystemMessage());
  const std::vector<int64_t> budgets = SoundFrameBudgets(sound_, rate_);
  const double weight = static_cast<double>(video_.size()) / sound_.size();
  bool ok = true;
  for (size_t k = 0; ok && k < sound_.size();) {
    if (SoundStopRequested()) {
      ok = SoundCancelled();
      break;
    }
    size_t next = k + 1;
    if (!sound_[k].Layers.empty()) {
      ok = AppendMixedSound(out, sound_[k], budgets[k]);
    } else {
      while (next < sound_.size() && next - k < kBatchPieces && sound_[next].Layers.empty())
        ++next;
      ok = AppendPlainRun(out, k, next, budgets);
    }
    sound_steps_ = sound_steps_ + weight * static_cast<double>(next - k);
    SetProgress(steps_done_);
    k = next;
  }
  if (std::fclose(out) != 0 && ok) ok = SoundFail("Не удалось записать звук: " + SystemMessage());
  ok = ok && CompressSound();
  sound_done_ = true;
  return ok;
}

bool TExportThread::AppendPlainRun(FILE* out, size_t first, size_t last,
                                   const std::vector<int64_t>& budgets) {
  std::vector<TSoundPiece> pieces;
  bool any_file = false;
  for (size_t k = first; k < last; ++k) {
    const TFlatSegment& segment = sound_[k];
    TSoundPiece piece;
    piece.Frames = budgets[k];
    // A gap is silence by definition; its black insert holds nothing worth decoding.
    if (segment.Kind != fsGap && !segment.File.empty()) {
      piece.Source = TSoundPiece::File;
      piece.Path = segment.File;
      piece.Start = segment.SourceIn;
      piece.Duration = segment.Duration;
      piece.Volume = segment.Volume;
      any_file = true;
    }
    pieces.push_back(piece);
  }
  int64_t bytes = 0;
  for (const TSoundPiece& piece : pieces) bytes += piece.Frames * channels_ * 2;
  if (!any_file) return WriteZeros(out, bytes);

  const std::string part = temp_folder_ + "audio_part.raw";
  TProcResult result = RunSound(SoundBatchArgs(pieces, part, rate_, channels_));
  if (result.Cancelled) return SoundCancelled();
  if (result.Started && result.ExitCode == 0 && FileSizeOf(part) == bytes) {
    int64_t copied = 0;
    const bool ok = AppendFile(out, part, bytes, copied);
    DeleteFileIfExists(part);
    return ok && (copied == bytes || SoundFail("Не удалось записать звук: файл звука укорочен."));
  }
  DeleteFileIfExists(part);
  // One of the files has no usable sound (or ffmpeg refused the batch): decode one segment
  // at a time, so that only the failing one is replaced by silence.
  for (size_t k = first; k < last; ++k)
    if (!AppendPlainSound(out, sound_[k], budgets[k])) return false;
  return true;
}

bool TExportThread::AppendPlainSound(FILE* out, const TFlatSegment& segment, int64_t frames) {
  const int64_t budget = frames * channels_ * 2;
  int64_t copied = 0;
  if (segment.Kind != fsGap && !segment.File.empty()) {
    const std::string part = temp_folder_ + "audio_part.raw";
    TProcResult result = RunSound(AudioToPcmArgs(segment.File, part, segment.SourceIn,
                                                 segment.Duration, rate_, channels_,
                                                 segment.Volume));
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

bool TExportThread::AppendMixedSound(FILE* out, const TFlatSegment& segment, int64_t frames) {
  const size_t n = segment.Layers.size();
  max_mix_layers_ = std::max(max_mix_layers_, static_cast<int>(n));
  std::vector<TReadFile> inputs(n);
  std::vector<std::string> paths(n);
  bool ok = true;
  for (size_t j = 0; ok && j < n; ++j) {
    const TSegmentLayer& layer = segment.Layers[j];
    paths[j] = temp_folder_ + InvariantFormat("mix_%d.raw", static_cast<int>(j));
    DeleteFileIfExists(paths[j]);
    if (layer.File.empty()) continue;
    TProcResult result = RunSound(AudioToPcmArgs(layer.File, paths[j], layer.SourceIn,
                                                 segment.Duration, rate_, channels_, 1));
    if (result.Cancelled) ok = SoundCancelled();
    else if (result.Started && result.ExitCode == 0) inputs[j].reset(std::fopen(paths[j].c_str(), "rb"));
  }
  const int64_t block_frames = static_cast<int64_t>(kBlockBytes) / (channels_ * 2);
  std::vector<std::vector<int16_t>> blocks(n);
  std::vector<int16_t> mixed;
  for (int64_t first = 0; ok && first < frames; first += block_frames) {
    const int64_t count = std::min(block_frames, frames - first);
    for (size_t j = 0; j < n; ++j) {
      blocks[j].assign(static_cast<size_t>(count * channels_), 0);
      const size_t got = inputs[j] ? std::fread(blocks[j].data(), sizeof(int16_t),
                                                blocks[j].size(), inputs[j].get())
                                   : 0;
      blocks[j].resize(got - got % static_cast<size_t>(channels_));
    }
    MixLayerBlock(blocks, segment.Layers, first, count, frames, channels_, mixed);
    if (std::fwrite(mixed.data(), sizeof(int16_t), mixed.size(), out) != mixed.size())
      ok = SoundFail("Не удалось записать звук: " + SystemMessage());
  }
  for (size_t j = 0; j < n; ++j) {
    inputs[j].reset();
    DeleteFileIfExists(paths[j]);
  }
  return ok;
}

bool TExportThread::CompressSound() {
  SetStatus("Сжимаю звук");
  const std::string m4a = temp_folder_ + "audio.m4a";
  const std::string codec = master_.has_audio ? master_.audio_codec : "";
  TArgs args = PcmEncodeArgs(temp_folder_ + "audio.raw", m4a, rate_, channels_, codec);
  const TProcResult result = RunSound(args);
  if (result.Cancelled) return SoundCancelled();
  if (!result.Started || result.ExitCode != 0 || !FileExists(m4a))
    return SoundFail("Не удалось сжать звук.");
  return true;
}

bool TExportThread::SoundFail(const std::string& error) {
  if (sound_error_.empty()) sound_error_ = error;
  return false;
}

bool TExportThread::SoundCancelled() {
  sound_cancelled_ = true;
  return false;
}

bool TExportThread::SoundStopRequested() const { return CancelRequested() || stop_sound_; }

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
  return sound_ok_;
}

void TExportThread::StopSound() {
  stop_sound_ = true;
  if (sound_thread_.joinable()) sound_thread_.join();
}
