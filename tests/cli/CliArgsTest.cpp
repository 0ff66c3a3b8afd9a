// Every ruko-cli command reads its arguments by the usual rules: options anywhere, "=" or a
// separate value, "--" ending the options, -h beside --help, and errors that name the option.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/MediaFixtures.h"
#include "support/RunTool.h"
#include "support/TempDir.h"

namespace {

// Placeholders in a case's arguments, replaced by the test's files.
constexpr const char* kFile = "<FILE>";
// No test creates this file, so a command that accepts its arguments stops at opening the project.
constexpr const char* kMissing = "<MISSING>";

// One command line with its expected outcome. The arguments hold placeholders, which Run swaps for
// real paths, so the table does not depend on the suite's temporary folder.
struct TArgsCase {
  const char* name;
  std::vector<std::string> args;
  int exit_code;
  std::string out_start;  // what standard output begins with ("" : nothing checked)
  std::string err_part;   // what standard error holds ("": empty)
};

// Makes one short clip for the whole suite. The tests only read it, so they can share it in any
// order.
class CliArgs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir("ruko-cli-args");
    TVideoSpec spec = H264Spec();
    spec.duration = 1;
    std::string error;
    ASSERT_TRUE(MakeVideo(dir_->File("клип.mp4"), spec, error)) << error;
  }
  static void TearDownTestSuite() { delete dir_; }

  static TToolRun Run(const std::vector<std::string>& pattern) {
    std::vector<std::string> args;
    // A placeholder is replaced only when it is the whole argument; inside a longer one, such as
    // "--x=<FILE>", it would reach the tool as written.
    for (const std::string& arg : pattern)
      args.push_back(arg == kFile      ? dir_->File("клип.mp4")
                     : arg == kMissing ? dir_->File("нет.ruko")
                                       : arg);
    return RunTool(RUKO_CLI_PATH, args);
  }

  static TempDir* dir_;
};

TempDir* CliArgs::dir_ = nullptr;

const std::vector<TArgsCase>& Cases() {
  // The rows after "--" show both outcomes: for probe, "--json" becomes a second argument and is
  // refused as extra, while for info "-h" is the file to open, so the error has to name it. Rows
  // with an empty last field also demand that nothing is written to standard error.
  static const std::vector<TArgsCase> cases = {
      {"OptionAfter", {"probe", kFile, "--json"}, 0, "{", ""},
      {"OptionBefore", {"probe", "--json", kFile}, 0, "{", ""},
      {"OptionBeforeDoubleDash", {"keyframes", "--json", "--", kFile}, 0, "{", ""},
      {"NoOption", {"keyframes", kFile}, 0, "mp4\n", ""},
      {"DoubleDashMakesAnArgument",
       {"probe", kFile, "--", "--json"},
       1,
       "",
       "ruko-cli probe: Лишний аргумент: --json\nИспользование: ruko-cli probe"},
      {"ShortHelpAnywhere", {"probe", kFile, "-h"}, 0, "Использование: ruko-cli probe", ""},
      {"LongHelpFirst", {"assemble", "--help", "x"}, 0, "Использование: ruko-cli assemble", ""},
      {"HelpAfterDoubleDashIsAFile", {"info", "--", "-h"}, 1, "", "-h"},
      {"UnknownLongOption",
       {"probe", kFile, "--jsn"},
       1,
       "",
       "ruko-cli probe: Неизвестный ключ: --jsn\n"},
      {"UnknownShortOption", {"probe", "-j", kFile}, 1, "", "Неизвестный ключ: -j\n"},
      {"UnknownOptionWithValue",
       {"info", "--colour=red", kMissing},
       1,
       "",
       "Неизвестный ключ: --colour\n"},
      {"SwitchWithValue",
       {"probe", "--json=yes", kFile},
       1,
       "",
       "Ключ --json не принимает значения\n"},
      {"MissingValue",
       {"assemble", kMissing, "out.mkv", "--report-json"},
       1,
       "",
       "ruko-cli assemble: Ключу --report-json нужно значение\n"},
      {"TooFewArguments", {"remux", kFile}, 1, "", "ruko-cli remux: Не хватает аргументов\n"},
      // Parsing passed in these: the project file is what is missing.
      {"ValueWithEquals",
       {"assemble", "--report-json=r.json", kMissing, "out.mkv"},
       1,
       "",
       "Файл проекта не найден"},
      {"ValueSeparate",
       {"assemble", kMissing, "--report-json", "r.json", "out.mkv", "--yes"},
       1,
       "",
       "Файл проекта не найден"},
      {"OptionsBetween",
       {"assemble", kMissing, "--yes", "--keep-temp", "out.mkv"},
       1,
       "",
       "Файл проекта не найден"},
  };
  return cases;
}

}  // namespace

TEST_F(CliArgs, EveryOrderReadsTheSame) {
  for (const TArgsCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    // The checks below are EXPECTs, so one wrong row does not hide the rows after it; the trace
    // names the row.
    TToolRun run = Run(c.args);
    EXPECT_EQ(run.ExitCode, c.exit_code) << run.Output;
    if (!c.out_start.empty()) {
      // Searching backwards from position 0 can match only at the very start, so a result of 0
      // means "begins with".
      EXPECT_EQ(run.Out.rfind(c.out_start, 0), 0u) << run.Out;
    }
    if (c.err_part.empty()) {
      EXPECT_EQ(run.Err, "");
    } else {
      EXPECT_NE(run.Err.find(c.err_part), std::string::npos) << run.Err;
    }
  }
}

// The JSON printed does not depend on where the switch stood.
TEST_F(CliArgs, OptionPositionDoesNotChangeTheAnswer) {
  TToolRun before = Run({"keyframes", "--json", kFile});
  TToolRun after = Run({"keyframes", kFile, "--json"});
  // Without this check, two failed runs with equally empty output would pass as the same answer.
  ASSERT_EQ(before.ExitCode, 0) << before.Err;
  EXPECT_EQ(before.Out, after.Out);
}
