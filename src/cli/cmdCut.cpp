// ruko-cli cut SOURCE OUTPUT --range A-B ... and ruko-cli cut --output-dir DIR SOURCE...:
// the ranges of a source kept in order and joined, through the same plan, writer, check and
// report as an assembly, on a project built in memory.
#include <unistd.h>

#include <cstdio>
#include <set>

#include "model/uProject.h"
#include "platform/uPaths.h"
#include "uCliAssemble.h"
#include "uCliCommands.h"
#include "uCutProject.h"
#include "uCutRanges.h"

namespace {

// The second line spells out "ruko-cli" itself because the help printers put that prefix before
// the usage text once, so it covers the first line alone.
constexpr const char* kUsage =
    "cut ИСТОЧНИК ВЫХОД --range НАЧАЛО-КОНЕЦ [--range ...] [--ranges-file ФАЙЛ] [--precise] "
    "[--yes] [--report-json ФАЙЛ]\n"
    "  ruko-cli cut --ranges-file ФАЙЛ --output-dir ПАПКА [--format mkv|mp4] ИСТОЧНИК...";
constexpr const char* kHelp =
    "Оставляет из ИСТОЧНИКА заданные отрезки в заданном порядке и склеивает их в ВЫХОД\n"
    "так же, как собирается проект: копированием потоков, с проверкой результата и\n"
    "отчётом. Время — в секундах (12.5) или ЧЧ:ММ:СС.ммм (0:01:02.500); края отрезков\n"
    "ложатся на кадры источника, как правки на монтаже: кадр на времени НАЧАЛО входит в\n"
    "отрезок, кадр на времени КОНЕЦ — нет. Пустые, перекрывающиеся и выходящие за конец\n"
    "файла отрезки отвергаются до начала работы. Без --precise край между ключевыми\n"
    "кадрами сдвигается к ключевому кадру, как срез «по ключу» на монтаже.\n"
    "  --range НАЧАЛО-КОНЕЦ  отрезок (ключ повторяется; также «НАЧАЛО КОНЕЦ»)\n"
    "  --ranges-file ФАЙЛ    отрезки из файла, по одному в строке (после --range);\n"
    "                        от # до конца строки — комментарий\n"
    "  --precise             края точно по кадрам: кусок у края перекодируется\n"
    "  --yes                 ответить «да» на вопросы сборки\n"
    "  --keep-temp           оставить промежуточные куски\n"
    "  --encode-sound        пересжать весь звук, не копируя кадры AAC источника\n"
    "  --report-json ФАЙЛ    записать отчёт о сборке в ФАЙЛ как JSON (один ИСТОЧНИК)\n"
    "  --output-dir ПАПКА    те же отрезки из каждого ИСТОЧНИКА в ПАПКА/ИМЯ.РАСШИРЕНИЕ;\n"
    "                        после файла с ошибкой работа идёт дальше, в конце — итог,\n"
    "                        код выхода 1, если хоть один файл не удался\n"
    "  --format mkv|mp4      контейнер файлов в ПАПКЕ (по умолчанию — как у источника)\n";

// The parsed command line, shared unchanged by the sources of a batch. An empty output_dir selects
// the single-source form, where the two positional arguments are source and output; otherwise the
// positionals are all sources.
struct TCutRequest {
  TCutRanges ranges;
  bool precise = false;
  TAssembleOptions run;  // output set per source
  std::string output_dir;
  std::string format;  // ".mkv", ".mp4" or "" for the source's own
};

// Flushed at once so that, with stdout going to a file or pipe, a heading still appears before the
// work it announces and keeps its place relative to stderr.
void PrintLine(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Appends to ranges and stops at the first bad one, leaving those already read in place. The order
// of the output follows from this: "--ranges-file list --range 1-2" still puts 1-2 first, then the
// lines of list.
bool ReadRanges(const TCliArgs& args, TCutRanges& ranges, std::string& error) {
  for (const std::string& text : args.Values("--range")) {
    TCutRange range;
    if (!ParseCutRange(text, range, error)) return false;
    ranges.push_back(range);
  }
  for (const std::string& file : args.Values("--ranges-file"))
    if (!ReadRangesFile(ExpandFileName(file), ranges, error)) return false;
  return true;
}

// What the command line asks for; "" in error when it can be run.
TCutRequest ReadRequest(const TCliArgs& args, std::string& error) {
  // On an error the request comes back partly filled, so the caller has to test error before using
  // it.
  TCutRequest request;
  request.precise = args.Has("--precise");
  ReadAssemblyRunOptions(args, request.run);
  // Expanded only when given, because the empty string is what marks the single-source form
  // further on.
  request.output_dir = args.Has("--output-dir") ? ExpandFileName(args.Value("--output-dir")) : "";
  const std::string format = LowerAscii(args.Value("--format"));
  if (!ReadRanges(args, request.ranges, error)) return request;
  // Before any source is read: the frame grid refines this check per source.
  error = RangesRefusal(request.ranges, TFrameGrid{}, 0);
  if (!error.empty()) return request;
  // The single form needs exactly two positionals; RunCut relies on this when it indexes them.
  if (request.output_dir.empty()) {
    if (args.positional.size() != 2)
      error = "Нужны ИСТОЧНИК и ВЫХОД (или --output-dir ПАПКА и источники)";
    else if (args.Has("--format"))
      error = "--format — только с --output-dir: контейнер ВЫХОДА задаёт его расширение";
  } else {
    // Has is tested next to the value so that "--format=" with nothing after it is refused too.
    // Past this check an empty format means the option was absent.
    if (args.Has("--report-json"))
      error = "--report-json — только для одного ИСТОЧНИКА, без --output-dir";
    else if (args.Has("--format") && format != "mkv" && format != "mp4")
      error = "Неверный --format " + args.Value("--format") + ": нужно mkv или mp4";
    // Stored with its dot, the form BatchOutput passes to ChangeFileExt: "MKV" was lowered to
    // "mkv" and becomes ".mkv".
    request.format = format.empty() ? "" : "." + format;
  }
  return request;
}

// One source into output; the exit code as an assembly has it.
int CutOne(const std::string& source, const std::string& output, const TCutRequest& request) {
  // The project must be declared before the cache scope: locals are destroyed in reverse order, so
  // the scope can still read the project's cache folder when it cleans up, on the early return as
  // well.
  TProject project;
  TCutCacheScope cache(project);
  std::string error;
  if (!BuildCutProject(project, source, request.ranges, request.precise, error)) {
    std::fprintf(stderr, "%s: %s\n", source.c_str(), error.c_str());
    return 1;
  }
  // A copy, since the request is shared by the whole batch and just the output differs from source
  // to source.
  TAssembleOptions options = request.run;
  options.output = output;
  return AssembleProject(project, options);
}

// With output folder /out and format ".mkv", /a/film.avi becomes /out/film.mkv; with no format it
// stays /out/film.avi. The source's folder is dropped, which is why names can collide.
std::string BatchOutput(const std::string& source, const TCutRequest& request) {
  const std::string ext = request.format.empty() ? ExtractFileExt(source) : request.format;
  return IncludeTrailingDelimiter(request.output_dir) + ChangeFileExt(ExtractFileName(source), ext);
}

// Two sources of one name in different folders would write one file: refused before any work.
std::string SharedOutputRefusal(const std::vector<std::string>& sources,
                                const TCutRequest& request) {
  // insert reports false in second when the path is already there. Comparing finished output paths
  // rather than source names also catches film.avi and film.mov under "--format mkv", and one
  // source listed twice.
  std::set<std::string> outputs;
  for (const std::string& source : sources)
    if (!outputs.insert(BatchOutput(ExpandFileName(source), request)).second)
      return "Два источника дают один выход " + BatchOutput(ExpandFileName(source), request) +
             ": переименуйте один из них";
  return {};
}

// Runs the sources one after another and carries on past a failed one. The result is 0 when all
// succeeded, 1 when some failed, or the stop code when a signal ended the batch.
int CutMany(const std::vector<std::string>& sources, const TCutRequest& request) {
  // Checked before the folder is created, so a refused batch leaves nothing behind.
  if (const std::string refusal = SharedOutputRefusal(sources, request); !refusal.empty()) {
    std::fprintf(stderr, "ruko-cli cut: %s\n", refusal.c_str());
    return 1;
  }
  if (!DirectoryExists(request.output_dir) && !ForceDirectories(request.output_dir)) {
    std::fprintf(stderr, "Не удалось создать папку %s\n", request.output_dir.c_str());
    return 1;
  }
  // The running counter is for a person watching; with stderr redirected it is left out, while the
  // "==" headings on stdout are printed either way.
  const bool terminal = ::isatty(STDERR_FILENO) == 1;
  std::vector<std::string> failed;
  for (size_t i = 0; i < sources.size(); ++i) {
    const std::string source = ExpandFileName(sources[i]);
    const std::string output = BatchOutput(source, request);
    if (terminal) std::fprintf(stderr, "[%zu/%zu] %s\n", i + 1, sources.size(), source.c_str());
    PrintLine("== " + source + " -> " + output);
    const int code = CutOne(source, output, request);
    // Asked before the failure is recorded: after a stop signal the loop must end here, without
    // the summary, instead of counting the file as failed and starting the next. Ctrl+C gives 128
    // + 2 = 130.
    if (const int stopped = AssemblyStopExitCode()) return stopped;
    // Any nonzero code counts, including 2 for an unanswered question, so in a batch that ends up
    // as exit code 1.
    if (code != 0) failed.push_back(ExtractFileName(source));
  }
  // Failures are subtracted from the total: 7 sources with 2 failed give 5 of 7, followed by the
  // two names.
  std::string summary = "Нарезано файлов: " + std::to_string(sources.size() - failed.size()) +
                        " из " + std::to_string(sources.size());
  for (size_t i = 0; i < failed.size(); ++i)
    summary += (i == 0 ? "; не удалось: " : ", ") + failed[i];
  PrintLine(summary);
  return failed.empty() ? 0 : 1;
}

// Main has checked for at least one positional; the stricter rules that depend on --output-dir are
// settled in ReadRequest before either branch runs.
int RunCut(const TCliArgs& args) {
  std::string error;
  const TCutRequest request = ReadRequest(args, error);
  if (!error.empty()) {
    std::fprintf(stderr, "ruko-cli cut: %s\n", error.c_str());
    return 1;
  }
  if (!request.output_dir.empty()) return CutMany(args.positional, request);
  return CutOne(ExpandFileName(args.positional[0]), ExpandFileName(args.positional[1]), request);
}

// Works on a copy of the shared assembly switches. The parser rejects names that are not in this
// list, so an option read in ReadRequest has to be added here as well.
std::vector<TCliOption> CutOptions() {
  std::vector<TCliOption> options = AssemblyRunOptions();
  options.insert(options.end(), {{"--range", true},
                                 {"--ranges-file", true},
                                 {"--precise"},
                                 {"--output-dir", true},
                                 {"--format", true}});
  return options;
}

// No upper limit on positionals because a batch takes as many sources as are given. The exact
// count for the single form cannot be expressed here and is left to ReadRequest.
TCliRegistrar g_cut({"cut", kUsage, &RunCut, kHelp, CutOptions(), 1, kAnyCount});

}  // namespace
