#include "assembly/uHeaderHashes.h"

#include <cmath>
#include <thread>

#include "base/uAppTypes.h"

namespace {

constexpr unsigned kMostThreads = 4;

// Where one packet's bytes are and what its hash came out as.
struct THashJob {
  uint64_t Pos = 0;
  uint32_t Size = 0;
  bool Picture = false;
  std::string Hash;           // empty when the bytes could not be read or framed
  size_t NormalisedSize = 0;  // picture: the size after the framing filters
};

// Hashes every job, the list cut into as many runs as threads; false when any failed.
bool HashJobs(const std::string& path, const TPacketFraming* framing, std::vector<THashJob>& jobs,
              std::string& error, const TCancelQuery& cancel) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const size_t threads = std::min<size_t>({kMostThreads, cores, std::max<size_t>(1, jobs.size())});
  std::vector<std::thread> workers;
  std::vector<char> failed(threads, 0);
  for (size_t t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      TFileByteSource source;
      std::string ignored;
      if (!source.Open(path, ignored)) {
        failed[t] = 1;
        return;
      }
      std::vector<uint8_t> bytes;
      for (size_t i = jobs.size() * t / threads; i < jobs.size() * (t + 1) / threads; ++i) {
        if (cancel && i % 256 == 0 && cancel()) {
          failed[t] = 1;
          return;
        }
        THashJob& job = jobs[i];
        bytes.resize(job.Size);
        if (!source.ReadAt(job.Pos, bytes.data(), bytes.size())) {
          failed[t] = 1;
          return;
        }
        if (job.Picture)
          job.Hash = PictureHash(*framing, bytes.data(), bytes.size(), job.NormalisedSize);
        else
          job.Hash = Crc32Hex(Crc32(0, bytes.data(), bytes.size()));
        if (job.Hash.empty()) {
          failed[t] = 1;
          return;
        }
      }
    });
  for (std::thread& worker : workers) worker.join();
  for (char f : failed)
    if (f) {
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

// The track's packets as framehash lists them, their hashes taken from jobs from next on.
void AddTrack(const TMp4Track& track, int stream, double start_time, std::vector<THashJob>& jobs,
              size_t& next, std::vector<TListedPacket>& packets) {
  const double tb = 1.0 / track.Timescale;
  const int64_t start = StartTicks(start_time, track.Timescale);
  for (const TMp4Packet& packet : track.Packets) {
    THashJob& job = jobs[next++];
    // A picture packet that the filters leave empty is not listed by framehash.
    if (job.Picture && job.NormalisedSize == 0) continue;
    const int64_t size = job.Picture ? static_cast<int64_t>(job.NormalisedSize) : packet.Size;
    packets.push_back({stream, static_cast<double>(packet.Dts - start) * tb,
                       static_cast<double>(packet.Pts - start) * tb,
                       static_cast<double>(packet.Duration) * tb, size, std::move(job.Hash)});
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

bool HeaderPacketList(const std::string& path, const TStartTimeQuery& start_time, bool with_sound,
                      TPacketList& list, std::string& error, const TCancelQuery& cancel) {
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
  if (const TMp4Track* sound = with_sound ? listing.First(FourCC("soun")) : nullptr)
    tracks.push_back(sound);
  std::vector<THashJob> jobs;
  for (const TMp4Track* track : tracks)
    for (const TMp4Packet& packet : track->Packets)
      jobs.push_back({packet.Pos, packet.Size, track == picture, "", 0});
  if (!HashJobs(path, &framing, jobs, error, cancel)) return false;
  double start = 0;
  if (!start_time(listing, start)) {
    error = "ffprobe не сказал, где начинается файл.";
    return false;
  }
  list.MediaTypes = {"video"};
  if (tracks.size() > 1) list.MediaTypes.push_back("audio");
  list.Packets.reserve(jobs.size());
  size_t next = 0;
  for (size_t t = 0; t < tracks.size(); ++t)
    AddTrack(*tracks[t], static_cast<int>(t), start, jobs, next, list.Packets);
  return true;
}

bool HeaderSourceHashes(const std::string& path, const TPacketFraming& framing,
                        const TSourcePackets& packets, const std::vector<size_t>& wanted,
                        TSourceHashes& hashes, std::string& error, const TCancelQuery& cancel) {
  hashes.clear();
  std::vector<THashJob> jobs;
  jobs.reserve(wanted.size());
  for (size_t at : wanted) {
    if (at >= packets.size() || packets[at].Pos < 0) {
      error = "Пакет источника без места в файле.";
      return false;
    }
    jobs.push_back({static_cast<uint64_t>(packets[at].Pos), static_cast<uint32_t>(packets[at].Size),
                    true, "", 0});
  }
  if (!HashJobs(path, &framing, jobs, error, cancel)) return false;
  for (size_t k = 0; k < wanted.size(); ++k)
    if (jobs[k].NormalisedSize > 0) hashes[TimeKey(packets[wanted[k]].Pts)] = jobs[k].Hash;
  return true;
}
