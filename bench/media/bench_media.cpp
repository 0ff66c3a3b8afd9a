// Side-by-side timings in one run, printed with their ratios:
//  - ParseMp4Header against ProbeKeyframes on a 2-hour MP4 (16x16, 25 fps, GOP 50, B-frames:
//    180 000 samples); the header path must be at least 100 times faster;
//  - ComputePeaks of a 10-minute sound against "ffmpeg -i F -f null -" of the same file (the
//    decode every peaks run has to pay).
// Usage: bench_media [FOLDER]   (generated media is kept there and reused)
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "media/uKeyframeIndex.h"
#include "media/uWaveform.h"
#include "base/uAppTypes.h"
#include "platform/uPaths.h"
#include "tools/uFfmpegCmd.h"

namespace {

using TClock = std::chrono::steady_clock;

// Puts the common options before the caller's. -y is needed as well as -nostdin: a temporary file
// left by an interrupted run has to be overwritten without a question. A process that did not
// start counts as a failure, like a non-zero exit code.
bool RunFfmpeg(const TArgs& args) {
  TArgs full = {"-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
  full.insert(full.end(), args.begin(), args.end());
  TProcResult result = RunProcess(FfmpegPath(), full);
  return result.Started && result.ExitCode == 0;
}

// 7200 s at 25 fps give 180000 frames, and a fixed GOP of 50 with scene cuts off puts a keyframe
// every 2 s. The rename after success keeps a half-written file from being reused by a later run.
bool EnsureLongVideo(const std::string& path) {
  if (FileExists(path)) return true;
  std::printf("generating %s (2 hours, tiny frames)...\n", path.c_str());
  std::fflush(stdout);
  return RunFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=16x16:rate=25:duration=7200", "-c:v",
                    "libx264", "-preset", "ultrafast", "-x264-params",
                    "keyint=50:min-keyint=50:scenecut=0:bframes=2:b-adapt=0", "-pix_fmt", "yuv420p",
                    path + ".tmp.mp4"}) &&
         std::rename((path + ".tmp.mp4").c_str(), path.c_str()) == 0;
}

// Same temporary name and rename as for the video. The temporary name still ends in .m4a because
// ffmpeg picks the container from the extension.
bool EnsureLongSound(const std::string& path) {
  if (FileExists(path)) return true;
  std::printf("generating %s (10 minutes of sound)...\n", path.c_str());
  std::fflush(stdout);
  return RunFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=600", "-ac",
                    "2", "-c:a", "aac", path + ".tmp.m4a"}) &&
         std::rename((path + ".tmp.m4a").c_str(), path.c_str()) == 0;
}

// The best of repeats runs, in seconds; false when a run fails.
bool Time(int repeats, const std::function<bool()>& run, double& best) {
  // Larger than any real run, so the first one replaces it. With repeats at 0 it would stay and
  // the result would still be true.
  best = 1e30;
  for (int i = 0; i < repeats; ++i) {
    TClock::time_point start = TClock::now();
    if (!run()) return false;
    double seconds = std::chrono::duration<double>(TClock::now() - start).count();
    if (seconds < best) best = seconds;
  }
  return true;
}

// Passes only if the header path is fast enough and also finds the same keyframes, so speed gained
// by wrong times does not count.
bool BenchKeyframes(const std::string& video) {
  TKeyframeIndex header, probed;
  std::string error;
  double header_time = 0, probe_time = 0;
  // The quick header path gets 20 runs and the slow probe only 2. A failure of the first skips the
  // second, and error then holds the text of the one that failed.
  if (!Time(
          20, [&] { return ParseMp4Header(video, header, error); }, header_time) ||
      !Time(
          2, [&] { return ProbeKeyframes(video, probed, error); }, probe_time)) {
    std::printf("keyframes: failed: %s\n", error.c_str());
    return false;
  }
  // Best time against best time: 1000 ms of probing over 2 ms of header parsing would give 500x.
  double ratio = probe_time / header_time;
  std::printf("keyframes of a 2-hour MP4 (%zu keyframes)\n", header.Times.size());
  std::printf("  header (ParseMp4Header): %10.3f ms\n", header_time * 1000);
  std::printf("  ffprobe (ProbeKeyframes): %10.3f ms\n", probe_time * 1000);
  std::printf("  ratio: %.0fx (required: at least 100x) %s\n", ratio,
              ratio >= 100 ? "ok" : "TOO SLOW");
  // Equal counts are checked first, since the loop indexes both lists by the same i.
  bool same = header.Times.size() == probed.Times.size();
  // Both signs of the difference are tested against 1 ms. Frames are 40 ms apart, so a keyframe
  // placed one frame off is caught. The loop ends at the first mismatch.
  for (size_t i = 0; same && i < header.Times.size(); ++i)
    same = header.Times[i] - probed.Times[i] < 0.001 && probed.Times[i] - header.Times[i] < 0.001;
  std::printf("  both sources give the same times: %s\n", same ? "yes" : "NO");
  return ratio >= 100 && same;
}

// Only reports the ratio: unlike BenchKeyframes it has no limit to meet, and returns false only
// when a run fails.
bool BenchPeaks(const std::string& sound, const std::string& folder) {
  std::string peaks_file = folder + "bench.pk";
  std::string error;
  double peaks_time = 0, decode_time = 0;
  bool ok = Time(
                3, [&] { return ComputePeaks(sound, peaks_file, {}, error); }, peaks_time) &&
            Time(
                3,
                [&] {
                  // The null muxer discards the decoded sound, so this run is decoding with no
                  // output file to write.
                  return RunFfmpeg({"-i", sound, "-f", "null", "-"});
                },
                decode_time);
  if (!ok) {
    std::printf("peaks: failed: %s\n", error.c_str());
    return false;
  }
  // The peaks are read back from the file of the last run, so this must stay ahead of the deletion
  // below.
  std::printf("peaks of a 10-minute sound (%zu peaks)\n", LoadPeaks(peaks_file).Peaks.size());
  std::printf("  ComputePeaks:               %10.3f ms\n", peaks_time * 1000);
  std::printf("  ffmpeg -i F -f null - :     %10.3f ms\n", decode_time * 1000);
  std::printf("  ratio to the plain decode: %.2fx\n", peaks_time / decode_time);
  DeleteFileIfExists(peaks_file);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder = IncludeTrailingDelimiter(argc > 1 ? argv[1] : "/tmp/ruko-bench-media");
  std::string message;
  if (!CheckTools(message) || !ForceDirectories(folder)) {
    std::printf("%s\n", message.empty() ? "cannot create the folder" : message.c_str());
    return 1;
  }
  std::string video = folder + "two-hours.mp4";
  std::string sound = folder + "ten-minutes.m4a";
  if (!EnsureLongVideo(video) || !EnsureLongSound(sound)) {
    std::printf("generating the media failed\n");
    return 1;
  }
  bool ok = BenchKeyframes(video);
  // The call stands left of && so that the peaks are measured even when the keyframes failed.
  ok = BenchPeaks(sound, folder) && ok;
  return ok ? 0 : 1;
}
