/*
 * Writes project files by hand, runs the info and resave commands of ruko-cli on them, and checks
 * the exit codes and what was printed. Each test works in its own temporary folder. The resaved
 * project is loaded back through TProject, so the repair of old content is judged on the model and
 * not on the file's text.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "model/uProject.h"
#include "support/RunTool.h"
#include "support/TempDir.h"

namespace {

void WriteText(const std::string& path, const std::string& text) {
  // Binary mode keeps line ends as given, and the temporary stream closes the file before the tool
  // opens it.
  std::ofstream(path, std::ios::binary) << text;
}

// A video-only project of an older version: sound clips on video tracks, no audio track.
const char* kLegacyProject = R"({"version":1,"next_id":4,
  "pool":[{"id":"m1","path":"/media/лекция.mp4",
           "info":{"valid":true,"kind":"video","has_video":true,"has_audio":true,"duration":60}}],
  "tracks":[{"id":"t2","name":"V1","kind":"video","clips":[
     {"id":"c3","media":"m1","src_in":10,"tl_start":0,"duration":5.5}]}],
  "settings":{"ripple_all_tracks":true}})";

}  // namespace

TEST(CliProject, InfoPrintsTracksClipsAndDuration) {
  TempDir dir("ruko-cli");
  WriteText(dir.File("old.ruko"), kLegacyProject);
  TToolRun run = RunTool(RUKO_CLI_PATH, {"info", dir.File("old.ruko")});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_NE(run.Out.find("t2 V1 (video)\n  c3 video лекция.mp4 src_in=10.000000 "
                         "tl_start=0.000000 duration=5.500000\n"),
            std::string::npos)
      << run.Out;
  // The project text has no A1 track, so loading has to have added it for the sound of the video
  // clip. The new clip's number is left open.
  EXPECT_NE(run.Out.find("A1 (audio)\n  c"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find(" audio лекция.mp4 src_in=10.000000"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("duration=5.500000\n"), std::string::npos);
}

TEST(CliProject, InfoReportsLoadErrorsOnStandardError) {
  TempDir dir("ruko-cli");
  TToolRun missing = RunTool(RUKO_CLI_PATH, {"info", dir.File("none.ruko")});
  EXPECT_EQ(missing.ExitCode, 1);
  EXPECT_EQ(missing.Err, "Файл проекта не найден: " + dir.File("none.ruko") + "\n");
  // JSON cut off in the middle of an array, to reach the parse error and not the missing-file one.
  WriteText(dir.File("bad.ruko"), "{\"tracks\": [");
  TToolRun bad = RunTool(RUKO_CLI_PATH, {"info", dir.File("bad.ruko")});
  EXPECT_EQ(bad.ExitCode, 1);
  EXPECT_EQ(bad.Err.rfind("Не удалось прочитать проект: ", 0), 0u) << bad.Err;
  EXPECT_TRUE(bad.Out.empty());
  TToolRun usage = RunTool(RUKO_CLI_PATH, {"info"});
  EXPECT_EQ(usage.ExitCode, 1);
}

TEST(CliProject, ResaveRepairsLegacyContent) {
  TempDir dir("ruko-cli");
  WriteText(dir.File("old.ruko"), kLegacyProject);
  TToolRun run = RunTool(RUKO_CLI_PATH, {"resave", dir.File("old.ruko"), dir.File("new.ruko")});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  TProject p;
  std::string error;
  ASSERT_TRUE(p.LoadFromFile(dir.File("new.ruko"), error)) << error;
  ASSERT_EQ(p.tracks.size(), 2u);
  EXPECT_EQ(p.tracks[1]->name, "A1");
  ASSERT_EQ(p.tracks[1]->Count(), 1);
  // The video clip and the sound clip made from it have to share a group.
  EXPECT_EQ(p.tracks[1]->clips[0]->group, p.tracks[0]->clips[0]->group);
  // The old ripple_all_tracks flag selects the mode but does not switch ripple on.
  EXPECT_EQ(p.ripple_mode, TRippleMode::All);
  EXPECT_FALSE(p.ripple_enabled);

  // The target's parent folders do not exist, so loading works and saving fails.
  TToolRun unwritable =
      RunTool(RUKO_CLI_PATH, {"resave", dir.File("old.ruko"), dir.File("no/such/x.ruko")});
  EXPECT_EQ(unwritable.ExitCode, 1);
  EXPECT_EQ(unwritable.Err.rfind("Не удалось сохранить проект: ", 0), 0u) << unwritable.Err;
}
