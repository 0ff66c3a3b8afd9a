// Open-GOP H.264 (the x264 command line's --open-gop: keyframes every 2 s, only the first an
// IDR picture, the later ones recovery points with leading B-frames) cut mid-GOP and joined to
// pieces that go through the MPEG-TS join: another source and an encoded head. Every output
// frame must be the source frame the edit puts at its time, the decode must be clean, and the
// built-in check must pass.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "ExportKit.h"
#include "support/MakerFixtures.h"
#include "support/RunTool.h"

namespace {

constexpr double kFrame = 0.04;

// One clip of the edit: Source ("open" or "closed"), from In for Length, Shows: the source time
// its first frame shows (a snap in-point is pulled to the nearest keyframe).
struct TGopCut {
  const char* Source;
  double In = 0;
  double Length = 0;
  bool PreciseIn = false;
  double Shows = 0;
};

struct TGopCase {
  const char* Name;
  std::vector<TGopCut> Cuts;
};
void PrintTo(const TGopCase& c, std::ostream* os) { *os << c.Name; }

// An 8 s 160x96 x264 file with a keyframe every 50 frames at 25 fps.
bool MakeGopSource(const std::string& path, bool open_gop, std::string& error) {
  TMakerSpec spec;
  spec.duration = 8.0;
  spec.gop = 50;
  spec.open_gop = open_gop;
  return MakeMakerFile(path, TMaker::X264Mkvmerge, spec, error);
}

// The source frame nearest (by PSNR) to picture among those within three frames of expected.
double NearestSourceTime(const TGreyFrames& source, const std::vector<uint8_t>& picture,
                         double expected) {
  std::vector<std::vector<uint8_t>> candidates;
  std::vector<double> times;
  for (size_t i = 0; i < source.Frames.size(); ++i)
    if (std::fabs(source.Times[i] - expected) <= 3 * kFrame) {
      candidates.push_back(source.Frames[i]);
      times.push_back(source.Times[i]);
    }
  if (candidates.empty()) return -1;
  return times[NearestFrame(picture, candidates)];
}

// Every output frame, by its presentation time, is the frame of its clip's source the edit
// shows there, and the output holds exactly as many frames as the edit.
void ExpectFramesOfTheEdit(const std::string& output, const std::vector<TGopCut>& cuts,
                           const std::map<std::string, TGreyFrames>& sources,
                           const std::string& work) {
  TGreyFrames out;
  std::string error;
  ASSERT_TRUE(GreyFrames(output, work, 32, 18, out, error)) << error;
  double length = 0;
  for (const TGopCut& cut : cuts) length += cut.Length;
  EXPECT_EQ(out.Frames.size(), static_cast<size_t>(std::llround(length / kFrame))) << output;
  for (size_t j = 0; j < out.Frames.size(); ++j) {
    const double t = out.Times[j];
    double at = 0;
    for (const TGopCut& cut : cuts) {
      if (t < at + cut.Length - 0.001) {
        const double expected = cut.Shows + (t - at);
        const double shown =
            NearestSourceTime(sources.at(cut.Source), out.Frames[j], expected);
        EXPECT_NEAR(shown, expected, kFrame / 2) << output << ": frame at " << t;
        break;
      }
      at += cut.Length;
    }
  }
}

class OpenGopExportTest : public ::testing::TestWithParam<TGopCase> {};

TEST_P(OpenGopExportTest, ExactWithCleanDecode) {
  std::string missing;
  ASSERT_TRUE(MakerToolsPresent(missing)) << "missing: " << missing;
  TempDir dir("ruko-open-gop");
  std::string error;
  const std::map<std::string, std::string> files = {{"open", dir.File("open.mkv")},
                                                    {"closed", dir.File("closed.mkv")}};
  ASSERT_TRUE(MakeGopSource(files.at("open"), true, error)) << error;
  ASSERT_TRUE(MakeGopSource(files.at("closed"), false, error)) << error;
  std::map<std::string, TGreyFrames> frames;
  for (const auto& [name, path] : files)
    ASSERT_TRUE(GreyFrames(path, dir.Path(), 32, 18, frames[name], error)) << error;
  const TGopCase& c = GetParam();
  for (const std::string extension : {".mp4", ".mkv"}) {
    SCOPED_TRACE(extension);
    TTestProject project(dir.File(std::string("edit") + extension + ".ruko"));
    std::map<std::string, TMediaItem*> items;
    for (const auto& [name, path] : files) items[name] = project.Add(path);
    double at = 0;
    for (const TGopCut& cut : c.Cuts) {
      TClip* clip = project.Place(items.at(cut.Source), cut.In, cut.Length, at);
      if (cut.PreciseIn) clip->edge_in = TEdgeMode::Precise;
      at += cut.Length;
    }
    const std::string output = dir.File("result" + extension);
    const TExportRun run = ExportProject(project, output);
    ASSERT_TRUE(run.Report.Success) << run.Report.Error << "\n" << run.LogText();
    EXPECT_TRUE(run.Report.Check.Passed) << run.LogText();
    std::string errors;
    EXPECT_TRUE(DecodeErrors(output, errors)) << errors;
    EXPECT_EQ(errors, "") << output;
    ExpectFramesOfTheEdit(output, c.Cuts, frames, dir.Path());
  }
}

const TGopCase kCases[] = {
    // A snap clip from 4.04 s joined to a clip of another source, before and after it: no copy
    // can start at the recovery point at 4.0, so the clip is encoded from its own in-point.
    {"then_other_source", {{"open", 4.04, 1.6, false, 4.04}, {"closed", 2.0, 1.0, false, 2.0}}},
    {"after_other_source", {{"closed", 2.0, 1.0, false, 2.0}, {"open", 4.04, 1.6, false, 4.04}}},
    // The same clip after an encoded head of the same source.
    {"after_encoded_head", {{"open", 0.32, 0.8, true, 0.32}, {"open", 4.04, 1.6, false, 4.04}}},
};

INSTANTIATE_TEST_SUITE_P(Joints, OpenGopExportTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
