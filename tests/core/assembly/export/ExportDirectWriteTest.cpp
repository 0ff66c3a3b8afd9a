// The one run's MP4 written in-process: the same edit assembled with the in-process writer and
// with ffmpeg as the muxer gives the same packets in both streams (presentation and decode
// times, sizes, key flags, the bytes themselves), the index in front, a clean decode and a
// passed check; an edit the writer does not cover goes to ffmpeg and says why.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <ostream>

#include "ExportKit.h"
#include "media/uMp4Boxes.h"
#include "platform/uPaths.h"
#include "support/MakerFixtures.h"
#include "support/RunTool.h"

namespace {

struct TDirectCase {
  const char* Name;
  bool Sound;
  int Rotation;
  bool Gap;      // a black gap between the copies
  bool Precise;  // a precise in-edge (its head encoded)
  bool Gst;      // the source made by GStreamer's mp4mux
  bool Hevc = false;
};
void PrintTo(const TDirectCase& c, std::ostream* os) { *os << c.Name; }

// Every packet as "stream pts dts size flags hash" (times in seconds: a muxer may pick another
// time scale), stream by stream in file order.
std::vector<std::string> PacketLines(const std::string& path) {
  std::vector<std::string> out;
  std::string error;
  EXPECT_TRUE(RunFixtureFfprobe(
      {"-v", "error", "-show_data_hash", "crc32", "-show_entries",
       "packet=stream_index,pts_time,dts_time,size,flags,data_hash", "-of", "csv=p=0", path},
      out, error))
      << error;
  // The muxers interleave differently: each stream's packets in their own order.
  std::vector<std::string> lines;
  for (const std::string& line : out)
    if (!line.empty()) lines.push_back(line);
  std::stable_sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
    return a.substr(0, a.find(',')) < b.substr(0, b.find(','));
  });
  return lines;
}

std::string TopBoxes(const std::string& path) {
  TFileByteSource source;
  std::string error, names;
  std::vector<TMp4Box> boxes;
  EXPECT_TRUE(source.Open(path, error)) << error;
  ReadChildBoxes(source, 0, source.Size(), boxes);
  for (const TMp4Box& box : boxes) {
    if (!names.empty()) names += " ";
    for (int shift = 24; shift >= 0; shift -= 8)
      names += static_cast<char>((box.Type >> shift) & 0xff);
  }
  return names;
}

bool MakeSource(const std::string& path, const TDirectCase& c, std::string& error) {
  if (c.Gst) {
    TMakerSpec spec;
    spec.duration = 3;
    // With sound, mp4mux stores it ahead of the picture, which the one run leaves to pieces.
    spec.sound = false;
    spec.rotation = c.Rotation;
    return MakeMakerFile(path, TMaker::GstMp4, spec, error);
  }
  const TVideoSpec spec = SmallSourceSpec(c.Hevc, c.Sound, c.Rotation);
  return MakeVideo(path, spec, error);
}

// What GStreamer's own MP4 reader and decoders make of a file, a second reader besides
// ffmpeg's written by other people: "<picture bytes> <sound bytes>" decoded, or the error.
std::string GstDecoded(const std::string& path, const TempDir& dir) {
  const std::string picture = dir.File("gst.yuv"), sound = dir.File("gst.pcm");
  const TToolRun run = RunTool(LocateTool("gst-launch-1.0"), {"-q",
                                                              "filesrc",
                                                              "location=" + path,
                                                              "!",
                                                              "qtdemux",
                                                              "name=d",
                                                              "d.video_0",
                                                              "!",
                                                              "queue",
                                                              "!",
                                                              "h264parse",
                                                              "!",
                                                              "openh264dec",
                                                              "!",
                                                              "video/x-raw,format=I420",
                                                              "!",
                                                              "filesink",
                                                              "location=" + picture,
                                                              "d.audio_0",
                                                              "!",
                                                              "queue",
                                                              "!",
                                                              "aacparse",
                                                              "!",
                                                              "faad",
                                                              "!",
                                                              "audioconvert",
                                                              "!",
                                                              "audio/x-raw,format=S16LE",
                                                              "!",
                                                              "filesink",
                                                              "location=" + sound});
  if (run.ExitCode != 0) return "exit " + std::to_string(run.ExitCode) + ": " + run.Output;
  return std::to_string(std::filesystem::file_size(picture)) + " " +
         std::to_string(std::filesystem::file_size(sound));
}

