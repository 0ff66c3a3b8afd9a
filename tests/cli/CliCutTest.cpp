// ruko-cli cut: ranges of a numbered source kept in order and joined through the assembly,
// judged by which source frame each output frame shows; refused ranges cost nothing; the batch
// form goes on after a file it cannot read.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/uPaths.h"
#include "support/ExportChecks.h"
#include "support/FrameCode.h"
#include "support/MediaFixtures.h"
#include "support/RunTool.h"
#include "support/TempDir.h"

namespace {

// Has to agree with the "25" given to FrameCodeSource below, because the tests turn seconds into
// frame numbers with it: 0.4 s is frame 10.
constexpr int kFps = 25;
constexpr int kGop = 25;  // keyframes at 0, 1, 2, 3 s

// A 4 s numbered source with a keyframe every second and AAC sound.
bool MakeNumberedSource(const std::string& path, std::string& error, double length = 4) {
  TVideoSpec spec = H264Spec();
  spec.width = 192;
  spec.height = 32;
  spec.duration = length;
  spec.gop = kGop;
  // The numbers are drawn into the picture for the same length as the file, so a decoded frame
  // tells which source frame it was. The default 4 s give frames 0 to 99.
  spec.picture_source = FrameCodeSource(spec.width, spec.height, "25", length);
  return MakeVideo(path, spec, error);
}

std::vector<std::string> CutArgs(const std::string& source, const std::string& output,
                                 const std::vector<std::string>& ranges) {
  std::vector<std::string> args = {"cut", source, output};
  // Each range gets its own --range, in the order given, since that order is also the order of the
  // parts in the output.
  for (const std::string& range : ranges) args.insert(args.end(), {"--range", range});
  return args;
}

// "2.5", "0:02.5" or "00:00:02.500" in seconds.
double ClockSeconds(const std::string& text) {
  double seconds = 0;
  size_t from = 0;
  // Each colon turns what was read so far into the next smaller unit: "1:02:03.5" goes 60, then
  // (60 + 2) * 60 = 3720, and the last field makes 3723.5. Text without a colon skips the loop.
  // std::stod throws on a field that is not a number, so only well-formed ranges may come here.
  for (size_t colon; (colon = text.find(':', from)) != std::string::npos; from = colon + 1)
    seconds = (seconds + std::stod(text.substr(from, colon - from))) * 60;
  return seconds + std::stod(text.substr(from));
}

// The frames the ranges ask for, in order.
std::vector<int> FramesOfRanges(const std::vector<std::string>& ranges);

// Source frames [from, to) appended to numbers.
void AppendFrames(std::vector<int>& numbers, double from, double to) {
  // Both edges are rounded to the frame grid and the end is left out, so ranges that touch share
  // no frame: 1-2 gives 25 to 49 and 2-3 starts at 50. An edge halfway between frames rounds up:
  // 0-0.5 ends at 12.5, taken as 13, and gives frames 0 to 12.
  for (long n = std::lround(from * kFps); n < std::lround(to * kFps); ++n)
    numbers.push_back(static_cast<int>(n));
}

std::vector<int> FramesOfRanges(const std::vector<std::string>& ranges) {
  std::vector<int> numbers;
  for (const std::string& range : ranges) {
    // The first dash splits the range, which works because a time holds no dash of its own. Ranges
    // are neither sorted nor merged: "1-2" then "0-0.5" gives 25 to 49, then 0 to 12.
    const size_t dash = range.find('-');
    AppendFrames(numbers, ClockSeconds(range.substr(0, dash)),
                 ClockSeconds(range.substr(dash + 1)));
  }
  return numbers;
}

// A snap start moved to a keyframe is the only place a part starts elsewhere than asked.
void ExpectPullsOnKeyframes(const nlohmann::json& report) {
  for (const nlohmann::json& part : report["parts"]) {
    const double actual = part["actual_start"].get<double>();
    // Parts that start where asked are skipped. The millisecond of slack absorbs rounding in the
    // report and is far below the 0.04 s of a frame.
    if (std::abs(actual - part["requested_start"].get<double>()) < 1e-3) continue;
    // The start counted in keyframe intervals: a part moved from 1.4 s to 1 s gives 1 * 25 / 25 =
    // 1, a whole number, while a start one frame later would give 1.04 and fail.
    const double keyframes = actual * kFps / kGop;
    EXPECT_NEAR(keyframes, std::round(keyframes), 1e-3) << part.dump();
  }
}

// The frames the report says each part copied or encoded, in order.
std::vector<int> FramesOfReport(const nlohmann::json& report) {
  std::vector<int> numbers;
  for (const nlohmann::json& part : report["parts"]) {
    // Uses the actual start, not the requested one, so the result can be compared with the decoded
    // frames even when a part was moved to a keyframe.
    const double start = part["actual_start"].get<double>();
    AppendFrames(numbers, start, start + part["length"].get<double>());
  }
  return numbers;
}

std::vector<int> ShownFrames(const std::string& output, const std::string& work_folder) {
  TShownNumbers shown;
  std::string error;
  // An EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
  // function that returns one. The caller still gets whatever was read.
  EXPECT_TRUE(ReadFrameNumbers(output, work_folder, shown, error)) << error;
  return shown.Numbers;
}

// What decoding prints at warning level: nothing for a clean file.
std::string DecodeWarningsOf(const std::string& path) {
  TToolRun run =
      RunTool(FixtureFfmpeg(), {"-v", "warning", "-nostdin", "-i", path, "-f", "null", "-"});
  // A failed run gives text that starts with "exit", so comparing with an empty string fails even
  // when ffmpeg printed nothing.
  return run.ExitCode == 0 ? run.Output : "exit " + std::to_string(run.ExitCode) + run.Output;
}

nlohmann::json ReadJson(const std::string& path) {
  std::ifstream file(path);
  // With exceptions turned off, a missing or broken file gives a discarded value instead of a
  // throw, so callers should check is_object() before reading fields.
  return nlohmann::json::parse(file, nullptr, false);
}

// One numbered source is made for the suite and shared. The tests write their files into the same
// folder under different names, and a temporary export folder left by one of them would also be
// seen by a later test that looks for leftovers.
class CliCut : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir("ruko-cli-cut");
    std::string error;
    ASSERT_TRUE(MakeNumberedSource(Source(), error)) << error;
  }
  static void TearDownTestSuite() { delete dir_; }
  static std::string Source() { return dir_->File("источник.mp4"); }

  static TempDir* dir_;
};

