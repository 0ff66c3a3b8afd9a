// The promise of the product: an edit of snap cuts at keyframes of one H.264+AAC MP4 with
// B-frames is assembled without touching a single picture packet, and the output decodes to
// exactly the source frames of the edit, in step with its sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ExportKit.h"
#include "assembly/uExportReport.h"
#include "platform/uPaths.h"

namespace {

struct TCut {
  double In;
  double Length;
};

// The source packets (decode order) shown in [in, in + length): a closed GOP keeps them
// together.
std::vector<std::string> SourceHashes(const std::vector<TCheckPacket>& source,
                                      const std::vector<TCut>& cuts) {
  std::vector<std::string> hashes;
  for (const TCut& cut : cuts)
    for (const TCheckPacket& packet : source)
      if (packet.Pts >= cut.In - 0.0005 && packet.Pts < cut.In + cut.Length - 0.0005)
        hashes.push_back(packet.Hash);
  return hashes;
}

std::vector<std::string> SourceFrames(const std::vector<std::string>& frames, double fps,
                                      const std::vector<TCut>& cuts) {
  std::vector<std::string> result;
  for (const TCut& cut : cuts) {
    const int first = static_cast<int>(std::lround(cut.In * fps));
    const int count = static_cast<int>(std::lround(cut.Length * fps));
    for (int i = first; i < first + count; ++i) result.push_back(frames.at(i));
  }
  return result;
}

class ExportLosslessTest : public ::testing::TestWithParam<std::string> {};

TEST_P(ExportLosslessTest, KeyframeCutsCopyEveryPacketAndFrame) {
  TempDir dir("ruko-export");
  std::string error;
  const std::string source = dir.File("source.mp4");
  TVideoSpec spec = H264Spec();
  spec.width = 160;
  spec.height = 90;
  spec.duration = 10;
  ASSERT_TRUE(MakeVideo(source, spec, error)) << error;

  TTestProject project(dir.File("edit.ruko"));
  TMediaItem* item = project.Add(source);
  const std::vector<TCut> cuts = {{2, 2}, {6, 2}, {0, 2}, {4, 2}};
  double at = 0;
  for (const TCut& cut : cuts) {
    project.Place(item, cut.In, cut.Length, at);
    at += cut.Length;
  }
  const std::string output = dir.File("result" + GetParam());
  const TExportRun run = ExportProject(project, output);
  ASSERT_TRUE(run.Report.Success) << run.Report.Error << "\n" << run.LogText();

  std::vector<TCheckPacket> source_packets, output_packets;
  ASSERT_TRUE(VideoPackets(source, source_packets, error)) << error;
  ASSERT_TRUE(VideoPackets(output, output_packets, error)) << error;
  std::vector<std::string> output_hashes;
  for (const TCheckPacket& packet : output_packets) output_hashes.push_back(packet.Hash);
  EXPECT_EQ(output_hashes, SourceHashes(source_packets, cuts));

  std::vector<std::string> source_frames, output_frames;
  ASSERT_TRUE(FrameHashes(source, source_frames, error)) << error;
  ASSERT_TRUE(FrameHashes(output, output_frames, error)) << error;
  EXPECT_EQ(output_frames, SourceFrames(source_frames, 25, cuts));

  ExpectPlayableWithLength(output, 8);
  const std::vector<std::string> report = AssemblyReportLines(run.Report);
  EXPECT_NE(std::find(report.begin(), report.end(),
                      "  СВЕРКА ПРОЙДЕНА: склейка не потеряла и не продублировала ни одного "
                      "кадра."),
            report.end())
      << run.LogText();
  for (const TSegmentReport& part : run.Report.Parts) {
    EXPECT_FALSE(part.Reencoded);
    // one MP4 source, nothing encoded: taken straight from it, no pieces written
    EXPECT_EQ(part.PiecePath, source);
  }
  EXPECT_TRUE(run.Logged("за один проход")) << run.LogText();
  EXPECT_FALSE(DirectoryExists(run.TempFolder)) << "temporary pieces left behind";
}

INSTANTIATE_TEST_SUITE_P(Containers, ExportLosslessTest, ::testing::Values(".mp4", ".mkv"),
                         [](const auto& info) { return info.param.substr(1); });

}  // namespace
