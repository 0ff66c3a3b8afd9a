// With the children started ahead (the editor's way), an assembly leaves the ffmpeg children
// its sound's bridges are fed through waiting for the next one, and the next one's sound comes
// out of them in the very bytes children started on demand give.
#include <gtest/gtest.h>

#include "ExportKit.h"
#include "base/uAppTypes.h"
#include "tools/uWarmProcesses.h"

namespace {

// Turns the shared pool on for one test and off again (ending what waits).
class WarmPool {
 public:
  WarmPool() { TWarmProcesses::Shared().SetEnabled(true); }
  ~WarmPool() { TWarmProcesses::Shared().SetEnabled(false); }
};

TEST(ExportWarmChildrenTest, TheNextAssemblyTakesWaitingChildrenAndGivesTheSameSound) {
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
  const std::string taken = "Процессы ffmpeg для стыков звука были запущены заранее";
  EXPECT_FALSE(assemble("cold.mp4").Logged(taken));
  EXPECT_EQ(TWarmProcesses::Shared().WaitingInAll(), 0u);  // off: nothing left behind
  {
    WarmPool pool;
    EXPECT_FALSE(assemble("first.mp4").Logged(taken));
    TWarmProcesses::Shared().WaitStarted();
    const size_t waiting = TWarmProcesses::Shared().WaitingInAll();
    EXPECT_GE(waiting, 2u);  // a decoder and an encoder at least
    const TExportRun warm = assemble("warm.mp4");
    EXPECT_TRUE(warm.Logged(InvariantFormat("%s: %d из %d.", taken.c_str(),
                                            static_cast<int>(waiting), static_cast<int>(waiting))))
        << warm.LogText();
    TWarmProcesses::Shared().WaitStarted();
    EXPECT_EQ(TWarmProcesses::Shared().WaitingInAll(), waiting);
  }
  EXPECT_EQ(TWarmProcesses::Shared().WaitingInAll(), 0u);
  EXPECT_EQ(SoundPacketHashes(dir.File("warm.mp4")), SoundPacketHashes(dir.File("cold.mp4")));
  ExpectPlayableWithLength(dir.File("warm.mp4"), 13.4);
}

}  // namespace