TempDir* CliCut::dir_ = nullptr;

// The name also becomes the name of the output and report files, so it has to be unique and valid
// as a file name; ext picks the container.
struct TCutCase {
  const char* name;
  std::vector<std::string> ranges;
  bool precise;
  const char* ext;
  bool exact;  // every edge lands where asked (on keyframes, or precise)
};

}  // namespace

// Compares three accounts of each cut: the frames asked for, the frames the report claims, and the
// frames actually decoded from the output. The decoded ones have to match the report in every
// case, and the request only where no edge had to move.
TEST_F(CliCut, RangesAreKeptInOrderAndChecked) {
  const std::vector<TCutCase> cases = {
      {"AtKeyframes", {"1-2", "0-0.5"}, false, ".mp4", true},
      {"AtKeyframesAsClockTimes", {"00:00:02.000-00:00:03", "0:00.000-1"}, false, ".mkv", true},
      {"BetweenKeyframesPrecise", {"0.4-1.6", "2.2-2.8"}, true, ".mkv", true},
      {"BetweenKeyframesPreciseIntoMp4", {"1.28-3.5"}, true, ".mp4", true},
      {"BetweenKeyframesSnapped", {"1.4-2.4", "0.2-0.6"}, false, ".mp4", false},
      {"PreciseOnKeyframesCopies", {"1-2"}, true, ".mkv", true},
  };
  for (const TCutCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string output = dir_->File(std::string(c.name) + c.ext);
    const std::string report_path = dir_->File(std::string(c.name) + ".json");
    std::vector<std::string> args = CutArgs(Source(), output, c.ranges);
    args.insert(args.end(), {"--yes", "--report-json", report_path});
    if (c.precise) args.push_back("--precise");
    TToolRun run = RunTool(RUKO_CLI_PATH, args);
    // Exit code 0 is the built-in check passed.
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_NE(run.Out.find("СВЕРКА ПРОЙДЕНА"), std::string::npos) << run.Out;
    const nlohmann::json report = ReadJson(report_path);
    ASSERT_TRUE(report.is_object());
    EXPECT_TRUE(report["success"].get<bool>());
    EXPECT_EQ(DecodeWarningsOf(output), "");
    const std::vector<int> shown = ShownFrames(output, dir_->Path());
    EXPECT_EQ(shown, FramesOfReport(report));
    const std::vector<int> asked = FramesOfRanges(c.ranges);
    if (c.exact) {
      EXPECT_EQ(shown, asked);
    } else {
      // Snapping moves a part but keeps its length: 1.4-2.4 and 0.2-0.6 ask for 25 + 10 = 35
      // frames, and 35 have to come out, though not the same ones.
      EXPECT_EQ(shown.size(), asked.size());
      EXPECT_NE(shown, asked);
      ExpectPullsOnKeyframes(report);
    }
    bool reencoded = false;
    for (const nlohmann::json& part : report["parts"]) reencoded |= part["reencoded"].get<bool>();
    // Encoding is expected only in precise mode with an edge between keyframes. The 1-2 case has
    // both edges on keyframes, so even in precise mode its parts are plain copies.
    EXPECT_EQ(reencoded, c.precise && std::string(c.name) != "PreciseOnKeyframesCopies");
  }
  ExpectNoExportTempFolders(dir_->Path());
}

