// ruko-cli remux: the same stream-copy run as the editor's remux window, for scripts.
#include <gtest/gtest.h>

#include "platform/uPaths.h"
#include "support/MediaFixtures.h"
#include "support/RunTool.h"
#include "support/TempDir.h"

TEST(CliRemux, ExitCodesFollowTheOutcome) {
  TempDir dir("ruko-cli-remux");
  TVideoSpec spec = H264Spec();
  spec.width = 160;
  spec.height = 90;
  spec.duration = 1;
  std::string source = dir.File("клип.mkv"), error;
  ASSERT_TRUE(MakeVideo(source, spec, error)) << error;

  TToolRun ok = RunTool(RUKO_CLI_PATH, {"remux", source, dir.File("клип.mp4")});
  EXPECT_EQ(ok.ExitCode, 0) << ok.Err;
  EXPECT_TRUE(FileExists(dir.File("клип.mp4")));
  EXPECT_EQ(ok.Out, dir.File("клип.mp4") + "\n");
  // Standard error is not a terminal here: no progress line.
  EXPECT_EQ(ok.Err, "");

  TToolRun missing = RunTool(RUKO_CLI_PATH, {"remux", dir.File("нет.mkv"), dir.File("x.mp4")});
  EXPECT_EQ(missing.ExitCode, 1);
  EXPECT_EQ(missing.Err, "нет файла: Файл не найден\n");

  TToolRun same = RunTool(RUKO_CLI_PATH, {"remux", source, dir.Path() + "./клип.mkv"});
  EXPECT_EQ(same.ExitCode, 1);
  EXPECT_NE(same.Err.find("сам исходный файл"), std::string::npos) << same.Err;

  TToolRun usage = RunTool(RUKO_CLI_PATH, {"remux", source});
  EXPECT_EQ(usage.ExitCode, 1);
}
