// Throughput of the check's hashing, bytes of the file per second, on a file that stays in
// the page cache as an assembly's output and sources do: the listing with hashes must come
// close to reading the same bytes on the same threads.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "assembly/uHeaderHashes.h"
#include "assembly/uSourceFacts.h"
#include "base/uAppTypes.h"
#include "base/uCrc32.h"
#include "platform/uPaths.h"
#include "tools/uFfmpegCmd.h"

namespace {

// The path that the three file benchmarks share. main sets it once MakeFile has succeeded and
// before RunSpecifiedBenchmarks, because a registered benchmark function receives only its state
// and has no other way to get the path. BM_Crc32 works on bytes in memory and does not use it.
std::string g_file;

// ffmpeg writes under a temporary name and the rename comes only after exit code 0, so an
// interrupted run leaves no partial file that the FileExists test would accept next time. An
// existing file is reused as it is: changed arguments have no effect until it is deleted.
bool MakeFile(const std::string& path) {
  if (FileExists(path)) return true;
  std::printf("generating %s (30 s of 1080p with grain, once)...\n", path.c_str());
  std::fflush(stdout);
  const TArgs args = {"-hide_banner",
                      "-nostdin",
                      "-loglevel",
                      "error",
                      "-y",
                      "-f",
                      "lavfi",
                      "-i",
                      "testsrc2=s=1920x1080:r=25:d=30,noise=alls=12:allf=t",
                      "-f",
                      "lavfi",
                      "-i",
                      "sine=frequency=440:sample_rate=48000:duration=30",
                      "-c:v",
                      "libx264",
                      "-preset",
                      "ultrafast",
                      "-g",
                      "50",
                      "-pix_fmt",
                      "yuv420p",
                      "-c:a",
                      "aac",
                      "-b:a",
                      "128k",
                      path + ".tmp.mp4"};
  const TProcResult result = RunProcess(FfmpegPath(), args);
  return result.Started && result.ExitCode == 0 &&
         std::rename((path + ".tmp.mp4").c_str(), path.c_str()) == 0;
}

void BM_Crc32(benchmark::State& state) {
  std::vector<uint8_t> bytes(static_cast<size_t>(state.range(0)));
  // The multiplication binds before the shift and the cast keeps the low 8 bits: i = 1 gives
  // 324027, stored as 187. The bytes vary but are the same on every run.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  uint32_t crc = 0;
  for (auto _ : state) {
    // Each pass continues from the previous checksum, so no pass can be dropped or computed apart
    // from the others.
    crc = Crc32(crc, bytes.data(), bytes.size());
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(bytes.size()));
}

// The floor: the whole file read in 1 MB spans by four threads, nothing done with the bytes.
void BM_ReadFile(benchmark::State& state) {
  // Opened here for the size, and to report an unreadable file through SkipWithError before any
  // thread starts; the readers below just return when their own open fails.
  TFileByteSource probe;
  std::string error;
  if (!probe.Open(g_file, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const uint64_t size = probe.Size(), span = 1 << 20;
  for (auto _ : state) {
    // Made anew for each iteration, so that the whole file is handed out again from span 0.
    std::atomic<uint64_t> next{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
      readers.emplace_back([&] {
        TFileByteSource source;
        std::string ignored;
        if (!source.Open(g_file, ignored)) return;
        std::vector<uint8_t> buffer(span);
        // The atomic increment gives each span number to one thread only. A file of 2.5 MB
        // (2621440 bytes) is read at 0, 1048576 and 2097152, the last read cut to 524288 bytes;
        // number 3 gives 3145728, past the end, and stops the thread that drew it.
        for (uint64_t at = next++ * span; at < size; at = next++ * span)
          benchmark::DoNotOptimize(
              source.ReadAt(at, buffer.data(), std::min<uint64_t>(span, size - at)));
      });
    for (std::thread& reader : readers) reader.join();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// The output's side: header listing, picture hashes, sound times.
void BM_OutputListing(benchmark::State& state) {
  // Stands in for the caller's choice of a start time: zero for whatever listing it is given.
  const auto start = [](const TMp4Listing&, double& time) {
    time = 0;
    return true;
  };
  for (auto _ : state) {
    TPacketList list;
    std::string error;
    if (!HeaderPacketList(g_file, start, TListedSound::TimesOnly, list, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    benchmark::DoNotOptimize(list.Packets.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FileSizeOf(g_file)));
}

// The source's side: every picture packet hashed, as when the whole file is copied.
void BM_SourceHashes(benchmark::State& state) {
  TMp4Listing listing;
  std::string error;
  TSourceFacts facts;
  TPacketFraming framing;
  std::vector<size_t> wanted;
  if (!ListMp4PacketsOfFile(g_file, listing, error) ||
      !PictureFramingOf(*listing.First(FourCC("vide")), framing)) {
    state.SkipWithError(error.c_str());
    return;
  }
  // Position, size and key flag come from the real packets. The times are made up at 0.04 s a
  // packet, the 25 fps of the generated file, so packet 25 gets 1.0 s. This and the list of wanted
  // indices are built before the loop and are not timed.
  for (const TMp4Packet& packet : listing.First(FourCC("vide"))->Packets)
    facts.Packets.push_back({0.04 * static_cast<double>(facts.Packets.size()), 0, false, 0,
                             packet.Key, static_cast<int64_t>(packet.Pos), packet.Size, ""});
  for (size_t k = 0; k < facts.Packets.size(); ++k) wanted.push_back(k);
  for (auto _ : state) {
    TSourceHashes hashes;
    if (!HeaderSourceHashes(g_file, framing, facts.Packets, wanted, hashes, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    benchmark::DoNotOptimize(hashes.size());
  }
  // Counts the whole file, sound included, though only picture packets are asked for; this keeps
  // the rate on the same scale as BM_ReadFile.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FileSizeOf(g_file)));
}

}  // namespace

BENCHMARK(BM_Crc32)->Arg(1 << 10)->Arg(25 << 10)->Arg(1 << 20);
// Real time matters here because the reading happens in other threads, whose work the main
// thread's CPU time does not show.
BENCHMARK(BM_ReadFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OutputListing)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SourceHashes)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  // Must come before argv is read: it removes the benchmark flags it recognises, so that argv[1]
  // is then the folder.
  benchmark::Initialize(&argc, argv);
  const std::string folder = IncludeTrailingDelimiter(argc > 1 ? argv[1] : "/tmp/ruko-bench-hash");
  if (!ForceDirectories(folder) || !MakeFile(folder + "grain.mp4")) {
    std::fprintf(stderr, "the generated file could not be made in %s\n", folder.c_str());
    return 1;
  }
  g_file = folder + "grain.mp4";
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
