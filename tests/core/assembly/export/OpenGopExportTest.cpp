// Open-GOP H.264 as the x264 command line writes it (--open-gop: a keyframe every 2 s, only the
// first an IDR picture, the later ones recovery points with leading B-frames), muxed by
// mkvmerge or remuxed to MP4 by ffmpeg, cut and joined to pieces that go through the MPEG-TS
// join: another source and an encoded head. Every output frame must be the source frame the
// timeline shows at its time (the sources carry their frame numbers), the decode must be
// clean, and the built-in check must pass; and the check's decode around the joints must fail
// an output whose joint is broken.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "EditJudge.h"
#include "assembly/uAssemblyPlan.h"
#include "assembly/uExportVerdict.h"
#include "assembly/uJointDecode.h"
#include "assembly/uRecoveryPoints.h"
#include "assembly/uSourceFacts.h"
#include "base/uAppTypes.h"
#include "support/MakerFixtures.h"
#include "support/RunTool.h"

namespace {

constexpr int kClosedFirstNumber = 1000;  // the closed source's frames are numbered from here

TSourceFacts ListedFacts(const std::string& path) {
  std::vector<std::string> lines;
  std::string error, json;
  TSourceFacts facts;
  EXPECT_TRUE(RunFixtureFfprobe(SourceListingArgs(path, 0), lines, error)) << error;
  for (const std::string& line : lines) json += line + "\n";
  EXPECT_TRUE(ParseSourceListing(json, 0, facts)) << facts.Error;
  MarkRecoveryPoints(path, facts);
  return facts;
}

// One clip of the edit: Source ("open" or "closed") from In for Length.
struct TGopCut {
  const char* Source;
  double In = 0;
  double Length = 0;
  bool PreciseIn = false;
};

struct TGopCase {
  const char* Name;
  const char* SourceExtension;
  std::vector<TGopCut> Cuts;
  TPlanReason Expected;  // a reason some part must carry
};
void PrintTo(const TGopCase& c, std::ostream* os) { *os << c.Name; }

// The two sources of a case, made once per extension.
struct TGopSources {
  std::map<std::string, std::string> Files;     // "open", "closed" -> path
  std::map<std::string, TNumbering> Numbering;  // path -> how its frames are numbered
};

// 8 s of each, a keyframe every 2 s.
TGopSources MakeSources(const TempDir& dir, const std::string& extension) {
  TGopSources sources;
  std::string error;
  for (const bool open : {true, false}) {
    const std::string name = open ? "open" : "closed";
    const std::string path = dir.File(name + extension);
    EXPECT_TRUE(MakeX264NumberedSource(path, 8.0, 50, open, open ? 0 : kClosedFirstNumber, error))
        << error;
    sources.Files[name] = path;
    sources.Numbering[path] = ReadNumbering(path, dir.Path(), error);
    EXPECT_GE(sources.Numbering[path].First, 0) << error;
  }
  return sources;
}

// Places the cuts back to back.
void PlaceCuts(TTestProject& project, const TGopSources& sources,
               const std::vector<TGopCut>& cuts) {
  std::map<std::string, TMediaItem*> items;
  for (const auto& [name, path] : sources.Files) items[name] = project.Add(path);
  double at = 0;
  for (const TGopCut& cut : cuts) {
    TClip* clip = project.Place(items.at(cut.Source), cut.In, cut.Length, at);
    if (cut.PreciseIn) clip->edge_in = TEdgeMode::Precise;
    at += cut.Length;
  }
}

class OpenGopExportTest : public ::testing::TestWithParam<TGopCase> {};

TEST_P(OpenGopExportTest, ExactWithCleanDecode) {
  std::string missing;
  ASSERT_TRUE(MakerToolsPresent(missing)) << "missing: " << missing;
  TempDir dir("ruko-open-gop");
  const TGopCase& c = GetParam();
  const TGopSources sources = MakeSources(dir, c.SourceExtension);
  for (const std::string extension : {".mp4", ".mkv"}) {
    SCOPED_TRACE(extension);
    TTestProject project(dir.File("edit" + extension + ".ruko"));
    PlaceCuts(project, sources, c.Cuts);
    const std::string output = dir.File("result" + extension);
    const TExportRun run = ExportProject(project, output);
    ASSERT_TRUE(run.Report.Success) << run.Report.Error << "\n" << run.LogText();
    EXPECT_TRUE(run.Report.Check.Passed) << run.LogText();
    EXPECT_TRUE(AssemblyCheckPassed(run.Report));
    bool found = false;
    for (const TSegmentReport& part : run.Report.Parts) found |= part.Reason == c.Expected;
    EXPECT_TRUE(found) << "no part says \"" << PlanReasonText(c.Expected) << "\"\n"
                       << run.LogText();
    std::string errors;
    EXPECT_TRUE(DecodeErrors(output, errors)) << errors;
    EXPECT_EQ(errors, "") << output;
    EXPECT_EQ(JudgeFrames(project.project, run.Report, output, dir.Path(), sources.Numbering), "")
        << output << "\n"
        << run.LogText();
  }
}

const TGopCase kCases[] = {
    // A snap clip from 4.04 s joined to a clip of another source, before and after it: no copy
    // can start at the recovery point at 4.0, nor at any later one, so the clip is encoded
    // from its own in point.
    {"then_other_source",
     ".mkv",
     {{"open", 4.04, 1.6}, {"closed", 2.0, 1.0}},
     TPlanReason::OpenGopHead},
    {"after_other_source",
     ".mkv",
     {{"closed", 2.0, 1.0}, {"open", 4.04, 1.6}},
     TPlanReason::OpenGopHead},
    {"then_other_source_mp4",
     ".mp4",
     {{"open", 4.04, 1.6}, {"closed", 2.0, 1.0}},
     TPlanReason::OpenGopHead},
    // A snap clip exactly on a recovery point.
    {"on_recovery_point_mp4",
     ".mp4",
     {{"closed", 0.0, 0.8}, {"open", 6.0, 1.2}},
     TPlanReason::OpenGopHead},
    // The same clip after an encoded head of the same source.
    {"after_encoded_head",
     ".mkv",
     {{"open", 0.32, 0.8, true}, {"open", 4.04, 1.6}},
     TPlanReason::OpenGopHead},
    // A copy from the IDR picture at the start runs on through the recovery point at 2.0 (its
    // decoder has every picture before it) and meets another source in MPEG-TS pieces.
    {"copy_through_recovery_point",
     ".mp4",
     {{"open", 0.0, 2.8}, {"closed", 4.0, 0.8}, {"open", 0.0, 0.4}},
     TPlanReason::CopyExact},
};

INSTANTIATE_TEST_SUITE_P(Joints, OpenGopExportTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The bytes of path from offset on, count of them, set to a pattern no slice decodes.
void Scribble(const std::string& path, int64_t offset, int64_t count) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(file.good()) << path;
  file.seekp(offset);
  for (int64_t i = 0; i < count; ++i) file.put(static_cast<char>(i % 2 ? 0x00 : 0xff));
}

// The first video packet of path shown at or after t: its place in the file and its size.
std::pair<int64_t, int64_t> PacketShownFrom(const std::string& path, double t) {
  const TToolRun run =
      RunTool(FixtureFfprobe(), {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                 "packet=pts_time,pos,size", "-of", "csv=p=0", path});
  std::pair<int64_t, int64_t> best = {-1, 0};
  double best_pts = 1e9;
  size_t start = 0;
  for (size_t end; (end = run.Out.find('\n', start)) != std::string::npos; start = end + 1) {
    std::istringstream line(run.Out.substr(start, end - start));
    std::vector<std::string> fields;
    for (std::string field; std::getline(line, field, ',');) fields.push_back(field);
    double pts = 0;
    if (fields.size() < 3 || !InvariantToDouble(fields[0], pts)) continue;
    if (pts >= t - 0.001 && pts < best_pts) {
      best_pts = pts;
      best = {std::stoll(fields[2]), std::stoll(fields[1])};
    }
  }
  return best;
}

// The old fault's kind: every packet in place, but the picture after a joint cannot be decoded.
// The decode around the joints finds it, by the joint's time, in MP4 and in Matroska.
TEST(OpenGopCheckTest, ABrokenJointFailsTheDecodeAroundIt) {
  std::string missing;
  ASSERT_TRUE(MakerToolsPresent(missing)) << "missing: " << missing;
  TempDir dir("ruko-open-gop-check");
  const TGopSources sources = MakeSources(dir, ".mkv");
  TSourceFactsMap facts;
  for (const auto& [name, path] : sources.Files) facts[path] = ListedFacts(path);
  for (const std::string extension : {".mp4", ".mkv"}) {
    SCOPED_TRACE(extension);
    TTestProject project(dir.File("edit" + extension + ".ruko"));
    // The window of the joints at 0 and 1.6 and that of the joints at 4.0 and 5.12 stay apart
    // (the closed copy has a keyframe at 3.6 a decode may begin at), and a run decodes both.
    PlaceCuts(project, sources, {{"open", 4.04, 1.6}, {"closed", 2.0, 2.4}, {"open", 0.0, 1.2}});
    const std::string output = dir.File("result" + extension);
    const TExportRun run = ExportProject(project, output);
    ASSERT_TRUE(run.Report.Success) << run.Report.Error << "\n" << run.LogText();
    ASSERT_TRUE(run.Report.Check.Passed) << run.LogText();
    const TAssemblyPlan edit = project.Plan();
    const TMediaInfo& master = project.project.master;
    const TAssemblyOutputPlan plan =
        PlanAssemblyOutput(edit.Video, master.fps_num, master.fps_den, facts);
    TJointDecodeRun decode;
    decode.Ffmpeg = FixtureFfmpeg();
    decode.SeekLead = SeekLeadOf(extension == ".mkv" ? "matroska" : "mov,mp4", true);
    EXPECT_EQ(DecodeJoints(output, plan, facts, decode), std::vector<std::string>{});

    // The keyframe the closed source's piece starts with, its slices scribbled over past
    // their headers (the container's framing stays whole).
    const auto [pos, size] = PacketShownFrom(output, 1.6);
    ASSERT_GT(pos, 0);
    ASSERT_GT(size, 64);
    Scribble(output, pos + size / 2, size / 2 - 8);
    const std::vector<std::string> failures = DecodeJoints(output, plan, facts, decode);
    ASSERT_EQ(failures.size(), 1u) << ::testing::PrintToString(failures);
    EXPECT_NE(failures[0].find("склейки в 0.000000, 1.600000 с: декодер сообщает об ошибках"),
              std::string::npos)
        << failures[0];
  }
}

}  // namespace
