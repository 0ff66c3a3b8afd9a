// Speed of the assembly, printed as ratios of commands timed in the same run, each the median
// of 5 runs taken in turns (assembly, bare method, cp, ... so that a slow moment of the machine
// falls on all of them alike, each started after a sync), the process pinned to 4 cores:
//   (a) 20 copy cuts of 4 s back to back: assembly / the bare method other cutters use (20
//       "ffmpeg -ss -to -c copy" cuts and one concat-demuxer join) — target <= 0.5; assembly /
//       cp of the output — target <= 4;
//   (b) the same with 19 one-second black gaps between the cuts (warm insert cache): assembly /
//       bare — target <= 0.6;
//   (c) a 2-hour source cut into 10 pieces: assembly / cp — target <= 3;
// and a full re-encode of edit (a) beside them, and the time of the built-in check (from
// "Проверяю результат" to the end) against its assembly's — target <= 10 %. Every assembly
// must pass its built-in check. RUKO_BENCH_STAGES=1 instead runs edits (a), (b) and (c) once
// each with their log lines and stages timed.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "assembly/uBridgeCache.h"
#include "assembly/uBridgeChildren.h"
#include "assembly/uExport.h"
#include "assembly/uExportCommand.h"
#include "assembly/uGenerate.h"
#include "base/uAppTypes.h"
#include "media/uMediaProbe.h"
#include "model/uProject.h"
#include "platform/uPaths.h"
#include "platform/uSafeFiles.h"
#include "tools/uFfmpegCmd.h"
#include "tools/uProcRunner.h"
#include "tools/uThread.h"
#include "tools/uWarmProcesses.h"

namespace {

constexpr int kRounds = 5;

struct TCut {
  double start;
  double end;
};

double Seconds(const std::function<bool()>& work, bool& ok) {
  const auto t0 = std::chrono::steady_clock::now();
  ok = work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

bool Run(const std::string& exe, const TArgs& args) {
  std::string err;
  TProcResult r = RunProcess(exe, args, {}, [&err](const std::string& l) { err += l + "\n"; });
  if (!r.Started || r.ExitCode != 0)
    std::fprintf(stderr, "failed: %s\n%s", ArgsToText(exe, args).c_str(), err.c_str());
  return r.Started && r.ExitCode == 0;
}

// The first 4 cores this process may use; the children inherit it.
void PinToFourCores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) return;
  cpu_set_t four;
  CPU_ZERO(&four);
  int taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < 4; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &four);
      ++taken;
    }
  if (sched_setaffinity(0, sizeof(four), &four) == 0) std::printf("pinned to %d cores\n", taken);
}

// noisy: grain over the test pattern, closer to camera footage in bit rate and in what an
// encoder has to do (the plain pattern compresses to almost nothing).
bool MakeSource(const std::string& path, bool noisy) {
  if (FileExists(path)) return true;
  std::printf("generating the 2-minute 1080p source (once)...\n");
  const std::string picture =
      std::string("testsrc2=s=1920x1080:r=25:d=120") + (noisy ? ",noise=alls=10:allf=t" : "");
  return Run(FfmpegPath(), {"-hide_banner",
                            "-nostdin",
                            "-loglevel",
                            "error",
                            "-y",
                            "-f",
                            "lavfi",
                            "-i",
                            picture,
                            "-f",
                            "lavfi",
                            "-i",
                            "sine=frequency=440:sample_rate=48000:duration=120",
                            "-c:v",
                            "libx264",
                            "-preset",
                            "veryfast",
                            "-g",
                            "50",
                            "-keyint_min",
                            "50",
                            "-sc_threshold",
                            "0",
                            "-pix_fmt",
                            "yuv420p",
                            "-c:a",
                            "aac",
                            "-ac",
                            "2",
                            "-b:a",
                            "128k",
                            path});
}

