// ruko-cli as a tool for scripts: help for every command with the exit codes, the version,
// and JSON outputs that hold the same figures as the text ones.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "support/MediaFixtures.h"
#include "support/RunTool.h"
#include "support/TempDir.h"

TEST(CliHelp, EveryCommandHasHelpWithTheExitCodes) {
  // The commands are listed by hand, so a new one is covered only after its name is added here.
  for (const char* command : {"info", "resave", "probe", "keyframes", "assemble", "cut", "remux"}) {
    TToolRun run = RunTool(RUKO_CLI_PATH, {command, "--help"});
    EXPECT_EQ(run.ExitCode, 0) << command;
    EXPECT_EQ(run.Out.rfind(std::string("Использование: ruko-cli ") + command, 0), 0u) << run.Out;
    EXPECT_NE(run.Out.find("Коды выхода: 0"), std::string::npos) << run.Out;
    EXPECT_EQ(run.Err, "");
  }
  TToolRun all = RunTool(RUKO_CLI_PATH, {"--help"});
  EXPECT_EQ(all.ExitCode, 0);
  EXPECT_NE(all.Out.find("ruko-cli remux"), std::string::npos);
  TToolRun version = RunTool(RUKO_CLI_PATH, {"--version"});
  EXPECT_EQ(version.ExitCode, 0);
  // The prefix fixes the major version at 0, so this line has to change when that number does.
  EXPECT_EQ(version.Out.rfind("ruko-cli 0.", 0), 0u) << version.Out;
}

TEST(CliJson, ProbeAndKeyframesMatchTheirTextOutput) {
  TempDir dir("ruko-cli-json");
  TVideoSpec spec = H264Spec();
  spec.duration = 2;
  // At 25 fps, 2 s are 50 frames, and a keyframe every 10 gives the 5 times expected below.
  spec.gop = 10;
  std::string file = dir.File("клип.mp4"), error;
  ASSERT_TRUE(MakeVideo(file, spec, error)) << error;

  TToolRun probe_text = RunTool(RUKO_CLI_PATH, {"probe", file});
  TToolRun probe_json = RunTool(RUKO_CLI_PATH, {"probe", file, "--json"});
  ASSERT_EQ(probe_json.ExitCode, 0) << probe_json.Err;
  nlohmann::json probe = nlohmann::json::parse(probe_json.Out);
  // The text form is JSON followed by a one-line description. Starting at size - 2 steps over the
  // final newline and finds the one before the last line: in "{}\nabc\n" the search starts at 5
  // and stops at 2, giving "{}" and "abc\n".
  size_t split = probe_text.Out.rfind('\n', probe_text.Out.size() - 2);
  EXPECT_EQ(probe["info"], nlohmann::json::parse(probe_text.Out.substr(0, split)));
  EXPECT_EQ(probe["description"].get<std::string>() + "\n", probe_text.Out.substr(split + 1));
  EXPECT_EQ(probe["info"]["width"], 64);

  TToolRun frames_text = RunTool(RUKO_CLI_PATH, {"keyframes", file});
  TToolRun frames_json = RunTool(RUKO_CLI_PATH, {"keyframes", file, "--json"});
  ASSERT_EQ(frames_json.ExitCode, 0) << frames_json.Err;
  nlohmann::json frames = nlohmann::json::parse(frames_json.Out);
  std::istringstream lines(frames_text.Out);
  std::string source;
  // The first line names where the times came from and has to be taken off before the rest is read
  // as numbers.
  std::getline(lines, source);
  EXPECT_EQ(frames["source"], source);
  std::vector<double> times;
  for (std::string line; std::getline(lines, line);) times.push_back(std::stod(line));
  // Equal sizes are required before the loop indexes both lists.
  ASSERT_EQ(frames["times"].size(), times.size());
  ASSERT_EQ(times.size(), 5u);
  for (size_t i = 0; i < times.size(); ++i)
    EXPECT_NEAR(frames["times"][i].get<double>(), times[i], 5e-7);
}
