// ruko-cli assemble PROJECT OUTPUT [--yes] [--keep-temp] [--encode-sound]
// [--reencode WxH:KBPS:CODEC]: makes the
// missing inserts, asks (or, with --yes, takes as answered) the assembly questions, runs the
// export and prints its log and report. Exit codes: 0 done, 1 failed (also when the check of
// the result found a mismatch), 2 a question was not answered, 128 + the signal when cancelled
// by SIGINT (Ctrl+C), SIGTERM or SIGHUP.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "assembly/uExport.h"
#include "assembly/uExportCommand.h"
#include "assembly/uExportReport.h"
#include "assembly/uExportVerdict.h"
#include "assembly/uGenerate.h"
#include "assembly/uOutputGuard.h"
#include "base/uAppTypes.h"
#include "media/uRotationRefresh.h"
#include "model/uProject.h"
#include "platform/uPaths.h"
#include "tools/uThread.h"
#include "uCliAssemble.h"
#include "uCliCommands.h"

namespace {

constexpr const char* kUsage =
    "assemble ПРОЕКТ ВЫХОД [--yes] [--keep-temp] [--encode-sound] [--reencode ШxВ:КБИТ/С:КОДЕК] "
    "[--report-json ФАЙЛ]";
constexpr const char* kHelp =
    "Собирает проект в файл ВЫХОД копированием потоков; перекодируется только то, что\n"
    "иначе не склеить. Строки журнала и отчёт — в stdout, ход работы — в stderr, когда\n"
    "это терминал.\n"
    "  --yes               ответить «да» на вопросы сборки\n"
    "  --keep-temp         оставить промежуточные куски\n"
    "  --encode-sound      пересжать весь звук, не копируя кадры AAC источников\n"
    "  --reencode ПРОФИЛЬ  перекодировать весь ролик: 1280x720:8000:h264 (или hevc)\n"
    "  --report-json ФАЙЛ  записать отчёт о сборке в ФАЙЛ как JSON\n";

void PrintLine(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// The signal that asked us to stop (0: none); written by the signal handler only.
volatile std::sig_atomic_t g_interrupted = 0;

void OnInterrupt(int signal_number) { g_interrupted = signal_number; }

// A closed terminal, timeout(1) or a service manager stop the run as Ctrl+C does: the export
// is cancelled, its children killed and its files removed before we exit.
void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
}

int CancelledExitCode() { return 128 + (g_interrupted ? g_interrupted : SIGINT); }

int Cancelled() {
  PrintLine("Сборка отменена.");
  return CancelledExitCode();
}

// "1280x720:8000:h264"
bool ParseProfile(const std::string& text, TEncodeProfile& profile) {
  int width = 0, height = 0, kbps = 0;
  char codec[16] = {};
  if (std::sscanf(text.c_str(), "%dx%d:%d:%15s", &width, &height, &kbps, codec) != 4) return false;
  const std::string name = LowerAscii(codec);
  if (width < 2 || height < 2 || kbps < 100 || (name != "h264" && name != "hevc")) return false;
  profile = TEncodeProfile{true, width, height, kbps, name};
  return true;
}

// The questions are written with CR LF line ends; a terminal wants LF.
std::string TerminalText(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (char c : text)
    if (c != '\r') result.push_back(c);
  return result;
}

// How far the work is: for a person watching a terminal only, never mixed into the output.
void PrintProgress(const std::string& status) {
  static const bool terminal = ::isatty(STDERR_FILENO) == 1;
  if (!terminal) return;
  std::fprintf(stderr, "%s\n", status.c_str());
}

bool WriteReportJson(const TExportReport& report, const std::string& path) {
  nlohmann::ordered_json root;
  root["success"] = report.Success;
  root["cancelled"] = report.Cancelled;
  root["error"] = report.Error;
  root["output"] = report.Output;
  root["packet_sum"] = report.PacketSum;
  root["final_packets"] = report.FinalPackets;
  root["picture_route"] = report.PictureRoute;
  root["sound_route"] = report.SoundRoute;
  root["parts"] = nlohmann::ordered_json::array();
  for (const TSegmentReport& part : report.Parts)
    root["parts"].push_back({{"segment", part.Segment},
                             {"file", part.File},
                             {"requested_start", part.RequestedStart},
                             {"actual_start", part.ActualStart},
                             {"length", part.Length},
                             {"slot", part.Slot},
                             {"packets", part.Packets},
                             {"reencoded", part.Reencoded}});
  std::string error;
  if (WriteFileAtomic(
          path, root.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n", error))
    return true;
  std::fprintf(stderr, "Не удалось записать отчёт %s: %s\n", path.c_str(), error.c_str());
  return false;
}

// Serves the workers' hand-overs until the thread ends; Ctrl+C becomes its cancel request.
template <typename TThread>
void WaitServing(TThread& thread) {
  auto* queue = dynamic_cast<TQueueDispatcher*>(CurrentGuiDispatcher());
  while (!thread.Finished()) {
    if (g_interrupted) thread.Cancel();
    if (queue) queue->WaitAndRun(50);
  }
  thread.WaitFor();
}

// 0 when the inserts are made, otherwise the exit code.
int GenerateInserts(const TProject& project, const TGenRequests& requests) {
  TGenerateThread generator(requests, project.master);
  std::string last_status;
  generator.OnProgress = [&last_status](TGenerateThread& thread) {
    if (thread.Status() == last_status) return;
    last_status = thread.Status();
    PrintProgress(last_status);
  };
  generator.OnLog = [](const std::string& line) { PrintLine(line); };
  generator.Start();
  WaitServing(generator);
  if (generator.Cancelled() || g_interrupted) return Cancelled();
  if (!generator.Error().empty()) {
    PrintLine(generator.Error());
    return 1;
  }
  return 0;
}

// Prints a question; true when it may be taken as answered Yes.
bool Ask(const std::string& question, bool yes) {
  if (question.empty()) return true;
  PrintLine(TerminalText(question));
  if (!yes) PrintLine("(ответ «да» даёт ключ --yes)");
  return yes;
}

int RunExport(const TProject& project, const TAssemblyPlan& plan, const TAssembleOptions& options) {
  for (const std::string& line : AssemblyStartLog(plan, options.output)) PrintLine(line);
  TExportThread exporter(plan.Video, plan.Audio, options.output, project.master, options.profile,
                         options.keep_temp);
  exporter.SetSoundCopy(!options.encode_sound);
  exporter.SetCacheFolder(project.CacheDir());
  std::string last_status;
  exporter.OnProgress = [&last_status](TExportThread& thread) {
    if (thread.Status() == last_status) return;
    last_status = thread.Status();
    PrintProgress(last_status);
  };
  exporter.OnLog = [](const std::string& line) { PrintLine(line); };
  exporter.Start();
  WaitServing(exporter);
  const TExportReport& report = exporter.Report();
  for (const std::string& line : AssemblyReportLines(report)) PrintLine(line);
  if (!options.report_json.empty() && !WriteReportJson(report, options.report_json)) return 1;
  if (report.Cancelled) return CancelledExitCode();
  return AssemblyCheckPassed(report) ? 0 : 1;
}

}  // namespace

const std::vector<TCliOption>& AssemblyRunOptions() {
  static const std::vector<TCliOption> options = {
      {"--yes"}, {"--keep-temp"}, {"--encode-sound"}, {"--report-json", true}};
  return options;
}

void ReadAssemblyRunOptions(const TCliArgs& args, TAssembleOptions& options) {
  options.yes = args.Has("--yes");
  options.keep_temp = args.Has("--keep-temp");
  options.encode_sound = args.Has("--encode-sound");
  if (args.Has("--report-json")) options.report_json = ExpandFileName(args.Value("--report-json"));
}

int AssemblyStopExitCode() { return g_interrupted ? CancelledExitCode() : 0; }

int AssembleProject(const TProject& project, const TAssembleOptions& options) {
  std::string refusal = OutputPathRefusal(project, options.output);
  if (refusal.empty() && !options.report_json.empty())
    refusal = ReportPathRefusal(project, options.output, options.report_json);
  if (refusal.empty()) refusal = SourceFilesRefusal(project);
  if (!refusal.empty()) {
    PrintLine(refusal);
    return 1;
  }
  // A signal caught since an earlier file of a batch was handled stays caught: it stops this.
  CatchStopSignals();
  const TCancelQuery interrupted = [] { return g_interrupted != 0; };
  TAssemblyPlan plan = PlanAssembly(project, interrupted);
  if (g_interrupted) return Cancelled();
  if (plan.Refusal == kNothingToAssemble) {
    PrintLine(plan.Refusal);
    return 1;
  }
  // Every question comes before anything is made: a "no" must cost nothing.
  if (!Ask(plan.ReencodeQuestion, options.yes)) return kExitUnanswered;
  if (!Ask(ContainerQuestion(plan, options.output), options.yes)) return kExitUnanswered;
  if (!plan.Requests.empty()) {
    if (const int code = GenerateInserts(project, plan.Requests)) return code;
    plan = PlanAssembly(project, interrupted);
  }
  if (g_interrupted) return Cancelled();
  if (!plan.Ok) {
    PrintLine(plan.Refusal);
    return 1;
  }
  return RunExport(project, plan, options);
}

namespace {

int RunAssemble(const TCliArgs& args) {
  TAssembleOptions options;
  ReadAssemblyRunOptions(args, options);
  if (args.Has("--reencode") && !ParseProfile(args.Value("--reencode"), options.profile)) {
    std::fprintf(stderr, "Неверный профиль --reencode: %s\nИспользование: ruko-cli %s\n",
                 args.Value("--reencode").c_str(), kUsage);
    return 1;
  }
  options.output = ExpandFileName(args.positional[1]);
  TProject project;
  std::string error;
  if (!project.LoadFromFile(args.positional[0], error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  RefreshRotations(project);
  return AssembleProject(project, options);
}

std::vector<TCliOption> AssembleOptions() {
  std::vector<TCliOption> options = AssemblyRunOptions();
  options.push_back({"--reencode", true});
  return options;
}

TCliRegistrar g_assemble({"assemble", kUsage, &RunAssemble, kHelp, AssembleOptions(), 2, 2});

}  // namespace