class ExportDirectWriteTest : public ::testing::TestWithParam<TDirectCase> {};

TEST_P(ExportDirectWriteTest, TheFileHoldsThePacketsFfmpegWouldMux) {
  const TDirectCase& c = GetParam();
  std::string missing;
  if (c.Gst && !MakerToolsPresent(missing)) GTEST_SKIP() << "missing: " << missing;
  TempDir dir("ruko-direct-write");
  TDispatcherScope dispatcher;
  const std::string source = dir.File("source.mp4");
  std::string error;
  ASSERT_TRUE(MakeSource(source, c, error)) << error;
  TTestProject project(dir.File("p.ruko"));
  TMediaItem* item = project.Add(source);
  TClip* first = project.Place(item, c.Precise ? 0.52 : 2, c.Precise ? 1.48 : 1, 0);
  if (c.Precise) first->edge_in = TEdgeMode::Precise;
  const double second_at = (c.Precise ? 1.48 : 1) + (c.Gap ? 0.6 : 0);
  project.Place(item, c.Precise ? 2 : 0, 1, second_at);
  const double length = second_at + 1;

  const std::string direct = dir.File("direct.mp4");
  const TExportRun run = ExportProject(project, direct);
  ASSERT_TRUE(run.Report.Success) << run.Report.Error << "\n" << run.LogText();
  EXPECT_TRUE(run.Report.Check.Passed) << run.LogText();
  EXPECT_TRUE(run.Logged("Файл записан без ffmpeg")) << run.LogText();
  EXPECT_FALSE(run.Logged("-f concat")) << run.LogText();
  EXPECT_EQ(TopBoxes(direct), "ftyp moov mdat");
  EXPECT_EQ(DecodeWarnings(direct), "");
  ExpectPlayableWithLength(direct, length, c.Sound);

  const std::string muxed = dir.File("muxed.mp4");
  const TExportRun ffmpeg = ExportProject(
      project, muxed, {}, "", [](TExportThread& thread) { thread.SetDirectWrite(false); });
  ASSERT_TRUE(ffmpeg.Report.Success) << ffmpeg.Report.Error << "\n" << ffmpeg.LogText();
  EXPECT_TRUE(ffmpeg.Logged("Файл собирает ffmpeg: запись без ffmpeg выключена"))
      << ffmpeg.LogText();
  const std::vector<std::string> written = PacketLines(direct);
  const std::vector<std::string> reference = PacketLines(muxed);
  ASSERT_FALSE(written.empty());
  ASSERT_EQ(written.size(), reference.size());
  for (size_t i = 0; i < written.size(); ++i) EXPECT_EQ(written[i], reference[i]) << "packet " << i;

  // What a reader shows of the streams: the same length, rotation and sample layout.
  std::vector<std::string> ours, theirs;
  const TArgs streams = {"-v",
                         "error",
                         "-show_entries",
                         "stream=codec_name,width,height,sample_rate,channels,start_time,"
                         "duration:stream_side_data=rotation",
                         "-of",
                         "csv=p=0"};
  TArgs args = streams;
  args.push_back(direct);
  ASSERT_TRUE(RunFixtureFfprobe(args, ours, error)) << error;
  args.back() = muxed;
  ASSERT_TRUE(RunFixtureFfprobe(args, theirs, error)) << error;
  EXPECT_EQ(ours, theirs);
}

