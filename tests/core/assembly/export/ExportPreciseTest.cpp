// Precise cuts are frame-exact: a clip whose in- and out-edges lie between keyframes shows
// exactly the source frames from its first to its last, only the stretch up to the next
// keyframe (and the last few frames) is re-encoded, and the join decodes cleanly.
#include <gtest/gtest.h>

#include <cmath>

#include "ExportKit.h"

namespace {

constexpr double kFrame = 0.04;

// The frame shown at t of the file's own timeline (Matroska starts the picture a little after
// zero when the sound has encoder priming).
int FrameAt(const TGreyFrames& frames, double t) {
  if (frames.Times.empty()) return -1;
  for (size_t i = 0; i < frames.Times.size(); ++i)
    if (std::fabs(frames.Times[i] - frames.Times[0] - t) < kFrame / 2) return static_cast<int>(i);
  return -1;
}

// The source frame (by PSNR among its neighbours within two frames) the output frame at t
// shows; -1 when there is no output frame at t.
double ShownSourceTime(const TGreyFrames& output, const TGreyFrames& source, double t,
                       double source_guess) {
  const int at = FrameAt(output, t);
  const int guess = FrameAt(source, source_guess);
  if (at < 0 || guess < 0) return -1;
  std::vector<std::vector<uint8_t>> neighbours;
  const int first = std::max(0, guess - 2);
  const int last = std::min(static_cast<int>(source.Frames.size()) - 1, guess + 2);
  for (int i = first; i <= last; ++i) neighbours.push_back(source.Frames[i]);
  return source.Times[first + NearestFrame(output.Frames[at], neighbours)];
}

TEST(ExportPreciseTest, PreciseEdgesShowExactlyTheSourceFrames) {
  TempDir dir("ruko-export precise");
  std::string error;
  const std::string source = dir.File("source.mp4");
  ASSERT_TRUE(MakeSyncSource(source, 8, 160, 90, 50, error)) << error;
  TTestProject project(dir.File("edit.ruko"));
  TMediaItem* item = project.Add(source);
  project.Place(item, 0, 2, 0);
  TClip* precise = project.Place(item, 3.0, 2.4, 2.0);  // keyframes at 0, 2, 4, 6
  precise->edge_in = TEdgeMode::Precise;
  precise->edge_out = TEdgeMode::Precise;
  project.Place(item, 6, 1, 4.4);
  const std::string output = dir.File("точный рез.mkv");
  const TExportRun run = ExportProject(project, output);
  ASSERT_TRUE(run.Report.Success) << run.Report.Error << "\n" << run.LogText();
  EXPECT_TRUE(run.Logged("Кусок 2: точный рез, перекодирую 3.000000..4.000000 (1.000000 с)"))
      << run.LogText();

  double reencoded = 0;
  for (const TSegmentReport& part : run.Report.Parts) {
    if (!part.Reencoded) continue;
    if (part.Segment == 1)
      reencoded += part.Length;
    else  // the edit's last frames, where the copy of the last clip cannot stop
      EXPECT_TRUE(part.Segment == 2 && part.Length <= 4 * kFrame) << part.Segment;
  }
  EXPECT_LE(reencoded, 2.0 + 4 * kFrame) << "more than one GOP re-encoded";

  ExpectPlayableWithLength(output, 5.4);
  TGreyFrames out, src;
  ASSERT_TRUE(GreyFrames(output, dir.Path(), 160, 90, out, error)) << error;
  ASSERT_TRUE(GreyFrames(source, dir.Path(), 160, 90, src, error)) << error;
  ASSERT_EQ(out.Frames.size(), 135u);  // 5.4 s at 25 fps, every frame present
  for (int j = 0; j < 60; ++j) {       // every frame of the precise clip
    const double t = 2.0 + j * kFrame;
    EXPECT_NEAR(ShownSourceTime(out, src, t, 3.0 + j * kFrame), 3.0 + j * kFrame, 0.001)
        << "output frame at " << t;
  }
  EXPECT_NEAR(ShownSourceTime(out, src, 1.96, 1.96), 1.96, 0.001);  // before the cut
  for (int j = 0; j < 25; ++j)                                      // the clip after it
    EXPECT_NEAR(ShownSourceTime(out, src, 4.40 + j * kFrame, 6.00 + j * kFrame), 6.00 + j * kFrame,
                0.001);
}

}  // namespace