// Every refusal comes before any work: no output, no temporary folder, exit code 1.
TEST_F(CliCut, RangesThatCannotBeCutAreRefused) {
  const std::string ranges_file = dir_->File("плохие.txt");
  {
    std::ofstream file(ranges_file);
    file << "# first the good one\n0.5 1\n\n1-x  # not a time\n";
  }
  struct TRefusedCase {
    const char* name;
    std::vector<std::string> extra;
    std::string message;
  };
  // Some ranges sit right at a limit. 0-2.04 ends at frame 51 and so shares just frame 50 with
  // 2-3. 2-2.01 runs from 50 to 50.25, which rounds back to 50 and leaves no frame, although its
  // end is later than its start.
  const std::vector<TRefusedCase> cases = {
      {"Overlapping",
       {"--range", "0-1.5", "--range", "1-2"},
       "Отрезки «0-1.5» и «1-2» перекрываются"},
      {"OverlappingOutOfOrder", {"--range", "2-3", "--range", "0-2.04"}, "перекрываются"},
      {"Empty", {"--range", "2-2"}, "Пустой отрезок «2-2»"},
      {"Backwards", {"--range", "3-1"}, "Пустой отрезок «3-1»"},
      {"ShorterThanAFrame",
       {"--range", "2-2.01"},
       "Пустой отрезок «2-2.01»: в нём нет ни одного кадра"},
      {"PastTheEnd", {"--range", "3-4.5"}, "Отрезок «3-4.5» выходит за конец файла"},
      {"NotATime", {"--range", "1:75-2"}, "Неверный отрезок «1:75-2»"},
      {"NoRange", {}, "Не задано ни одного отрезка"},
      {"BadLineOfAFile",
       {"--ranges-file", ranges_file},
       ranges_file + ":4: Неверный отрезок «1-x»"},
      {"MissingFile",
       {"--ranges-file", dir_->File("нет.txt")},
       "Не удалось прочитать файл отрезков"},
      {"FormatWithoutOutputDir",
       {"--range", "0-1", "--format", "mkv"},
       "--format — только с --output-dir"},
  };
  // One path serves all the cases, since none of them may create it.
  const std::string output = dir_->File("отказ.mp4");
  for (const TRefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"cut", Source(), output, "--yes"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    TToolRun run = RunTool(RUKO_CLI_PATH, args);
    EXPECT_EQ(run.ExitCode, 1) << run.Output;
    EXPECT_NE(run.Err.find(c.message), std::string::npos) << run.Err;
    EXPECT_EQ(run.Out, "");
    EXPECT_FALSE(FileExists(output));
  }
  ExpectNoExportTempFolders(dir_->Path());
}