INSTANTIATE_TEST_SUITE_P(Edits, ExportDirectWriteTest,
                         ::testing::Values(TDirectCase{"cuts", true, 0, false, false, false},
                                           TDirectCase{"picture_only", false, 0, false, false,
                                                       false},
                                           TDirectCase{"rotated", true, 90, false, false, false},
                                           TDirectCase{"black_gap", true, 0, true, false, false},
                                           TDirectCase{"precise_head", true, 0, true, true, false},
                                           TDirectCase{"gst_mp4mux", false, 0, true, false, true},
                                           TDirectCase{"hevc", true, 0, false, false, false, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// GStreamer reads the written file as it reads ffmpeg's muxing of the same edit: as many
// pictures and sound samples decoded, without an error.
TEST(ExportDirectWriteReaderTest, GStreamerDecodesWhatItDecodesOfFfmpegsMuxing) {
  std::string missing;
  if (!MakerToolsPresent(missing)) GTEST_SKIP() << "missing: " << missing;
  TempDir dir("ruko-direct-write gst");
  TDispatcherScope dispatcher;
  const std::string source = dir.File("source.mp4");
  std::string error;
  ASSERT_TRUE(MakeSource(source, {"gst", true, 0, true, false, false}, error)) << error;
  TTestProject project(dir.File("p.ruko"));
  TMediaItem* item = project.Add(source);
  project.Place(item, 2, 1, 0);
  project.Place(item, 0, 1, 1.6);
  const TExportRun direct = ExportProject(project, dir.File("direct.mp4"));
  ASSERT_TRUE(direct.Report.Success) << direct.Report.Error;
  ASSERT_TRUE(direct.Logged("Файл записан без ffmpeg")) << direct.LogText();
  const TExportRun muxed =
      ExportProject(project, dir.File("muxed.mp4"), {}, "",
                    [](TExportThread& thread) { thread.SetDirectWrite(false); });
  ASSERT_TRUE(muxed.Report.Success) << muxed.Report.Error;
  const std::string ours = GstDecoded(dir.File("direct.mp4"), dir);
  EXPECT_EQ(ours, GstDecoded(dir.File("muxed.mp4"), dir));
  // 2.6 s at 25 frames per second of 160x90 pictures.
  EXPECT_EQ(ours.rfind(std::to_string(65 * 160 * 90 * 3 / 2) + " ", 0), 0u) << ours;
}

// Outputs the writer does not make go to ffmpeg, which says nothing of it but the reason.
TEST(ExportDirectWriteRouteTest, AMovOutputIsMuxedByFfmpeg) {
  TempDir dir("ruko-direct-write mov");
  TDispatcherScope dispatcher;
  const std::string source = dir.File("source.mp4");
  std::string error;
  ASSERT_TRUE(MakeSource(source, {"mov", true, 0, false, false, false}, error)) << error;
  TTestProject project(dir.File("p.ruko"));
  TMediaItem* item = project.Add(source);
  project.Place(item, 2, 1, 0);
  project.Place(item, 0, 1, 1);
  const std::string output = dir.File("out.mov");
  const TExportRun run = ExportProject(project, output);
  ASSERT_TRUE(run.Report.Success) << run.Report.Error << "\n" << run.LogText();
  EXPECT_TRUE(run.Report.Check.Passed) << run.LogText();
  EXPECT_TRUE(run.Logged("Файл собирает ffmpeg: выходной файл не MP4")) << run.LogText();
  EXPECT_FALSE(run.Logged("Файл записан без ffmpeg")) << run.LogText();
  EXPECT_EQ(DecodeWarnings(output), "");
}

// A full disk while the file is written (a limit on the size of any file this process
// writes, below the output's size and above every temporary file's): the run fails with the
// write's message and leaves neither the output nor its temporary folder.
TEST(ExportDirectWriteFaultTest, AFullDiskFailsAndLeavesNothing) {
  TempDir dir("ruko-direct-write full");
  TDispatcherScope dispatcher;
  const std::string source = dir.File("source.mp4");
  std::string error;
  ASSERT_TRUE(MakeSource(source, {"full", true, 0, false, false, false}, error)) << error;
  TTestProject project(dir.File("p.ruko"));
  TMediaItem* item = project.Add(source);
  project.Place(item, 2, 1, 0);
  project.Place(item, 0, 1, 1);
  const TExportRun whole = ExportProject(project, dir.File("whole.mp4"));
  ASSERT_TRUE(whole.Report.Success) << whole.Report.Error;
  const uintmax_t size = std::filesystem::file_size(dir.File("whole.mp4"));

  const std::string output = dir.File("out.mp4");
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = size * 3 / 4;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const TExportRun run = ExportProject(project, output);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(run.Report.Success);
  EXPECT_FALSE(run.TempFolder.empty());
  // The output being written, in the run's temporary folder, is what did not fit.
  EXPECT_EQ(run.Report.Error.rfind("Не удалось записать " + run.TempFolder, 0), 0u)
      << run.Report.Error;
  EXPECT_FALSE(FileExists(output));
  EXPECT_FALSE(DirectoryExists(run.TempFolder)) << run.TempFolder;
}

}  // namespace
