// ruko-cli keyframes on files whose time stamps do not start at 0 (MPEG-TS from ffmpeg at
// 1.4 s or shifted to 4.4 s, from GStreamer at 3600 s, an MPEG-PS): the times it prints count
// from the file's start, the scale every time of a project uses, so the first keyframe of a
// picture that starts the file is at 0 and the keyframe distance is the encoder's.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/MakerFixtures.h"
#include "support/MediaFixtures.h"
#include "support/RunTool.h"
#include "support/TempDir.h"

namespace {

struct TCliClockCase {
  const char* Name;  // the file name
  std::function<bool(const std::string& path, std::string& error)> Make;
};
void PrintTo(const TCliClockCase& c, std::ostream* os) { *os << c.Name; }

// 2 s of picture only, a keyframe every 10 frames at 25 fps.
TVideoSpec PictureSpec() {
  TVideoSpec spec = H264Spec();
  spec.gop = 10;
  spec.audio_streams = 0;
  return spec;
}

const TCliClockCase kCases[] = {
    {"ffmpeg.ts", [](const std::string& path,
                     std::string& error) { return MakeVideo(path, PictureSpec(), error); }},
    {"shifted.ts",
     [](const std::string& path, std::string& error) {
       TVideoSpec spec = PictureSpec();
       spec.extra_args = {"-muxdelay", "0", "-muxpreload", "0", "-output_ts_offset", "4.4"};
       return MakeVideo(path, spec, error);
     }},
    {"gstreamer.ts",
     [](const std::string& path, std::string& error) {
       TMakerSpec spec;
       spec.gop = 10;
       spec.sound = false;
       return MakeMakerFile(path, TMaker::GstTs, spec, error);
     }},
    {"program.mpg",
     [](const std::string& path, std::string& error) {
       TVideoSpec spec = PictureSpec();
       spec.video_codec = "mpeg2video";
       spec.extra_args = {"-f", "vob"};
       return MakeVideo(path, spec, error);
     }},
};

class CliKeyframes : public ::testing::TestWithParam<TCliClockCase> {};

TEST_P(CliKeyframes, CountFromTheFileStart) {
  std::string missing;
  ASSERT_TRUE(MakerToolsPresent(missing)) << "missing: " << missing;
  TempDir dir("ruko-cli-keyframes");
  const std::string file = dir.File(GetParam().Name);
  std::string error;
  ASSERT_TRUE(GetParam().Make(file, error)) << error;

  const TToolRun text = RunTool(RUKO_CLI_PATH, {"keyframes", file});
  ASSERT_EQ(text.ExitCode, 0) << text.Err;
  std::istringstream lines(text.Out);
  std::string source;
  std::getline(lines, source);
  EXPECT_EQ(source, "ffprobe");
  std::vector<double> times;
  for (std::string line; std::getline(lines, line);) times.push_back(std::stod(line));
  ASSERT_EQ(times.size(), 5u) << text.Out;
  for (size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], 0.4 * i, 0.0005) << text.Out;

  const TToolRun json = RunTool(RUKO_CLI_PATH, {"keyframes", file, "--json"});
  ASSERT_EQ(json.ExitCode, 0) << json.Err;
  const nlohmann::json parsed = nlohmann::json::parse(json.Out);
  ASSERT_EQ(parsed["times"].size(), times.size());
  for (size_t i = 0; i < times.size(); ++i)
    EXPECT_NEAR(parsed["times"][i].get<double>(), times[i], 5e-7);
}

INSTANTIATE_TEST_SUITE_P(Sources, CliKeyframes, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name = info.param.Name;
  for (char& c : name)
    if (c == '.') c = '_';
  return name;
});

}  // namespace
