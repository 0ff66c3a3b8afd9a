// No drift however many cuts: twenty stream-copied pieces whose ends fall between frames of a
// source with adaptive B-frames keep picture and sound in step, and the result is as long as
// the edit. The source flashes white and beeps at every whole second, so sync is read back from
// the decoded result itself.
#include <gtest/gtest.h>

#include <cmath>

#include "ExportKit.h"

namespace {

constexpr double kFrame = 0.04;

struct TCut {
  double In;
  double Length;
};

// Starts on keyframes (GOP 50 at 25 fps), lengths that end between frames and away from the
// whole-second marks, so each mark's beep has silence before it.
const std::vector<TCut> kCuts = {{2, 1.234}, {6, 0.517}, {0, 1.371}, {4, 0.963}, {2, 1.666},
                                 {6, 1.283}, {0, 0.455}, {4, 1.512}, {2, 0.777}, {6, 1.809},
                                 {0, 1.245}, {4, 0.338}, {2, 1.452}, {6, 0.619}, {0, 1.894},
                                 {4, 1.301}, {2, 0.401}, {6, 1.555}, {0, 0.888}, {4, 1.777}};

// Where the marks of the source land in the edit.
std::vector<double> ExpectedMarks(double guard_at_end) {
  std::vector<double> marks;
  double at = 0;
  for (const TCut& cut : kCuts) {
    for (double n = std::ceil(cut.In - 1e-9); n < cut.In + cut.Length - guard_at_end; n += 1)
      marks.push_back(at + (n - cut.In));
    at += cut.Length;
  }
  return marks;
}

void ExpectNear(const std::vector<double>& actual, const std::vector<double>& expected,
                const char* what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (size_t i = 0; i < actual.size(); ++i)
    EXPECT_NEAR(actual[i], expected[i], kFrame) << what << " #" << i;
}

TEST(ExportSyncTest, TwentyCopiedPiecesStayInStep) {
  TempDir dir("ruko-export");
  std::string error;
  const std::string source = dir.File("sync.mp4");
  ASSERT_TRUE(MakeSyncSource(source, 9, 160, 90, 50, error)) << error;
  TTestProject project(dir.File("edit.ruko"));
  TMediaItem* item = project.Add(source);
  double total = 0;
  for (const TCut& cut : kCuts) {
    project.Place(item, cut.In, cut.Length, total);
    total += cut.Length;
  }
  const std::string output = dir.File("result.mp4");
  const TExportRun run = ExportProject(project, output);
  ASSERT_TRUE(run.Report.Success) << run.Report.Error << "\n" << run.LogText();
  // Everything is copied; only where a cut falls where a copy cannot stop (the last frames
  // before it need a frame shown after it) are those few frames, fewer than the B-frame
  // depth, re-encoded instead of a frozen picture.
  const auto& parts = run.Report.Parts;
  ASSERT_GE(parts.size(), kCuts.size());
  for (size_t p = 0; p < parts.size(); ++p) {
    EXPECT_LE(parts[p].Length, parts[p].Slot + 1e-9) << "piece " << p << " runs long";
    if (parts[p].Reencoded) {
      EXPECT_EQ(parts[p].Reason, TPlanReason::SnapEndTail) << "piece " << p;
      EXPECT_LE(parts[p].Length, 4 * kFrame) << "piece " << p;
    }
  }
  EXPECT_EQ(run.Report.FinalPackets, run.Report.PacketSum);
  // The sound is the source's own frames, only the joints encoded.
  EXPECT_TRUE(run.Logged("Звук скопирован из источников без пересжатия")) << run.LogText();

  ExpectPlayableWithLength(output, total);
  TGreyFrames frames;
  ASSERT_TRUE(GreyFrames(output, dir.Path(), 16, 9, frames, error)) << error;
  std::vector<int16_t> samples;
  ASSERT_TRUE(MonoSamples(output, dir.Path(), 48000, samples, error)) << error;
  ExpectNear(BeepTimes(samples, 48000), ExpectedMarks(0), "beeps");
  ExpectNear(FlashTimes(frames), ExpectedMarks(0), "flashes");
}

}  // namespace