// Two hours: the 2-minute source 60 times over, joined by stream copy.
bool MakeLongSource(const std::string& folder, const std::string& source, const std::string& path) {
  if (FileExists(path)) return true;
  std::printf("joining the 2-hour source (once)...\n");
  std::string list;
  for (int k = 0; k < 60; ++k) list += ConcatListLine(source) + "\n";
  std::string error;
  if (!WriteFileAtomic(folder + "long.txt", list, error)) return false;
  return Run(FfmpegPath(), {"-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-f", "concat",
                            "-safe", "0", "-i", folder + "long.txt", "-c", "copy", path});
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

// Ten pieces covering most of two hours, each starting on a keyframe.
std::vector<TCut> LongCuts() {
  std::vector<TCut> cuts;
  for (int k = 0; k < 10; ++k) cuts.push_back({720.0 * k + 10, 720.0 * k + 700});
  return cuts;
}

struct TAssembly {
  TProject project;
  TAssemblyPlan plan;
};

// gap: seconds of black between the cuts.
bool PlanEdit(const std::string& source, const std::string& folder, const std::vector<TCut>& cuts,
              double gap, TAssembly& edit) {
  edit.project.InitNew();
  edit.project.FileName = folder + "bench.ruko";
  TMediaInfo info;
  std::string error;
  if (!ProbeMedia(source, info, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  edit.project.SetMaster(info);
  TMediaItem* item = edit.project.AddMedia(source, info);
  double at = 0;
  for (const TCut& cut : cuts) {
    edit.project.AddClipLinked(edit.project.TrackOfKind(TTrackKind::Video, 0), item, cut.start,
                               cut.end - cut.start, at);
    at += cut.end - cut.start + gap;
  }
  edit.plan = PlanAssembly(edit.project);
  if (!edit.plan.Requests.empty()) {
    // The black inserts go into the project's cache once; the timed runs find them there.
    TGenerateThread generator(edit.plan.Requests, edit.project.master);
    generator.Start();
    generator.WaitFor();
    if (!generator.Error().empty()) {
      std::fprintf(stderr, "%s\n", generator.Error().c_str());
      return false;
    }
    edit.plan = PlanAssembly(edit.project);
  }
  if (!edit.plan.Ok) std::fprintf(stderr, "%s\n", edit.plan.Refusal.c_str());
  return edit.plan.Ok;
}

// Seconds of the last assembly and of its check (the stage after the output is written).
struct TCheckShare {
  double assembly = 0;
  double check = 0;
};

double Since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

bool Assemble(const TAssembly& edit, const std::string& output, TCheckShare* share = nullptr) {
  TExportThread thread(edit.plan.Video, edit.plan.Audio, output, edit.project.master, {},
                       std::getenv("RUKO_BENCH_KEEP") != nullptr);
  thread.SetCacheFolder(edit.project.CacheDir());
  const auto t0 = std::chrono::steady_clock::now();
  const bool log_lines = std::getenv("RUKO_BENCH_LOG") != nullptr;
  double check_start = -1;
  std::string last_status;
  thread.OnProgress = [&](TExportThread& export_thread) {
    const std::string status = export_thread.Status();
    if (log_lines && status != last_status) std::printf("%7.3f [%s]\n", Since(t0), status.c_str());
    last_status = status;
    if (check_start < 0 && status == "Проверяю результат") check_start = Since(t0);
  };
  if (log_lines)
    thread.OnLog = [t0](const std::string& line) {
      std::printf("%7.3f %s\n",
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(),
                  line.substr(0, std::getenv("RUKO_BENCH_FULL") ? std::string::npos : 150).c_str());
    };
  thread.Start();
  thread.WaitFor();
  if (share) {
    share->assembly = Since(t0);
    share->check = check_start < 0 ? 0 : share->assembly - check_start;
  }
  const TExportReport& report = thread.Report();
  if (!report.Success) std::fprintf(stderr, "%s\n", report.Error.c_str());
  if (report.Success && !report.Check.Passed) {
    std::fprintf(stderr, "the built-in check failed on %s:\n", output.c_str());
    for (const std::string& failure : report.Check.Failures)
      std::fprintf(stderr, "  %s\n", failure.c_str());
  }
  return report.Success && report.Check.Passed;
}

// A first assembly: none of its sound's encoded bridges in the project's cache yet.
void ForgetBridges(const TAssembly& edit) {
  RemoveFolderTree(BridgeCacheFolder(edit.project.CacheDir()));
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
  return Run(FfmpegPath(), {"-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-f", "concat",
                            "-safe", "0", "-i", folder + "bare.txt", "-c", "copy", output});
}

bool Reencode(const std::string& source, const std::vector<TCut>& cuts, const std::string& output) {
  TArgs args = {"-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
  std::string graph;
  for (size_t i = 0; i < cuts.size(); ++i) {
    args.insert(args.end(), {"-ss", SecondsToText(cuts[i].start), "-to", SecondsToText(cuts[i].end),
                             "-i", source});
    graph += InvariantFormat("[%zu:v:0][%zu:a:0]", i, i);
  }
  graph += InvariantFormat("concat=n=%zu:v=1:a=1[v][a]", cuts.size());
  args.insert(args.end(), {"-filter_complex", graph, "-map", "[v]", "-map", "[a]", "-c:v",
                           "libx264", "-preset", "veryfast", "-c:a", "aac", output});
  return Run(FfmpegPath(), args);
}

// The children the last assembly asked for are started and load (ffmpeg links its libraries)
// while the editor is idle, not while the next command is timed: a user takes longer than
// this between two assemblies.
void WaitWhileIdle() {
  TWarmProcesses::Shared().WaitStarted();
  ::usleep(300 * 1000);
}

// One timed command per round, the rounds taken in turns.
struct TTimed {
  const char* name;
  std::function<bool()> work;
  std::vector<double> times;
  std::function<void()> before = {};  // set-up that is not timed (emptying a cache)
};

bool RunRounds(std::vector<TTimed>& timed) {
  for (int round = 0; round < kRounds; ++round)
    for (TTimed& t : timed) {
      // Every command starts with the written data of the one before on disk: otherwise the
      // gigabytes the 2-hour edit and its cp leave to write back slow whatever comes next.
      if (t.before) t.before();
      WaitWhileIdle();
      ::sync();
      bool ok = true;
      t.times.push_back(Seconds(t.work, ok));
      if (!ok) {
        std::fprintf(stderr, "%s failed\n", t.name);
        return false;
      }
    }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  TQueueDispatcher dispatcher;
  InstallGuiDispatcher(&dispatcher);
  PinToFourCores();
  // As in the editor: the ffmpeg children an assembly feeds are started ahead of it.
  TWarmProcesses::Shared().SetEnabled(true);
  const std::string folder =
      IncludeTrailingDelimiter(argc > 1 ? argv[1] : "/tmp/ruko-bench-assembly");
  const bool noisy = argc > 2 && std::string(argv[2]) == "noisy";
  const bool with_long = !std::getenv("RUKO_BENCH_NO_LONG");
  std::string message;
  if (!ForceDirectories(folder) || !CheckTools(message)) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
  }
  const std::string source = folder + "source.mp4";
  const std::string long_source = folder + "long.mp4";
  if (!MakeSource(source, noisy) || (with_long && !MakeLongSource(folder, source, long_source)))
    return 1;
  const std::vector<TCut> cuts = Cuts();
  TAssembly plain, gaps, longer;
  if (!PlanEdit(source, folder, cuts, 0, plain) || !PlanEdit(source, folder, cuts, 1, gaps) ||
      (with_long && !PlanEdit(long_source, folder, LongCuts(), 0, longer)))
    return 1;
  // As the editor does while the user edits.
  WarmBridgeChildren(plain.project.master, kDefaultSoundStretches);
  // The insert cache is warm: one assembly with gaps before the timing.
  if (!Assemble(gaps, folder + "gaps.mp4")) return 1;
  if (std::getenv("RUKO_BENCH_STAGES")) {
    // Stage times only: one assembly of each edit with its log lines timed.
    setenv("RUKO_BENCH_LOG", "1", 1);
    ForgetBridges(plain);
    WaitWhileIdle();
    std::printf("--- 20 copy cuts\n");
    const bool plain_ok = Assemble(plain, folder + "assembled.mp4");
    std::printf("--- 20 copy cuts again, the sound's bridges in the cache\n");
    const bool again_ok = Assemble(plain, folder + "assembled.mp4");
    ForgetBridges(gaps);
    std::printf("--- with 19 gaps\n");
    const bool gaps_ok = Assemble(gaps, folder + "gaps.mp4");
    bool long_ok = true;
    if (with_long) {
      ForgetBridges(longer);
      std::printf("--- 2-hour source, 10 pieces\n");
      long_ok = Assemble(longer, folder + "long_assembled.mp4");
    }
    InstallGuiDispatcher(nullptr);
    return plain_ok && again_ok && gaps_ok && long_ok ? 0 : 1;
  }
  const std::string out = folder + "assembled.mp4";
  const std::string long_out = folder + "long_assembled.mp4";
  std::vector<double> check_times, check_shares;
  const auto assemble_plain = [&] {
    TCheckShare share;
    const bool done = Assemble(plain, out, &share);
    check_times.push_back(share.check);
    check_shares.push_back(share.assembly > 0 ? share.check / share.assembly : 0);
    return done;
  };
  std::vector<TTimed> timed = {
      {"assembly", assemble_plain, {}, [&] { ForgetBridges(plain); }},
      // Right after "assembly": the same edit again finds its sound's bridges in the cache
      // (the edits share one project cache, which the others' first assemblies empty).
      {"again", [&] { return Assemble(plain, folder + "again.mp4"); }, {}},
      {"bare", [&] { return Bare(source, folder, cuts, folder + "bare.mp4"); }, {}},
      {"cp",
       [&] {
         return Run("/bin/cp", {out, folder + "copied.mp4"});
       },
       {}},
      {"gaps",
       [&] { return Assemble(gaps, folder + "gaps.mp4"); },
       {},
       [&] { ForgetBridges(gaps); }},
      // A first assembly with no child started ahead (the first of an editor's session).
      {"cold",
       [&] { return Assemble(plain, folder + "cold.mp4"); },
       {},
       [&] {
         ForgetBridges(plain);
         TWarmProcesses::Shared().SetEnabled(false);
         TWarmProcesses::Shared().SetEnabled(true);
       }},
  };
  if (with_long) {
    timed.push_back(
        {"long", [&] { return Assemble(longer, long_out); }, {}, [&] { ForgetBridges(longer); }});
    timed.push_back({"long cp",
                     [&] {
                       return Run("/bin/cp", {long_out, folder + "long_copied.mp4"});
                     },
                     {}});
  }
  if (!RunRounds(timed)) return 1;
  bool ok = true;
  const double reencode = Seconds([&] { return Reencode(source, cuts, folder + "full.mp4"); }, ok);
  if (!ok) return 1;
  const double assembly = Median(timed[0].times), again = Median(timed[1].times),
               bare = Median(timed[2].times), copy = Median(timed[3].times),
               gapped = Median(timed[4].times), cold = Median(timed[5].times);
  std::printf("medians of %d rounds; every assembly passed its built-in check\n", kRounds);
  std::printf("edit: 20 copy cuts, %.0f s of a 120 s 1920x1080 source; output %.1f MB\n",
              (cuts[0].end - cuts[0].start) * cuts.size(), FileSizeOf(out) / 1e6);
  std::printf(
      "assembly %.2f s, with 19 gaps %.2f s, bare copy-cut %.2f s, cp %.3f s, "
      "full re-encode %.2f s\n",
      assembly, gapped, bare, copy, reencode);
  std::printf("(a) assembly / bare            = %.2f  (target <= 0.5)\n", assembly / bare);
  std::printf("(a) assembly / cp              = %.1f  (target <= 4)\n", assembly / copy);
  std::printf("(b) assembly with gaps / bare  = %.2f  (target <= 0.6)\n", gapped / bare);
  std::printf("    full re-encode / assembly  = %.1f\n", reencode / assembly);
  std::printf("    (a) with no ffmpeg child started ahead: %.2f s, / cp = %.1f\n", cold,
              cold / copy);
  std::printf("    the same edit again, its sound's bridges cached: %.2f s = %.2f of the first\n",
              again, again / assembly);
  std::printf("(a) the built-in check %.2f s = %.1f %% of its assembly  (target <= 10 %%)\n",
              Median(check_times), 100 * Median(check_shares));
  if (with_long) {
    const double long_assembly = Median(timed[6].times), long_copy = Median(timed[7].times);
    std::printf(
        "(c) 2-hour source, 10 pieces (output %.0f MB): assembly %.2f s, cp %.2f s, "
        "assembly / cp = %.1f  (target <= 3)\n",
        FileSizeOf(long_out) / 1e6, long_assembly, long_copy, long_assembly / long_copy);
  }
  InstallGuiDispatcher(nullptr);
  return 0;
}
