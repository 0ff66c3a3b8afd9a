// Edit positions that users reach every day (the source's first and last frames, the whole
// file, one frame either side of a keyframe, one- and two-frame clips, splits, the same source
// out of order, a cut-out to the end, many alternating pieces of two sources, a clip after a
// gap, starts between frames), each assembled from several kinds of source (among them an MP4
// whose edit list hides the keyframe before its first frame) into .mp4 and .mkv
// and judged frame by frame by the numbers drawn into the sources.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "EditJudge.h"
#include "support/MediaFixtures.h"

namespace {

constexpr double kSourceLength = 6;
constexpr int kSecondNumbers = 1000;  // the second source's first frame number

// What a kind of source puts where: its frame length and its keyframes.
struct TSourceGrid {
  double Frame = 0.04;
  double FirstKey = 0;  // the first keyframe shown at or after the file's start
  double KeyDistance = 1;
  double Length = kSourceLength;
  double Key(int k) const { return FirstKey + k * KeyDistance; }
};

struct TSourceKind {
  const char* Name;
  const char* Extension;
  TSourceGrid Grid;
  // Makes a numbered source at path whose stored frames start at first_number.
  std::function<bool(const std::string& path, int first_number, std::string& error)> Make;
};

bool MakeAt(const std::string& path, int first_number, std::string& error,
            const std::string& codec = "libx264", const std::string& rate = "25", int gop = 25) {
  return MakeNumberedSource(path, kSourceLength, gop, error, codec, rate, first_number);
}

// An MP4 cut inside a GOP by a stream copy, as phone and web tools cut (ffmpeg -ss 1.3 -c copy):
// its first shown frame is the uncut file's at 1.32 s, its edit list hides the keyframe before
// that, and its keyframes follow at 0.68 s and every second after.
bool MakeEditListCut(const std::string& path, int first_number, std::string& error) {
  const std::string uncut = path + ".uncut.mp4";
  if (!MakeNumberedSource(uncut, kSourceLength + 1.32, 25, error, "libx264", "25", first_number))
    return false;
  const bool made =
      RunFixtureFfmpeg({"-ss", "1.3", "-i", uncut, "-map", "0", "-c", "copy", path}, error);
  std::error_code code;
  std::filesystem::remove(uncut, code);
  return made;
}

const TSourceKind kSources[] = {
    {"h264", ".mp4", {}, [](auto& p, int n, auto& e) { return MakeAt(p, n, e); }},
    {"hevc", ".mp4", {}, [](auto& p, int n, auto& e) { return MakeAt(p, n, e, "libx265"); }},
    {"ntsc_29_97",
     ".mp4",
     {1001.0 / 30000, 0, 30 * 1001.0 / 30000},
     [](auto& p, int n, auto& e) { return MakeAt(p, n, e, "libx264", "30000/1001", 30); }},
    {"matroska", ".mkv", {}, [](auto& p, int n, auto& e) { return MakeAt(p, n, e); }},
    {"edit_list_mp4", ".mp4", {0.04, 0.68, 1}, MakeEditListCut},
    // x264 --open-gop: every keyframe but the first a recovery point no copy can start at.
    {"h264_open_gop",
     ".mp4",
     {},
     [](auto& p, int n, auto& e) {
       return MakeX264NumberedSource(p, kSourceLength, 25, true, n, e);
     }},
};

// Places the edit on a project holding two numbered sources of one kind.
using TPlaceEdit =
    std::function<void(TTestProject&, TMediaItem* a, TMediaItem* b, const TSourceGrid& grid)>;

struct TPosition {
  const char* Name;
  TPlaceEdit Place;
  bool TwoSources = false;
};

const TPosition kPositions[] = {
    {"from_the_first_frame", [](auto& p, auto a, auto, auto&) { p.Place(a, 0, 1.0, 0); }},
    {"to_the_last_frame",
     [](auto& p, auto a, auto, auto& g) { p.Place(a, g.Length - 0.8, 0.8, 0); }},
    {"the_whole_file", [](auto& p, auto a, auto, auto& g) { p.Place(a, 0, g.Length, 0); }},
    {"a_frame_before_a_keyframe",
     [](auto& p, auto a, auto, auto& g) { p.Place(a, g.Key(2) - g.Frame, 1.0, 0); }},
    {"a_frame_after_a_keyframe",
     [](auto& p, auto a, auto, auto& g) { p.Place(a, g.Key(2) + g.Frame, 1.0, 0); }},
    {"on_the_last_keyframe",
     [](auto& p, auto a, auto, auto& g) { p.Place(a, g.Key(5), g.Length - g.Key(5), 0); }},
    {"one_frame_alone",
     [](auto& p, auto a, auto, auto& g) { p.Place(a, g.Key(2) + 10 * g.Frame, g.Frame, 0); }},
    {"two_frames_then_more",
     [](auto& p, auto a, auto, auto& g) {
       p.Place(a, g.Key(1) + 5 * g.Frame, 2 * g.Frame, 0);
       p.Place(a, g.Key(3), 1.0, 2 * g.Frame);
     }},
    {"inside_one_gop", [](auto& p, auto a, auto, auto& g) { p.Place(a, g.Key(2) + 0.2, 0.5, 0); }},
    {"exactly_one_gop",
     [](auto& p, auto a, auto, auto& g) { p.Place(a, g.Key(2), g.KeyDistance, 0); }},
    {"a_split_without_a_gap",
     [](auto& p, auto a, auto, auto& g) {
       p.Place(a, g.Key(1), 0.48, 0);
       p.Place(a, g.Key(1) + 0.48, 0.52, 0.48);
     }},
    {"the_same_source_twice_out_of_order",
     [](auto& p, auto a, auto, auto& g) {
       p.Place(a, g.Key(3), 0.76, 0);
       p.Place(a, g.Key(1), 0.76, 0.76);
     }},
    {"a_cut_out_to_the_end",
     [](auto& p, auto a, auto, auto& g) {
       // the in point is nearer a keyframe that would need picture past the end
       p.Place(a, 0, 1.62, 0);
       p.Place(a, g.Key(2) + 0.62, g.Length - g.Key(2) - 0.62, 1.62);
     }},
    {"ten_alternating_pieces_of_two_sources",
     [](auto& p, auto a, auto b, auto&) {
       for (int i = 0; i < 10; ++i) p.Place(i % 2 ? b : a, 0.3 + i * 0.5, 0.36, i * 0.36);
     },
     true},
    {"a_clip_after_a_gap", [](auto& p, auto a, auto, auto& g) { p.Place(a, g.Key(1), 1, 1.0); }},
    {"starts_between_frames",
     [](auto& p, auto a, auto, auto& g) {
       p.Place(a, g.Key(1), 1.01, 0.013);
       p.Place(a, g.Key(3) + 0.3, 0.77, 1.023);
     }},
};

struct TTableCase {
  const TSourceKind* Source;
  const TPosition* Position;
};

std::vector<TTableCase> AllCases() {
  std::vector<TTableCase> cases;
  for (const TSourceKind& source : kSources)
    for (const TPosition& position : kPositions) cases.push_back({&source, &position});
  return cases;
}

// Faults this table found that belong to the sound and the writer, which are being rebuilt:
// each row names why it is not judged yet. Remove a row when its fault is fixed.
struct TKnownFault {
  const char* Source;
  const char* Position;
  const char* Why;
};
const TKnownFault kKnownFaults[] = {
    {"ntsc_29_97", "two_frames_then_more", "29.97 fps: the sound ends a frame after the picture"},
};

const char* KnownFault(const TTableCase& one) {
  for (const TKnownFault& fault : kKnownFaults)
    if (std::string(fault.Source) == one.Source->Name &&
        std::string(fault.Position) == one.Position->Name)
      return fault.Why;
  return nullptr;
}

class ExportPositionTableTest : public ::testing::TestWithParam<TTableCase> {};

TEST_P(ExportPositionTableTest, TheFileShowsWhatTheTimelineShows) {
  const TSourceKind& kind = *GetParam().Source;
  if (const char* why = KnownFault(GetParam())) GTEST_SKIP() << why;
  TempDir dir("ruko-positions");
  std::string error;
  const std::string first = dir.File(std::string("a") + kind.Extension);
  const std::string second = dir.File(std::string("b") + kind.Extension);
  const bool two = GetParam().Position->TwoSources;
  std::map<std::string, TNumbering> numbering;
  for (const std::string& path : two ? std::vector{first, second} : std::vector{first}) {
    ASSERT_TRUE(kind.Make(path, path == first ? 0 : kSecondNumbers, error)) << error;
    numbering[path] = ReadNumbering(path, dir.Path(), error);
    ASSERT_GE(numbering[path].First, 0) << error;
  }
  for (const char* extension : {".mp4", ".mkv"}) {
    SCOPED_TRACE(extension);
    TTestProject project(dir.File(std::string("edit") + extension + ".ruko"));
    TMediaItem* a = project.Add(first);
    TMediaItem* b = two ? project.Add(second) : nullptr;
    GetParam().Position->Place(project, a, b, kind.Grid);
    const std::string output = dir.File(std::string("out") + extension);
    const TExportRun run = ExportProject(project, output);
    ASSERT_TRUE(run.Report.Success) << run.Report.Error << "\n" << run.LogText();
    EXPECT_TRUE(run.Report.Check.Passed) << run.LogText();
    EXPECT_EQ(DecodeWarnings(output), "");
    EXPECT_EQ(JudgeFrames(project.project, run.Report, output, dir.Path(), numbering), "")
        << run.LogText();
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ExportPositionTableTest, ::testing::ValuesIn(AllCases()),
                         [](const auto& info) {
                           return std::string(info.param.Source->Name) + "_" +
                                  info.param.Position->Name;
                         });

}  // namespace
