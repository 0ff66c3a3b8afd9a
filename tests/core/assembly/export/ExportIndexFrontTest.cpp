// The index of an MP4/MOV output of the one run: written in room kept for it at the front (the
// moov, a free box with what is left of the room, then the data), so that no second pass
// rewrites the file; when it does not fit, the run is made again with the index moved to the
// front afterwards, and never a broken file is left.
#include <gtest/gtest.h>

#include <ostream>

#include "ExportKit.h"
#include "media/uMp4Boxes.h"
#include "platform/uPaths.h"

namespace {

std::vector<TMp4Box> TopLevelBoxes(const std::string& path) {
  TFileByteSource source;
  std::string error;
  std::vector<TMp4Box> boxes;
  EXPECT_TRUE(source.Open(path, error)) << error;
  EXPECT_TRUE(ReadChildBoxes(source, 0, source.Size(), boxes)) << path;
  return boxes;
}

std::string BoxNames(const std::vector<TMp4Box>& boxes) {
  std::string names;
  for (const TMp4Box& box : boxes) {
    if (!names.empty()) names += " ";
    for (int shift = 24; shift >= 0; shift -= 8)
      names += static_cast<char>((box.Type >> shift) & 0xff);
  }
  return names;
}

// The room the run's command line keeps for the index ("-moov_size N"), 0 when none.
int64_t ReservedRoom(const TExportRun& run) {
  const std::string option = "-moov_size ";
  for (const std::string& line : run.Log) {
    const size_t at = line.find(option);
    if (at != std::string::npos) return std::stoll(line.substr(at + option.size()));
  }
  return 0;
}

// ftyp, moov, then only free space up to mdat, the last box (the muxer's own placeholder
// before the data is "free" in an MP4, "wide" in a MOV).
void ExpectIndexInFront(const std::vector<TMp4Box>& boxes) {
  const std::string names = BoxNames(boxes);
  ASSERT_GE(boxes.size(), 3u) << names;
  EXPECT_EQ(BoxNames({boxes[0], boxes[1]}), "ftyp moov") << names;
  EXPECT_EQ(BoxNames({boxes.back()}), "mdat") << names;
  for (size_t i = 2; i + 1 < boxes.size(); ++i)
    EXPECT_TRUE(boxes[i].Type == FourCC("free") || boxes[i].Type == FourCC("wide")) << names;
}

struct TIndexCase {
  const char* Name;
  const char* Output;  // the output's extension
  bool Hevc;
  bool Sound;
  int Rotation;  // of the source's picture
  bool Gap;      // a black gap joins the copies
};
void PrintTo(const TIndexCase& c, std::ostream* os) { *os << c.Name; }

// A 3 s source of the case, two of its stretches in the edit (with a black gap between them
// when the case has one).
void PlaceEdit(TTestProject& project, const TempDir& dir, const TIndexCase& c) {
  const TVideoSpec spec = SmallSourceSpec(c.Hevc, c.Sound, c.Rotation);
  const std::string source = dir.File(std::string("source") + c.Output);
  std::string error;
  ASSERT_TRUE(MakeVideo(source, spec, error)) << error;
  TMediaItem* item = project.Add(source);
  project.Place(item, 2, 1, 0);
  project.Place(item, 0, 1, c.Gap ? 1.6 : 1);
}

double EditLength(const TIndexCase& c) { return c.Gap ? 2.6 : 2; }

class ExportIndexFrontTest : public ::testing::TestWithParam<TIndexCase> {};

TEST_P(ExportIndexFrontTest, TheIndexIsWrittenInItsRoomAtTheFront) {
  const TIndexCase& c = GetParam();
  TempDir dir("ruko-index-front");
  TDispatcherScope dispatcher;
  TTestProject project(dir.File("p.ruko"));
  PlaceEdit(project, dir, c);
  const std::string output = dir.File(std::string("out") + c.Output);
  // The room is ffmpeg's: an MP4 the run would write in-process has no use for it.
  const TExportRun run = ExportProject(project, output, {}, "",
                                       [](TExportThread& thread) { thread.SetDirectWrite(false); });
  ASSERT_TRUE(run.Report.Success) << run.Report.Error << "\n" << run.LogText();
  EXPECT_TRUE(run.Report.Check.Passed) << run.LogText();
  EXPECT_TRUE(run.Logged("за один проход")) << run.LogText();
  EXPECT_TRUE(run.Logged("-moov_size")) << run.LogText();
  EXPECT_FALSE(run.Logged("+faststart")) << run.LogText();
  EXPECT_FALSE(run.Logged("Оглавление файла не поместилось")) << run.LogText();
  const std::vector<TMp4Box> boxes = TopLevelBoxes(output);
  ExpectIndexInFront(boxes);
  // The index and the free box after it fill the room exactly: the data was never moved.
  const int64_t room = ReservedRoom(run);
  ASSERT_GE(boxes.size(), 3u);
  EXPECT_EQ(BoxNames({boxes[2]}), "free");
  EXPECT_EQ(static_cast<int64_t>(boxes[2].End - boxes[1].Start), room);
  EXPECT_LT(static_cast<int64_t>(boxes[1].End - boxes[1].Start), room);
  ExpectPlayableWithLength(output, EditLength(c), c.Sound);
}

INSTANTIATE_TEST_SUITE_P(Outputs, ExportIndexFrontTest,
                         ::testing::Values(TIndexCase{"mp4", ".mp4", false, true, 0, false},
                                           TIndexCase{"mov_hevc", ".mov", true, true, 0, false},
                                           TIndexCase{"picture_only", ".mp4", false, false, 0,
                                                      false},
                                           TIndexCase{"rotated", ".mp4", false, true, 90, false},
                                           TIndexCase{"black_gap", ".mp4", false, true, 0, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A room too small for the index: ffmpeg refuses to finish the file, and the run is made again
// with the index moved to the front by the second pass; the output is whole and checked. The
// one run and the join of pieces (an edit of two files) both do so.
class ExportIndexFallbackTest : public ::testing::TestWithParam<bool> {};

TEST_P(ExportIndexFallbackTest, AnIndexThatDoesNotFitIsMovedToTheFrontAfterwards) {
  const bool pieces = GetParam();
  TempDir dir("ruko-index-fallback");
  TDispatcherScope dispatcher;
  TTestProject project(dir.File("p.ruko"));
  const TIndexCase c{"small", ".mp4", false, true, 0, true};
  PlaceEdit(project, dir, c);
  if (pieces) {
    TVideoSpec spec = H264Spec();
    spec.width = 160;
    spec.height = 90;
    const std::string other = dir.File("other.mp4");
    std::string error;
    ASSERT_TRUE(MakeVideo(other, spec, error)) << error;
    project.Place(project.Add(other), 0, 1, EditLength(c));
  }
  const std::string output = dir.File("out.mp4");
  const TExportRun run = ExportProject(project, output, {}, "", [](TExportThread& thread) {
    thread.SetMoovReserve(200);
    thread.SetDirectWrite(false);
  });
  ASSERT_TRUE(run.Report.Success) << run.Report.Error << "\n" << run.LogText();
  EXPECT_TRUE(run.Report.Check.Passed) << run.LogText();
  EXPECT_EQ(run.Logged("Картинка собирается по кускам"), pieces) << run.LogText();
  EXPECT_TRUE(run.Logged("reserved_moov_size is too small")) << run.LogText();
  EXPECT_TRUE(run.Logged("Оглавление файла не поместилось в отведённые ему 200 байт в начале"))
      << run.LogText();
  EXPECT_TRUE(run.Logged("+faststart")) << run.LogText();
  // The stitch of pieces and sound leaves the index after the data.
  if (!pieces) ExpectIndexInFront(TopLevelBoxes(output));
  ExpectPlayableWithLength(output, EditLength(c) + (pieces ? 1 : 0));
  // The run's folder holds nothing of the refused file.
  EXPECT_FALSE(DirectoryExists(run.TempFolder)) << run.TempFolder;
}

INSTANTIATE_TEST_SUITE_P(Paths, ExportIndexFallbackTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "pieces" : "one_run"; });

}  // namespace
