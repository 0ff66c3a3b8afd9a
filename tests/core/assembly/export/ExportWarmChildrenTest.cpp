// With the children started ahead (the editor's way), the ffmpeg children a sound's bridges are
// fed through wait for the assembly before it starts, it takes them and asks for as many again,
// and its sound comes out of them in the very bytes children started on demand give.
#include <gtest/gtest.h>

#include <cstdio>
#include <utility>

#include "ExportKit.h"
#include "assembly/uBridgeChildren.h"
#include "assembly/uExportSplice.h"
#include "tools/uWarmProcesses.h"

namespace {

// Turns the shared pool on for one test and off again (ending what waits).
class WarmPool {
 public:
  WarmPool() { TWarmProcesses::Shared().SetEnabled(true); }
  ~WarmPool() { TWarmProcesses::Shared().SetEnabled(false); }
};

// How many of its children the run's log says were waiting, and of how many (-1: no line).
std::pair<int, int> TakenWaiting(const TExportRun& run) {
  const std::string line = "Процессы ffmpeg для стыков звука были запущены заранее: ";
  for (const std::string& logged : run.Log) {
    if (logged.rfind(line, 0) != 0) continue;
    int waiting = -1, all = -1;
    if (std::sscanf(logged.c_str() + line.size(), "%d из %d", &waiting, &all) == 2)
      return {waiting, all};
  }
  return {-1, -1};
}

TEST(ExportWarmChildrenTest, TheAssemblyTakesChildrenStartedAheadAndGivesTheSameSound) {
  TempDir dir("ruko-export");
  std::string error;
  const std::string source = dir.File("chirp.mp4");
  ASSERT_TRUE(MakeChirpSource(source, error)) << error;
  TTestProject project(dir.File("edit.ruko"));
  PlaceBackToBack(project, project.Add(source), {{0, 5.3}, {7.0, 4.1}, {11.5, 4.0}});
  const TAssemblyPlan plan = project.Plan();
  const auto assemble = [&](const std::string& name) {
    TExportRun run =
        RunExportThread(plan.Video, plan.Audio, dir.File(name), project.project.master);
    EXPECT_TRUE(run.Report.Success) << run.Report.Error << "\n" << run.LogText();
    EXPECT_TRUE(run.Logged("Звук скопирован из источников без пересжатия")) << run.LogText();
    return run;
  };
  // Off (the command line's way): every child is started on demand, none is left behind.
  EXPECT_EQ(TakenWaiting(assemble("cold.mp4")).first, -1);
  EXPECT_EQ(TWarmProcesses::Shared().WaitingInAll(), 0u);
  {
    WarmPool pool;
    // What the editor asks for while the user edits, before any assembly.
    WarmBridgeChildren(project.project.master, kDefaultSoundStretches);
    TWarmProcesses::Shared().WaitStarted();
    const size_t waiting = TWarmProcesses::Shared().WaitingInAll();
    EXPECT_GE(waiting, 2u);  // a decoder and an encoder at least
    const TExportRun warm = assemble("warm.mp4");
    const auto [taken, all] = TakenWaiting(warm);
    EXPECT_GT(taken, 0) << warm.LogText();
    EXPECT_EQ(taken, all) << warm.LogText();
    // The assembly asks for as many again for the next one.
    TWarmProcesses::Shared().WaitStarted();
    EXPECT_EQ(TWarmProcesses::Shared().WaitingInAll(), waiting);
  }
  EXPECT_EQ(TWarmProcesses::Shared().WaitingInAll(), 0u);
  EXPECT_EQ(SoundPacketHashes(dir.File("warm.mp4")), SoundPacketHashes(dir.File("cold.mp4")));
  ExpectPlayableWithLength(dir.File("warm.mp4"), 13.4);
}

}  // namespace
