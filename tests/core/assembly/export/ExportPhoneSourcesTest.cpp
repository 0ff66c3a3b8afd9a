// Sources as phones and web tools write them, with numbered frames, assembled into .mp4 and
// .mkv and judged frame by frame against the timeline: an MP4 whose frame times jitter by a
// few milliseconds (its keyframes off the frame grid, found by ffmpeg's seek only by their
// decode times), and an MP4 cut inside a GOP by a stream copy, whose edit list hides the
// keyframe before its first frame. Each output decodes cleanly and passes the built-in check.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "ExportKit.h"
#include "base/uAppTypes.h"
#include "support/FrameCode.h"
#include "support/MakerFixtures.h"

namespace {

struct TPhoneCut {
  double In = 0;
  double Length = 0;
};

struct TPhoneCase {
  const char* Name;
  std::function<void(TMakerSpec&)> Source;
  std::vector<TPhoneCut> Cuts;                    // placed back to back from the edit's start
  TPlanReason Expected = TPlanReason::CopyExact;  // a reason some part must carry
};
void PrintTo(const TPhoneCase& c, std::ostream* os) { *os << c.Name; }

// 25 fps for 10 s, each frame 4 ms early or late in turn: keyframes (every 2 s) at 0, 1.996,
// 4.004, 6.0 and 7.996, each shown less long after its decode than the first frame is.
void Jittered(TMakerSpec& spec) {
  const double jitter[] = {0, 0.004, -0.004};
  spec.frame_times.clear();
  for (int i = 0; i < 250; ++i) spec.frame_times.push_back(i * 0.04 + jitter[i % 3]);
  spec.gop = 50;
  spec.duration = 10;
}

// 4 s, keyframes every second, cut from 1.3 s by a stream copy: the first frame shown is the
// one at 1.32 s (number 33), the keyframe at 1.0 s is hidden, the next ones are at 0.68 and
// 1.68 s of the cut file.
void EditListCut(TMakerSpec& spec) {
  spec.duration = 4;
  spec.edit_cut = 1.3;
}

// Every output frame against the source frame the timeline shows at its start, read from the
// source's own numbered frames (a jittered source has no grid to count them by), and the
// output holds exactly the frames the cuts span.
std::string JudgeAgainstSource(const std::string& output, const TShownNumbers& source,
                               const std::vector<TPhoneCut>& cuts, const std::string& work) {
  TShownNumbers shown;
  std::string error;
  if (!ReadFrameNumbers(output, work, shown, error)) return "unreadable: " + error;
  std::string faults;
  size_t frames = 0;
  for (const TPhoneCut& cut : cuts)
    for (double t : source.Times)
      if (t >= cut.In - 0.0005 && t < cut.In + cut.Length - 0.0005) ++frames;
  if (shown.Numbers.size() != frames)
    faults += InvariantFormat("%zu frames, the edit has %zu\n", shown.Numbers.size(), frames);
  int wrong = 0;
  for (size_t j = 0; j < shown.Times.size(); ++j) {
    const double t = shown.Times[j];
    double at = 0;
    int expected = -2;
    for (const TPhoneCut& cut : cuts) {
      if (t >= at - 0.0005 && t < at + cut.Length - 0.0005)
        expected = source.At(cut.In + (t - at) + 0.001);
      at += cut.Length;
    }
    if (shown.Numbers[j] != expected && ++wrong <= 8)
      faults += InvariantFormat("at %.3f s: frame %d, the timeline shows %d\n", t, shown.Numbers[j],
                                expected);
  }
  if (wrong > 8) faults += InvariantFormat("... %d frames wrong in all\n", wrong);
  return faults;
}

class ExportPhoneSourcesTest : public ::testing::TestWithParam<TPhoneCase> {};

TEST_P(ExportPhoneSourcesTest, ShowsWhatTheTimelineShows) {
  std::string missing;
  ASSERT_TRUE(MakerToolsPresent(missing)) << "missing: " << missing;
  const TPhoneCase& one = GetParam();
  TempDir dir("ruko-phone-sources");
  std::string error;
  TMakerSpec spec;
  spec.width = 192;
  spec.height = 32;
  one.Source(spec);
  spec.picture_source = FrameCodeSource(spec.width, spec.height, spec.rate, spec.duration);
  const std::string source = dir.File("source.mp4");
  ASSERT_TRUE(MakeMakerFile(source, TMaker::X264Mp4, spec, error)) << error;
  TShownNumbers numbers;
  ASSERT_TRUE(ReadFrameNumbers(source, dir.Path(), numbers, error)) << error;
  ASSERT_FALSE(numbers.Numbers.empty());

  for (const char* extension : {".mp4", ".mkv"}) {
    SCOPED_TRACE(extension);
    TTestProject project(dir.File(std::string("edit") + extension + ".ruko"));
    TMediaItem* item = project.Add(source);
    double at = 0;
    for (const TPhoneCut& cut : one.Cuts) {
      project.Place(item, cut.In, cut.Length, at);
      at += cut.Length;
    }
    const std::string output = dir.File(std::string("out") + extension);
    const TExportRun run = ExportProject(project, output);
    ASSERT_TRUE(run.Report.Success) << run.Report.Error << "\n" << run.LogText();
    EXPECT_TRUE(run.Report.Check.Passed) << run.LogText();
    if (one.Expected != TPlanReason::CopyExact) {
      bool found = false;
      for (const TSegmentReport& part : run.Report.Parts) found |= part.Reason == one.Expected;
      EXPECT_TRUE(found) << "no part says \"" << PlanReasonText(one.Expected) << "\"\n"
                         << run.LogText();
    }
    EXPECT_EQ(DecodeWarnings(output), "");
    EXPECT_EQ(JudgeAgainstSource(output, numbers, one.Cuts, dir.Path()), "") << run.LogText();
  }
}

const TPhoneCase kPhoneCases[] = {
    // Snap copies from the keyframes at 6.0 and 7.996 s take those GOPs, not the ones before.
    {"jittered_two_keyframes", Jittered, {{6.0, 1.2}, {7.996, 0.8}}},
    // One whole GOP, which alone would be taken straight from the source in one run.
    {"jittered_whole_gop", Jittered, {{6.0, 1.996}}},
    // The whole cut file, from its first shown frame to its end.
    {"edit_list_whole_file", EditListCut, {{0.0, 2.68}}, TPlanReason::HiddenKeyStart},
    // From its first frame, then from a keyframe later in the file.
    {"edit_list_head_then_later",
     EditListCut,
     {{0.0, 0.6}, {1.68, 0.8}},
     TPlanReason::HiddenKeyStart},
    // An in point nearer the hidden keyframe than the next one: never pulled either way.
    {"edit_list_near_the_hidden_keyframe", EditListCut, {{0.12, 1.0}}, TPlanReason::HiddenKeyStart},
};

INSTANTIATE_TEST_SUITE_P(Sources, ExportPhoneSourcesTest, ::testing::ValuesIn(kPhoneCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
