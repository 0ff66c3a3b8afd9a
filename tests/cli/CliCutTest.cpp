// ruko-cli cut: ranges of a numbered source kept in order and joined through the assembly,
// judged by which source frame each output frame shows; refused ranges cost nothing; the batch
// form goes on after a file it cannot read.
#include <gtest/gtest.h>

#include <cmath>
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

constexpr int kFps = 25;
constexpr int kGop = 25;  // keyframes at 0, 1, 2, 3 s

// A 4 s numbered source with a keyframe every second and AAC sound.
bool MakeNumberedSource(const std::string& path, std::string& error, double length = 4) {
  TVideoSpec spec = H264Spec();
  spec.width = 192;
  spec.height = 32;
  spec.duration = length;
  spec.gop = kGop;
  spec.picture_source = FrameCodeSource(spec.width, spec.height, "25", length);
  return MakeVideo(path, spec, error);
}

std::vector<std::string> CutArgs(const std::string& source, const std::string& output,
                                 const std::vector<std::string>& ranges) {
  std::vector<std::string> args = {"cut", source, output};
  for (const std::string& range : ranges) args.insert(args.end(), {"--range", range});
  return args;
}

// "2.5", "0:02.5" or "00:00:02.500" in seconds.
double ClockSeconds(const std::string& text) {
  double seconds = 0;
  size_t from = 0;
  for (size_t colon; (colon = text.find(':', from)) != std::string::npos; from = colon + 1)
    seconds = (seconds + std::stod(text.substr(from, colon - from))) * 60;
  return seconds + std::stod(text.substr(from));
}

// The frames the ranges ask for, in order.
std::vector<int> FramesOfRanges(const std::vector<std::string>& ranges);

// Source frames [from, to) appended to numbers.
void AppendFrames(std::vector<int>& numbers, double from, double to) {
  for (long n = std::lround(from * kFps); n < std::lround(to * kFps); ++n)
    numbers.push_back(static_cast<int>(n));
}

std::vector<int> FramesOfRanges(const std::vector<std::string>& ranges) {
  std::vector<int> numbers;
  for (const std::string& range : ranges) {
    const size_t dash = range.find('-');
    AppendFrames(numbers, ClockSeconds(range.substr(0, dash)), ClockSeconds(range.substr(dash + 1)));
  }
  return numbers;
}

// A snap start moved to a keyframe is the only place a part starts elsewhere than asked.
void ExpectPullsOnKeyframes(const nlohmann::json& report) {
  for (const nlohmann::json& part : report["parts"]) {
    const double actual = part["actual_start"].get<double>();
    if (std::abs(actual - part["requested_start"].get<double>()) < 1e-3) continue;
    const double keyframes = actual * kFps / kGop;
    EXPECT_NEAR(keyframes, std::round(keyframes), 1e-3) << part.dump();
  }
}

// The frames the report says each part copied or encoded, in order.
std::vector<int> FramesOfReport(const nlohmann::json& report) {
  std::vector<int> numbers;
  for (const nlohmann::json& part : report["parts"]) {
    const double start = part["actual_start"].get<double>();
    AppendFrames(numbers, start, start + part["length"].get<double>());
  }
  return numbers;
}

std::vector<int> ShownFrames(const std::string& output, const std::string& work_folder) {
  TShownNumbers shown;
  std::string error;
  EXPECT_TRUE(ReadFrameNumbers(output, work_folder, shown, error)) << error;
  return shown.Numbers;
}

// What decoding prints at warning level: nothing for a clean file.
std::string DecodeWarningsOf(const std::string& path) {
  TToolRun run =
      RunTool(FixtureFfmpeg(), {"-v", "warning", "-nostdin", "-i", path, "-f", "null", "-"});
  return run.ExitCode == 0 ? run.Output : "exit " + std::to_string(run.ExitCode) + run.Output;
}

nlohmann::json ReadJson(const std::string& path) {
  std::ifstream file(path);
  return nlohmann::json::parse(file, nullptr, false);
}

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

struct TCutCase {
  const char* name;
  std::vector<std::string> ranges;
  bool precise;
  const char* ext;
  bool exact;  // every edge lands where asked (on keyframes, or precise)
};

}  // namespace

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
      EXPECT_EQ(shown.size(), asked.size());
      EXPECT_NE(shown, asked);
      ExpectPullsOnKeyframes(report);
    }
    bool reencoded = false;
    for (const nlohmann::json& part : report["parts"]) reencoded |= part["reencoded"].get<bool>();
    EXPECT_EQ(reencoded, c.precise && std::string(c.name) != "PreciseOnKeyframesCopies");
  }
  ExpectNoExportTempFolders(dir_->Path());
}
