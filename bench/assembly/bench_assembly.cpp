// Speed of the assembly, printed as ratios of commands timed in the same run:
//   (a) assembly / the bare method other cutters use (20 "ffmpeg -ss -to -c copy" cuts and one
//       concat-demuxer join, one after another) — target <= 1.5, although the assembly also
//       rebuilds the sound and checks the result;
//   (b) a full re-encode of the same edit (libx264 -preset veryfast) / assembly — target >= 20;
//   (c) assembly / cp of the output's size, the physical floor.
// It also prints the sound stage's own time with a single encode and with the parallel
// stretches (the assembly is run once each way).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "assembly/uExport.h"
#include "assembly/uExportCommand.h"
#include "assembly/uExportSplice.h"
#include "media/uMediaProbe.h"
#include "base/uAppTypes.h"
#include "model/uProject.h"
#include "platform/uPaths.h"
#include "tools/uFfmpegCmd.h"
#include "tools/uProcRunner.h"
#include "tools/uThread.h"

namespace {

struct TCut {
  double start;
  double end;
};

double Seconds(const std::function<bool()>& work, bool& ok) {
  const auto t0 = std::chrono::steady_clock::now();
  ok = work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

bool Run(const std::string& exe, const TArgs& args) {
  std::string err;
  TProcResult r = RunProcess(exe, args, {}, [&err](const std::string& l) { err += l + "\n"; });
  if (!r.Started || r.ExitCode != 0)
    std::fprintf(stderr, "failed: %s\n%s", ArgsToText(exe, args).c_str(), err.c_str());
  return r.Started && r.ExitCode == 0;
}

// noisy: grain over the test pattern, closer to camera footage in bit rate and in what an
// encoder has to do (the plain pattern compresses to almost nothing).
bool MakeSource(const std::string& path, bool noisy) {
  if (FileExists(path)) return true;
  std::printf("generating the 2-minute 1080p source (once)...\n");
  const std::string picture =
      std::string("testsrc2=s=1920x1080:r=25:d=120") + (noisy ? ",noise=alls=10:allf=t" : "");
  return Run(FfmpegPath(),
             {"-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
              picture, "-f", "lavfi", "-i",
              "sine=frequency=440:sample_rate=48000:duration=120", "-c:v", "libx264", "-preset",
              "veryfast", "-g", "50", "-keyint_min", "50", "-sc_threshold", "0", "-pix_fmt",
              "yuv420p", "-c:a", "aac", "-ac", "2", "-b:a", "128k", path});
}

// Twenty cuts of 4 s starting on keyframes (GOP 50), in an order that jumps through the file.
std::vector<TCut> Cuts() {
  std::vector<TCut> cuts;
  for (int k = 0; k < 20; ++k) {
    const double start = 2.0 * ((k * 23) % 58);
    cuts.push_back({start, start + 4});
  }
  return cuts;
}

// stretches: how many stretches the sound may be encoded in at once (1 = a single encode);
// sound_seconds receives the sound stage's own time.
bool Assemble(const std::string& source, const std::string& folder,
              const std::vector<TCut>& cuts, const std::string& output, int stretches,
              double& sound_seconds, double& check_seconds, bool& check_passed) {
  TProject project;
  project.InitNew();
  project.FileName = folder + "bench.ruko";
  TMediaInfo info;
  std::string error;
  if (!ProbeMedia(source, info, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  project.SetMaster(info);
  TMediaItem* item = project.AddMedia(source, info);
  double at = 0;
  for (const TCut& cut : cuts) {
    project.AddClipLinked(project.TrackOfKind(TTrackKind::Video, 0), item, cut.start,
                          cut.end - cut.start, at);
    at += cut.end - cut.start;
  }
  const TAssemblyPlan plan = PlanAssembly(project);
  if (!plan.Ok) {
    std::fprintf(stderr, "%s\n", plan.Refusal.c_str());
    return false;
  }
  TExportThread thread(plan.Video, plan.Audio, output, project.master, {}, false);
  thread.SetSoundStretches(stretches);
  const auto t0 = std::chrono::steady_clock::now();
  // The built-in check runs from the status "Проверяю результат" to "Готово.".
  std::chrono::steady_clock::time_point check_start, check_end;
  thread.OnProgress = [&](TExportThread& t) {
    const std::string status = t.Status();
    if (status == "Проверяю результат" && check_start.time_since_epoch().count() == 0)
      check_start = std::chrono::steady_clock::now();
    if (status == "Готово." && check_end.time_since_epoch().count() == 0)
      check_end = std::chrono::steady_clock::now();
  };
  if (std::getenv("RUKO_BENCH_LOG"))
    thread.OnLog = [t0](const std::string& line) {
      std::printf("%7.3f %s\n",
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(),
                  line.substr(0, 150).c_str());
    };
  thread.Start();
  thread.WaitFor();
  if (!thread.Report().Success) std::fprintf(stderr, "%s\n", thread.Report().Error.c_str());
  sound_seconds = thread.SoundSeconds();
  check_seconds = std::chrono::duration<double>(check_end - check_start).count();
  check_passed = thread.Report().Check.Passed;
  for (const std::string& failure : thread.Report().Check.Failures)
    std::fprintf(stderr, "check: %s\n", failure.c_str());
  return thread.Report().Success;
}

bool Bare(const std::string& source, const std::string& folder, const std::vector<TCut>& cuts,
          const std::string& output) {
  std::string list;
  for (size_t i = 0; i < cuts.size(); ++i) {
    const std::string piece = folder + InvariantFormat("bare_%02zu.mp4", i);
    if (!Run(FfmpegPath(), {"-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-ss",
                            SecondsToText(cuts[i].start), "-to", SecondsToText(cuts[i].end), "-i",
                            source, "-c", "copy", piece}))
      return false;
    list += ConcatListLine(piece) + "\n";
  }
  std::string error;
  if (!WriteFileAtomic(folder + "bare.txt", list, error)) return false;
  return Run(FfmpegPath(), {"-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-f",
                            "concat", "-safe", "0", "-i", folder + "bare.txt", "-c", "copy",
                            output});
}

bool Reencode(const std::string& source, const std::vector<TCut>& cuts,
              const std::string& output) {
  TArgs args = {"-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
  std::string graph;
  for (size_t i = 0; i < cuts.size(); ++i) {
    args.insert(args.end(), {"-ss", SecondsToText(cuts[i].start), "-to",
                             SecondsToText(cuts[i].end), "-i", source});
    graph += InvariantFormat("[%zu:v:0][%zu:a:0]", i, i);
  }
  graph += InvariantFormat("concat=n=%zu:v=1:a=1[v][a]", cuts.size());
  args.insert(args.end(), {"-filter_complex", graph, "-map", "[v]", "-map", "[a]", "-c:v",
                           "libx264", "-preset", "veryfast", "-c:a", "aac", output});
  return Run(FfmpegPath(), args);
}

}  // namespace

int main(int argc, char** argv) {
  TQueueDispatcher dispatcher;
  InstallGuiDispatcher(&dispatcher);
  const std::string folder =
      IncludeTrailingDelimiter(argc > 1 ? argv[1] : "/tmp/ruko-bench-assembly");
  const bool noisy = argc > 2 && std::string(argv[2]) == "noisy";
  std::string message;
  if (!ForceDirectories(folder) || !CheckTools(message)) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
  }
  const std::string source = folder + "source.mp4";
  if (!MakeSource(source, noisy)) return 1;
  const std::vector<TCut> cuts = Cuts();
  const std::string out = folder + "assembled.mp4";
  bool ok = true, all = true;
  const double bare = Seconds([&] { return Bare(source, folder, cuts, folder + "bare.mp4"); }, ok);
  all &= ok;
  double sound_single = 0, sound_parallel = 0, check = 0, check_single = 0;
  bool check_passed = false, check_single_passed = false;
  const double assembly_single = Seconds(
      [&] {
        return Assemble(source, folder, cuts, out, 1, sound_single, check_single,
                        check_single_passed);
      },
      ok);
  all &= ok;
  const double assembly = Seconds(
      [&] {
        return Assemble(source, folder, cuts, out, kDefaultSoundStretches, sound_parallel, check,
                        check_passed);
      },
      ok);
  all &= ok;
  const double copy =
      Seconds([&] { return Run("/bin/cp", {out, folder + "copied.mp4"}); }, ok);
  all &= ok;
  const double reencode = Seconds([&] { return Reencode(source, cuts, folder + "full.mp4"); }, ok);
  all &= ok;
  if (!all) return 1;
  std::printf("edit: 20 snap cuts, %.0f s of a 120 s 1920x1080 source; output %.1f MB\n",
              (cuts[0].end - cuts[0].start) * cuts.size(), FileSizeOf(out) / 1e6);
  std::printf("assembly %.2f s, bare copy-cut %.2f s, full re-encode %.2f s, cp %.3f s\n",
              assembly, bare, reencode, copy);
  std::printf("sound stage: single encode %.2f s, %d parallel stretches %.2f s (%.2fx); "
              "assembly %.2f s -> %.2f s\n",
              sound_single, SoundStretchCount(static_cast<int64_t>(80 * 48000), 48000,
                                              kDefaultSoundStretches),
              sound_parallel, sound_single / sound_parallel, assembly_single, assembly);
  std::printf("(a) assembly / bare method   = %.2f  (target <= 1.5)\n", assembly / bare);
  std::printf("(b) re-encode / assembly     = %.1f  (target >= 20)\n", reencode / assembly);
  std::printf("(c) assembly / cp            = %.1f\n", assembly / copy);
  std::printf("built-in check %.2f s of the assembly's %.2f s = %.1f %%  (target <= 10 %%), %s\n",
              check, assembly, 100 * check / assembly, check_passed ? "passed" : "FAILED");
  InstallGuiDispatcher(nullptr);
  return 0;
}
