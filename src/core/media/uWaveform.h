// Waveform peaks of a sound: one byte (0..254) per hundredth of a second, computed once per
// source with ffmpeg into a ".pk" file in the project's cache folder, and served to the
// timeline painter from a process-wide memory cache.
//
// ".pk" format, little-endian: "RUKW", version (int32, 1), peaks per second (int32), count
// (int32), then count peak bytes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/uProcRunner.h"
#include "tools/uThread.h"

struct TPeaks {
  bool Valid = false;
  int32_t PeaksPerSecond = 0;
  std::vector<uint8_t> Peaks;
};

struct TPeaksRequest {
  std::string Source;     // the media file
  std::string PeaksFile;  // the ".pk" file to produce
};
using TPeaksRequests = std::vector<TPeaksRequest>;

// One entry of the memory cache, owned by the cache.
class TPeaksCacheItem {
 public:
  TPeaks Peaks;
};

inline constexpr int32_t kPeaksPerSecond = 100;
inline constexpr int kPeakRate = 8000;      // samples per second ffmpeg delivers
inline constexpr int kSamplesPerPeak = 80;  // kPeakRate / kPeaksPerSecond

// <cache>/peaks/<md5 of key>.pk
std::string PeaksCachePath(const std::string& cache_folder, const std::string& key);

// Turns signed 16-bit little-endian mono samples into peaks: the largest magnitude of every
// 80 samples, divided by 129.
class TPeakAccumulator {
 public:
  // One block of raw bytes; an odd trailing byte is ignored.
  void Feed(const uint8_t* data, size_t size);
  // Closes a partial group of samples; returns the peaks.
  std::vector<uint8_t> Finish();

 private:
  std::vector<uint8_t> peaks_;
  int32_t maximum_ = 0;
  int in_group_ = 0;
};

// The ".pk" bytes for peaks (version 1).
std::string PeaksToBytes(int32_t peaks_per_second, const std::vector<uint8_t>& peaks);
// Not valid for a short, foreign, other-version, negative-count or truncated buffer.
TPeaks PeaksFromBytes(std::string_view bytes);
TPeaks LoadPeaks(const std::string& peaks_file);

// Runs ffmpeg on the first audio stream and writes the peaks file. Cancelled: false, no error
// text, no file. The temporary raw file is removed in every case.
[[nodiscard]] bool ComputePeaks(const std::string& source, const std::string& peaks_file,
                                const TCancelQuery& cancel, std::string& error);

// Through the memory cache; a miss is remembered until ClearPeaksCache. GUI thread.
TPeaks GetPeaks(const std::string& cache_folder, const std::string& key);
void ClearPeaksCache();

// Computes the missing peaks files of its requests in the background. Created suspended and
// owned by the main window, which starts it, may terminate it, waits for it and deletes it.
class TPeaksThread : public TWorkerThread {
 public:
  explicit TPeaksThread(const TPeaksRequests& requests);
  ~TPeaksThread() override;

  // Called on the GUI thread (the worker waits) for each source that now has its peaks file.
  // Set before Start.
  std::function<void(TPeaksThread*, const std::string& source)> OnPeaks;

  int Handled() const { return handled_; }
  int CurrentIndex() const { return current_; }

 protected:
  void Execute() override;

 private:
  const TPeaksRequests requests_;  // copied at creation, read by the worker only
  std::atomic<int> handled_{0};    // written by the worker, read by the GUI timer
  std::atomic<int> current_{-1};   // written by the worker, read by the GUI timer
};