// A ranges file with comments, blank lines and both forms of a range.
TEST_F(CliCut, RangesFileReadsBothForms) {
  const std::string ranges_file = dir_->File("отрезки.txt");
  {
    std::ofstream file(ranges_file);
    // The first range is two times split by spaces, with indentation and a trailing comment; the
    // second is clock times joined by a dash. They are out of time order on purpose, so a reader
    // that sorted them would fail.
    file << "# кадры 50..74, затем 0..24\n\n  2 3   # пробелы\n0:00:00.000-00:00:01.000\n";
  }
  const std::string output = dir_->File("из-файла.mkv");
  TToolRun run = RunTool(RUKO_CLI_PATH, {"cut", "--ranges-file", ranges_file, Source(), output});
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  EXPECT_EQ(ShownFrames(output, dir_->Path()), FramesOfRanges({"2-3", "0-1"}));
}

// The same ranges on many files: an unreadable one among them is reported and skipped, the
// others are made and checked, and the exit code says that one failed.
TEST_F(CliCut, BatchGoesOnAfterAFailingFile) {
  // A folder of its own with two 2 s sources, which is long enough for both ranges.
  TempDir dir("ruko-cli-cut-batch");
  std::string error;
  const std::string first = dir.File("первый.mp4"), second = dir.File("второй.mkv");
  ASSERT_TRUE(MakeNumberedSource(first, error, 2)) << error;
  ASSERT_TRUE(MakeNumberedSource(second, error, 2)) << error;
  const std::string broken = dir.File("сломан.mp4");
  // The temporary stream is closed at the end of the statement, so the content is on disk before
  // the tool runs.
  std::ofstream(broken) << "not a video";
  const std::string ranges_file = dir.File("отрезки.txt");
  std::ofstream(ranges_file) << "1-1.5\n0.2-0.6 # between keyframes\n";
  const std::string out_dir = dir.File("готово");

  // The empty string stands for a run without --format, where each output keeps its source's
  // extension; with mkv, the first file changes container as well.
  for (const char* format : {"", "mkv"}) {
    SCOPED_TRACE(format);
    std::vector<std::string> args = {"cut",   "--ranges-file", ranges_file, "--output-dir",
                                     out_dir, first,           broken,      second};
    if (*format) args.insert(args.end(), {"--format", format});
    TToolRun run = RunTool(RUKO_CLI_PATH, args);
    EXPECT_EQ(run.ExitCode, 1) << run.Output;
    EXPECT_NE(run.Out.find("Нарезано файлов: 2 из 3; не удалось: сломан.mp4\n"), std::string::npos)
        << run.Out;
    EXPECT_NE(run.Err.find(broken + ": "), std::string::npos) << run.Err;
    const std::string ext = *format ? ".mkv" : ".mp4";
    for (const std::string& made : {out_dir + "/первый" + ext, out_dir + "/второй.mkv"}) {
      SCOPED_TRACE(made);
      ASSERT_TRUE(FileExists(made));
      EXPECT_EQ(DecodeWarningsOf(made), "");
      const std::vector<int> shown = ShownFrames(made, dir.Path());
      // Only the count is compared, because the second range starts between keyframes and its
      // frames may shift. The count stays 13 + 10 = 23: frames 25 to 37, then ten more.
      EXPECT_EQ(shown.size(), FramesOfRanges({"1-1.5", "0.2-0.6"}).size());
      ASSERT_FALSE(shown.empty());
      // The first range starts at 1 s, which is a keyframe, so the output has to open with frame 1
      // * 25.
      EXPECT_EQ(shown.front(), kFps);
    }
    EXPECT_FALSE(FileExists(out_dir + "/сломан" + ext));
    // Every file passed the built-in check.
    size_t checks = 0;
    // Counts the passed checks in the output, continuing just past the start of each match. The
    // two readable files should give one each.
    for (size_t at = run.Out.find("СВЕРКА ПРОЙДЕНА"); at != std::string::npos;
         at = run.Out.find("СВЕРКА ПРОЙДЕНА", at + 1))
      ++checks;
    EXPECT_EQ(checks, 2u);
  }
  ExpectNoExportTempFolders(out_dir);
}

