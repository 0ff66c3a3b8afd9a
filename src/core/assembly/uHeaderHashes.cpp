#include "assembly/uHeaderHashes.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <numeric>
#include <thread>

#include "base/uCrc32.h"

namespace {

constexpr unsigned kMostThreads = 4;
// The packets of a chunk lie back to back: neighbours are read in one go, up to this much,
// across gaps (the other track's chunks) up to kLargestGap.
constexpr uint64_t kSpanBytes = 1 << 20;
constexpr uint64_t kLargestGap = 256 << 10;

// Where one packet's bytes are and what its hash came out as.
struct THashJob {
  uint64_t Pos = 0;
  uint32_t Size = 0;
  bool Picture = false;
  uint32_t Crc = 0;
  size_t NormalisedSize = 0;  // picture: the size after the framing filters
};

// Jobs read with one read: order[First, Last) in file order, bytes [Begin, End).
struct TSpan {
  uint64_t Begin = 0, End = 0;
  size_t First = 0, Last = 0;
};

std::vector<TSpan> SpansOf(const std::vector<THashJob>& jobs, const std::vector<size_t>& order) {
  std::vector<TSpan> spans;
  for (size_t k = 0; k < order.size(); ++k) {
    const THashJob& job = jobs[order[k]];
    const uint64_t end = job.Pos + job.Size;
    if (!spans.empty()) {
      TSpan& last = spans.back();
      if (job.Pos <= last.End + kLargestGap && std::max(end, last.End) - last.Begin <= kSpanBytes) {
        last.End = std::max(end, last.End);
        last.Last = k + 1;
        continue;
      }
    }
    spans.push_back({job.Pos, end, k, k + 1});
  }
  return spans;
}

bool HashJob(const TPacketFraming& framing, const uint8_t* bytes, THashJob& job) {
  if (job.Picture) return PictureCrc(framing, bytes, job.Size, job.Crc, job.NormalisedSize);
  job.Crc = Crc32(0, bytes, job.Size);
  return true;
}

// One thread's share: spans taken in turn from next until none is left or one fails.
bool HashSpans(const std::string& path, const TPacketFraming& framing,
               const std::vector<TSpan>& spans, const std::vector<size_t>& order,
               std::vector<THashJob>& jobs, std::atomic<size_t>& next, std::atomic<bool>& failed,
               const TCancelQuery& cancel) {
  TFileByteSource source;
  std::string ignored;
  if (!source.Open(path, ignored)) return false;
  std::vector<uint8_t> buffer;
  for (size_t k = next++; k < spans.size() && !failed; k = next++) {
    const TSpan& span = spans[k];
    if (cancel && cancel()) return false;
    try {
      if (buffer.size() < span.End - span.Begin) buffer.resize(span.End - span.Begin);
    } catch (const std::bad_alloc&) {
      return false;
    }
    if (!source.ReadAt(span.Begin, buffer.data(), span.End - span.Begin)) return false;
    for (size_t i = span.First; i < span.Last; ++i) {
      THashJob& job = jobs[order[i]];
      if (!HashJob(framing, buffer.data() + (job.Pos - span.Begin), job)) return false;
    }
  }
  return true;
}

// Hashes every job, spans of neighbouring packets handed to a few threads as they come free;
// false when any failed.
bool HashJobs(const std::string& path, const TPacketFraming& framing, std::vector<THashJob>& jobs,
              std::string& error, const TCancelQuery& cancel) {
  std::vector<size_t> order(jobs.size());
  std::iota(order.begin(), order.end(), size_t{0});
  auto by_place = [&jobs](size_t a, size_t b) { return jobs[a].Pos < jobs[b].Pos; };
  if (!std::is_sorted(order.begin(), order.end(), by_place))
    std::stable_sort(order.begin(), order.end(), by_place);
  const std::vector<TSpan> spans = SpansOf(jobs, order);
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const size_t threads = std::min<size_t>({kMostThreads, cores, std::max<size_t>(1, spans.size())});
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::vector<std::thread> workers;
  for (size_t t = 0; t < threads; ++t)
    workers.emplace_back([&] {
      if (!HashSpans(path, framing, spans, order, jobs, next, failed, cancel)) failed = true;
    });
  for (std::thread& worker : workers) worker.join();
  if (failed) {
    error = cancel && cancel() ? "Отменено." : "Пакеты файла не удалось прочитать: " + path;
    return false;
  }
  return true;
}

// ffmpeg subtracts the container's start (microseconds) from every time, rescaled to the
// stream's time base and rounded to the nearest tick, halves away from zero.
int64_t StartTicks(double start_time, uint32_t timescale) {
  const long double micro = std::llround(start_time * 1e6);
  return static_cast<int64_t>(std::llround(micro * timescale / 1e6L));
}

// The track's packets as framehash lists them; hashed: their hashes taken from jobs from next
// on, else none.
void AddTrack(const TMp4Track& track, int stream, double start_time, bool hashed,
              const std::vector<THashJob>& jobs, size_t& next,
              std::vector<TListedPacket>& packets) {
  const double tb = 1.0 / track.Timescale;
  const int64_t start = StartTicks(start_time, track.Timescale);
  for (const TMp4Packet& packet : track.Packets) {
    const THashJob* job = hashed ? &jobs[next++] : nullptr;
    // A picture packet that the filters leave empty is not listed by framehash.
    if (job && job->Picture && job->NormalisedSize == 0) continue;
    const int64_t size =
        job && job->Picture ? static_cast<int64_t>(job->NormalisedSize) : packet.Size;
    packets.push_back({stream, static_cast<double>(packet.Dts - start) * tb,
                       static_cast<double>(packet.Pts - start) * tb,
                       static_cast<double>(packet.Duration) * tb, size,
                       job ? Crc32Hex(job->Crc) : std::string()});
  }
}

}  // namespace

