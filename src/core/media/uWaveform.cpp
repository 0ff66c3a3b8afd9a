// Peaks from raw samples, the ".pk" file format and the memory cache (ffmpeg and the worker
// are in uWaveformCompute.cpp).
#include "media/uWaveform.h"

#include <cstring>
#include <fstream>
#include <map>
#include <memory>

#include "base/uAppTypes.h"
#include "platform/uPaths.h"
#include "platform/uThreadSafety.h"

namespace {

constexpr char kMagic[4] = {'R', 'U', 'K', 'W'};
constexpr int32_t kVersion = 1;
// Four bytes of magic and three 4-byte integers: 4 + 3 * 4 = 16.
constexpr size_t kHeaderSize = 16;

// Shifting fixes the byte order whatever the host uses: 100 is written as the bytes 100, 0, 0, 0.
void PutInt32(std::string& out, int32_t value) {
  uint32_t bits = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

// Starts with the highest byte. The cast to uint8_t keeps a byte of 0x80 or more from being
// sign-extended over the others.
int32_t GetInt32(const char* bytes) {
  uint32_t bits = 0;
  for (int i = 3; i >= 0; --i) bits = (bits << 8) | static_cast<uint8_t>(bytes[i]);
  return static_cast<int32_t>(bits);
}

// The memory cache: GUI thread only by design; the lock only guards against misuse.
struct TPeaksMemoryCache {
  TMutex lock;
  std::map<std::string, std::unique_ptr<TPeaksCacheItem>> items GUARDED_BY(lock);
};

TPeaksMemoryCache& MemoryCache() {
  static TPeaksMemoryCache cache;
  return cache;
}

}  // namespace

std::string PeaksCachePath(const std::string& cache_folder, const std::string& key) {
  return IncludeTrailingDelimiter(cache_folder) + "peaks" + PathDelim + Md5Hex(key) + ".pk";
}

// The open group is kept between calls, so 80 samples may span two blocks. Each block must begin
// on a sample boundary, because an odd last byte is dropped and not carried over.
void TPeakAccumulator::Feed(const uint8_t* data, size_t size) {
  for (size_t i = 0; i + 1 < size; i += 2) {
    int32_t sample = static_cast<int16_t>(static_cast<uint16_t>(data[i] | (data[i + 1] << 8)));
    // Held in 32 bits because the magnitude of -32768 does not fit in 16.
    int32_t magnitude = sample < 0 ? -sample : sample;
    if (magnitude > maximum_) maximum_ = magnitude;
    if (++in_group_ == kSamplesPerPeak) {
      if (peaks_.size() == peaks_.capacity()) peaks_.reserve(peaks_.capacity() * 2 + 1024);
      // The loudest sample gives 32768 / 129 = 254, so the result fits a byte.
      peaks_.push_back(static_cast<uint8_t>(maximum_ / 129));
      maximum_ = 0;
      in_group_ = 0;
    }
  }
}

// A partial group still yields a peak: 8001 samples give 101 peaks. The accumulator is left empty,
// ready for another sound.
std::vector<uint8_t> TPeakAccumulator::Finish() {
  if (in_group_ > 0) peaks_.push_back(static_cast<uint8_t>(maximum_ / 129));
  maximum_ = 0;
  in_group_ = 0;
  std::vector<uint8_t> result = std::move(peaks_);
  // A moved-from vector has no guaranteed content, so it is cleared explicitly.
  peaks_.clear();
  return result;
}

// 250 peaks become 266 bytes, header included.
std::string PeaksToBytes(int32_t peaks_per_second, const std::vector<uint8_t>& peaks) {
  std::string out(kMagic, sizeof kMagic);
  PutInt32(out, kVersion);
  PutInt32(out, peaks_per_second);
  PutInt32(out, static_cast<int32_t>(peaks.size()));
  out.append(reinterpret_cast<const char*>(peaks.data()), peaks.size());
  return out;
}

// The count of a valid header (magic, version 1, count not negative), else -1.
static int32_t HeaderCount(const char* header) {
  if (std::memcmp(header, kMagic, sizeof kMagic) != 0 || GetInt32(header + 4) != kVersion)
    return -1;
  int32_t count = GetInt32(header + 12);
  return count < 0 ? -1 : count;
}

// A count of 0 is valid and gives no peaks; bytes beyond the count are ignored.
TPeaks PeaksFromBytes(std::string_view bytes) {
  TPeaks result;
  // Must come before the subtraction below, which would wrap round for a shorter buffer.
  if (bytes.size() < kHeaderSize) return result;
  int32_t count = HeaderCount(bytes.data());
  if (count < 0 || static_cast<uint64_t>(count) > bytes.size() - kHeaderSize) return result;
  result.Valid = true;
  result.PeaksPerSecond = GetInt32(bytes.data() + 8);
  const auto* first = reinterpret_cast<const uint8_t*>(bytes.data() + kHeaderSize);
  result.Peaks.assign(first, first + count);
  return result;
}

TPeaks LoadPeaks(const std::string& peaks_file) {
  std::ifstream in(peaks_file, std::ios::binary);
  char header[kHeaderSize];
  if (!in || !in.read(header, sizeof header)) return TPeaks();
  // Check that the file really holds count bytes before reading them, so a damaged count
  // cannot make us allocate gigabytes.
  int32_t count = HeaderCount(header);
  int64_t size = FileSizeOf(peaks_file);
  // The size is compared as a signed value first, so a negative one is refused before the unsigned
  // subtraction.
  if (count < 0 || size < static_cast<int64_t>(kHeaderSize) ||
      static_cast<uint64_t>(size) - kHeaderSize < static_cast<uint64_t>(count))
    return TPeaks();
  std::string bytes(header, sizeof header);
  bytes.resize(kHeaderSize + static_cast<size_t>(count));
  if (count > 0 && !in.read(bytes.data() + kHeaderSize, count)) return TPeaks();
  // The buffer goes through the same parser, so files and memory buffers obey one set of checks.
  return PeaksFromBytes(bytes);
}

// Entries are found by key alone; cache_folder matters only when the key is first loaded. A load
// that fails is stored as a not valid entry, so painting does not try the disk each time.
TPeaks GetPeaks(const std::string& cache_folder, const std::string& key) {
  TPeaksMemoryCache& cache = MemoryCache();
  TMutexLock guard(cache.lock);
  auto it = cache.items.find(key);
  if (it == cache.items.end()) {
    auto item = std::make_unique<TPeaksCacheItem>();
    item->Peaks = LoadPeaks(PeaksCachePath(cache_folder, key));
    it = cache.items.emplace(key, std::move(item)).first;
  }
  // Returned as a copy, which stays usable after ClearPeaksCache.
  return it->second->Peaks;
}

void ClearPeaksCache() {
  TPeaksMemoryCache& cache = MemoryCache();
  TMutexLock guard(cache.lock);
  cache.items.clear();
}