TEST_F(CliCut, BatchOptionsAreChecked) {
  const std::string out_dir = dir_->File("папка");
  TToolRun format = RunTool(RUKO_CLI_PATH, {"cut", "--range", "0-1", "--output-dir", out_dir,
                                            "--format", "avi", Source()});
  EXPECT_EQ(format.ExitCode, 1);
  EXPECT_NE(format.Err.find("Неверный --format avi"), std::string::npos) << format.Err;
  TToolRun report = RunTool(RUKO_CLI_PATH, {"cut", "--range", "0-1", "--output-dir", out_dir,
                                            "--report-json", "r.json", Source()});
  EXPECT_EQ(report.ExitCode, 1);
  EXPECT_NE(report.Err.find("--report-json — только для одного"), std::string::npos);
  // Two sources of one name would write one file.
  const std::string other = dir_->File("другая");
  ASSERT_TRUE(ForceDirectories(other));
  // A copy under the same name in another folder: the sources differ by path, but their outputs in
  // one --output-dir would collide.
  std::filesystem::copy_file(Source(), other + "/источник.mp4");
  TToolRun same = RunTool(RUKO_CLI_PATH, {"cut", "--range", "0-1", "--output-dir", out_dir,
                                          Source(), other + "/источник.mp4"});
  EXPECT_EQ(same.ExitCode, 1);
  EXPECT_NE(same.Err.find("Два источника дают один выход"), std::string::npos) << same.Err;
  // Checked after all three runs, so it shows that none of the refusals got as far as creating the
  // output folder.
  EXPECT_FALSE(DirectoryExists(out_dir));
}

// A file with sound only is cut on its own time (it has no frame grid), through the same run.
TEST_F(CliCut, SoundOnlySourceIsCut) {
  TAudioSpec spec;
  spec.duration = 3;
  const std::string source = dir_->File("звук.m4a"), output = dir_->File("звук-отрезки.m4a");
  std::string error;
  ASSERT_TRUE(MakeAudio(source, spec, error)) << error;
  TToolRun run = RunTool(RUKO_CLI_PATH, CutArgs(source, output, {"0.5-1.5", "2-2.5"}));
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  EXPECT_EQ(DecodeWarningsOf(output), "");
  TFileSpans spans;
  ASSERT_TRUE(FileSpans(output, spans, error)) << error;
  // One second from the first range plus half a second from the second. With no picture there are
  // no frame numbers to compare, so the length is judged instead.
  EXPECT_NEAR(spans.FormatDuration, 1.5, 0.03);
}

// Sound stays with its picture across the joins, snapped or precise: every flash has its beep.
TEST_F(CliCut, SoundStaysWithThePicture) {
  const std::string source = dir_->File("синхро.mp4");
  std::string error;
  ASSERT_TRUE(MakeSyncSource(source, 5, 160, 90, kGop, error)) << error;
  for (const bool precise : {false, true}) {
    SCOPED_TRACE(precise ? "precise" : "snapped");
    const std::string output = dir_->File(precise ? "синхро-точно.mkv" : "синхро-ключи.mp4");
    // Both starts lie between keyframes, so the snapped run has to move them and the precise run
    // has to encode; the later range comes first, so the join also jumps back in time.
    std::vector<std::string> args = CutArgs(source, output, {"3.4-4.8", "0.6-2.5"});
    if (precise) args.push_back("--precise");
    TToolRun run = RunTool(RUKO_CLI_PATH, args);
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    TGreyFrames frames;
    ASSERT_TRUE(GreyFrames(output, dir_->Path(), 16, 9, frames, error)) << error;
    std::vector<int16_t> samples;
    ASSERT_TRUE(MonoSamples(output, dir_->Path(), 48000, samples, error)) << error;
    const std::vector<double> flashes = FlashTimes(frames);
    const std::vector<double> beeps = BeepTimes(samples, 48000);
    // A minimum of flashes keeps the loop below from passing with nothing to compare. The equal
    // counts let flash and beep be paired by index, within one frame, 0.04 s.
    ASSERT_GE(flashes.size(), 3u);
    ASSERT_EQ(beeps.size(), flashes.size());
    for (size_t i = 0; i < flashes.size(); ++i)
      EXPECT_NEAR(beeps[i], flashes[i], 1.0 / kFps) << "beep #" << i;
  }
}
