// ComputePeaks (ffmpeg decodes the first audio stream to 8 kHz mono samples) and the worker
// that computes the missing peaks files.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>

#include "base/uAppTypes.h"
#include "media/uWaveform.h"
#include "platform/uPaths.h"
#include "tools/uFfmpegCmd.h"

namespace {

constexpr size_t kBlockSize = 131072;

// The sound as raw signed 16-bit little-endian mono samples at 8000 Hz.
TArgs PeaksRawArgs(const std::string& source, const std::string& raw) {
  return {"-hide_banner", "-nostdin", "-loglevel", "error", "-y",   "-i", source,  "-vn", "-map",
          "0:a:0",        "-ac",      "1",         "-ar",   "8000", "-f", "s16le", raw};
}

bool ReadRawPeaks(const std::string& raw, std::vector<uint8_t>& peaks) {
  TReadFile in(std::fopen(raw.c_str(), "rb"));
  if (!in) return false;
  std::vector<uint8_t> block(kBlockSize);
  TPeakAccumulator accumulator;
  size_t got = 0;
  while ((got = std::fread(block.data(), 1, block.size(), in.get())) > 0)
    accumulator.Feed(block.data(), got);
  if (std::ferror(in.get())) return false;
  peaks = accumulator.Finish();
  return true;
}

// Runs ffmpeg into raw and turns its output into the peaks file; raw is the caller's to
// delete.
[[nodiscard]] bool DecodeAndWrite(const std::string& source, const std::string& raw,
                                  const std::string& peaks_file, const TCancelQuery& cancel,
                                  std::string& error) {
  // An absolute path can never be taken for an option or a protocol by ffmpeg.
  TProcResult result =
      RunProcess(FfmpegPath(), PeaksRawArgs(ExpandFileName(source), raw), {}, {}, cancel);
  if (!result.Started) {
    error = "Не удалось запустить ffmpeg: " + result.ErrorText;
    return false;
  }
  if (result.Cancelled) return false;
  std::vector<uint8_t> peaks;
  if (result.ExitCode != 0 || !FileExists(raw) || !ReadRawPeaks(raw, peaks)) {
    error = "Звук не разобран (код " + std::to_string(result.ExitCode) + ").";
    return false;
  }
  // Written whole or not at all: a half-written peaks file must never look valid.
  return WriteFileAtomic(peaks_file, PeaksToBytes(kPeaksPerSecond, peaks), error);
}

}  // namespace

bool ComputePeaks(const std::string& source, const std::string& peaks_file,
                  const TCancelQuery& cancel, std::string& error) {
  error.clear();
  if (!ForceDirectories(ExtractFileDir(peaks_file))) {
    error = "Не удалось создать каталог для пиков.";
    return false;
  }
  // Named per run: two workers analysing one file must not share (and delete) one raw file.
  static std::atomic<unsigned> run_counter{0};
  std::string raw = peaks_file + "." + std::to_string(::getpid()) + "-" +
                    std::to_string(run_counter.fetch_add(1)) + ".raw";
  bool ok = DecodeAndWrite(source, raw, peaks_file, cancel, error);
  DeleteFileIfExists(raw);
  return ok;
}

TPeaksThread::TPeaksThread(const TPeaksRequests& requests) : requests_(requests) {}

TPeaksThread::~TPeaksThread() { StopAndWait(); }

void TPeaksThread::Execute() {
  LowerThisThreadPriority();
  TCancelQuery cancel = [this] { return Terminated(); };
  for (size_t i = 0; i < requests_.size(); ++i) {
    if (Terminated()) break;
    current_ = static_cast<int>(i);
    const TPeaksRequest& request = requests_[i];
    std::string error;
    bool ready = FileExists(request.PeaksFile) ||
                 ComputePeaks(request.Source, request.PeaksFile, cancel, error);
    if (ready && OnPeaks) Synchronize([this, &request] { OnPeaks(this, request.Source); });
    handled_ = static_cast<int>(i) + 1;
  }
}