bool PictureFramingOf(const TMp4Track& picture, TPacketFraming& framing) {
  const uint32_t entry = picture.SampleEntry;
  if (entry == FourCC("avc1") || entry == FourCC("avc3"))
    return FramingFromConfig(TPictureCodec::H264, picture.CodecConfig, framing);
  if (entry == FourCC("hvc1") || entry == FourCC("hev1"))
    return FramingFromConfig(TPictureCodec::Hevc, picture.CodecConfig, framing);
  return false;
}

bool HeaderPacketList(const std::string& path, const TStartTimeQuery& start_time,
                      TListedSound sound, TPacketList& list, std::string& error,
                      const TCancelQuery& cancel) {
  list = TPacketList{};
  TMp4Listing listing;
  if (!ListMp4PacketsOfFile(path, listing, error)) return false;
  const TMp4Track* picture = listing.First(FourCC("vide"));
  TPacketFraming framing;
  if (!picture || !PictureFramingOf(*picture, framing)) {
    error = "В файле нет картинки H.264 или HEVC.";
    return false;
  }
  std::vector<const TMp4Track*> tracks = {picture};
  if (const TMp4Track* first_sound =
          sound != TListedSound::Left ? listing.First(FourCC("soun")) : nullptr)
    tracks.push_back(first_sound);
  auto hashed = [&](const TMp4Track* track) {
    return track == picture || sound == TListedSound::Hashed;
  };
  std::vector<THashJob> jobs;
  for (const TMp4Track* track : tracks)
    if (hashed(track))
      for (const TMp4Packet& packet : track->Packets)
        jobs.push_back({packet.Pos, packet.Size, track == picture, 0, 0});
  if (!HashJobs(path, framing, jobs, error, cancel)) return false;
  double start = 0;
  if (!start_time(listing, start)) {
    error = "ffprobe не сказал, где начинается файл.";
    return false;
  }
  list.MediaTypes = {"video"};
  if (tracks.size() > 1) list.MediaTypes.push_back("audio");
  size_t total = 0;
  for (const TMp4Track* track : tracks) total += track->Packets.size();
  list.Packets.reserve(total);
  size_t next = 0;
  for (size_t t = 0; t < tracks.size(); ++t)
    AddTrack(*tracks[t], static_cast<int>(t), start, hashed(tracks[t]), jobs, next, list.Packets);
  return true;
}

bool HeaderSourceHashes(const std::string& path, const TPacketFraming& framing,
                        const TSourcePackets& packets, const std::vector<size_t>& wanted,
                        TSourceHashes& hashes, std::string& error, const TCancelQuery& cancel) {
  hashes.clear();
  std::vector<THashJob> jobs;
  jobs.reserve(wanted.size());
  for (size_t at : wanted) {
    if (at >= packets.size() || packets[at].Pos < 0 || packets[at].Size < 0 ||
        packets[at].Size > UINT32_MAX) {
      error = "Пакет источника без места в файле.";
      return false;
    }
    jobs.push_back({static_cast<uint64_t>(packets[at].Pos), static_cast<uint32_t>(packets[at].Size),
                    true, 0, 0});
  }
  if (!HashJobs(path, framing, jobs, error, cancel)) return false;
  for (size_t k = 0; k < wanted.size(); ++k)
    if (jobs[k].NormalisedSize > 0) hashes[TimeKey(packets[wanted[k]].Pts)] = Crc32Hex(jobs[k].Crc);
  return true;
}
