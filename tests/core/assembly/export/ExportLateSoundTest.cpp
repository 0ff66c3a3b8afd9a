// A source whose sound starts after its picture (as cameras and screen recorders write them):
// a clip taken from its start gets silence for the missing lead-in, and every beep of a
// flash-and-beep source stays on its flash, in MP4 and in Matroska sources and outputs.
#include <gtest/gtest.h>

#include <cmath>

#include "ExportKit.h"

namespace {

constexpr double kFrame = 0.04;
constexpr double kLeadIn = 0.3;

// The picture of the sync source with a sound that starts kLeadIn seconds in: the same beeps
// at the same whole seconds, its first sample stamped at kLeadIn.
bool MakeLateSoundSource(const std::string& sync, const std::string& path, double length,
                         std::string& error) {
  return RunFixtureFfmpeg(
      {"-i", sync, "-itsoffset", SecondsToText(kLeadIn), "-f", "lavfi", "-i",
       "aevalsrc='0.5*sin(2*PI*1000*t)*lt(mod(t+" + SecondsToText(kLeadIn) +
           "\\,1)\\,0.04)':s=48000:c=stereo:d=" + SecondsToText(length - kLeadIn),
       "-map", "0:v:0", "-map", "1:a:0", "-c:v", "copy", "-c:a", "aac", "-b:a", "128k", path},
      error);
}

double SoundStart(const std::string& path) {
  std::vector<std::string> out;
  std::string error;
  EXPECT_TRUE(RunFixtureFfprobe({"-v", "error", "-select_streams", "a:0", "-show_entries",
                                 "stream=start_time", "-of", "csv=p=0", path},
                                out, error))
      << error;
  double value = 0;
  return !out.empty() && InvariantToDouble(out[0], value) ? value : -1;
}

TEST(ExportLateSoundTest, MissingLeadInIsSilenceAndBeepsStayOnFlashes) {
  TempDir dir("ruko-export");
  std::string error;
  const std::string sync = dir.File("sync.mp4");
  ASSERT_TRUE(MakeSyncSource(sync, 4, 64, 36, 25, error)) << error;
  for (const char* source_ext : {".mp4", ".mkv"}) {
    const std::string source = dir.File(std::string("late") + source_ext);
    ASSERT_TRUE(MakeLateSoundSource(sync, source, 4, error)) << error;
    ASSERT_NEAR(SoundStart(source), kLeadIn, 0.03) << source;
    for (const char* ext : {".mp4", ".mkv"}) {
      SCOPED_TRACE(std::string(source_ext) + " to " + ext);
      TTestProject project(dir.File(std::string("edit") + source_ext + ext + ".ruko"));
      TMediaItem* item = project.Add(source);
      // From the very start, and from inside the lead-in (cut exactly there: a pull to a
      // keyframe would repeat frames the first clip shows).
      project.Place(item, 0, 2.5, 0);
      project.Place(item, 0.1, 1.5, 2.5);
      const std::string output = dir.File(std::string("result") + source_ext + ext);
      const TExportRun run = ExportProject(project, output);
      ASSERT_TRUE(run.Report.Success) << run.Report.Error << "\n" << run.LogText();
      ExpectPlayableWithLength(output, 4.0);
      TGreyFrames frames;
      ASSERT_TRUE(GreyFrames(output, dir.Path(), 16, 9, frames, error)) << error;
      std::vector<int16_t> samples;
      ASSERT_TRUE(MonoSamples(output, dir.Path(), 48000, samples, error)) << error;
      const std::vector<double> beeps = BeepTimes(samples, 48000);
      const std::vector<double> flashes = FlashTimes(frames);
      // Flashes at 0, 1, 2 (first clip) and 3.4 (second, shown from source 0.1); the beeps
      // of the flashes inside the lead-in are missing, the others on their flashes.
      const std::vector<double> expected = {1, 2, 3.4};
      ASSERT_EQ(beeps.size(), expected.size()) << ::testing::PrintToString(beeps);
      for (size_t i = 0; i < beeps.size(); ++i) {
        EXPECT_NEAR(beeps[i], expected[i], kFrame) << "beep " << i;
        double nearest = 1e9;
        for (double flash : flashes) nearest = std::min(nearest, std::fabs(flash - beeps[i]));
        EXPECT_LE(nearest, kFrame) << "beep " << i << " has no flash";
      }
    }
  }
}

}  // namespace
