// The sound built and encoded in parallel stretches: where the stretches lie, which frames of
// each encode are kept, and, end to end on a chirp, that the spliced sound is as clean at the
// splices as elsewhere against a single encode, as long as it to the sample and in step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ExportKit.h"
#include "assembly/uExportSplice.h"
#include "platform/uPaths.h"

namespace {

constexpr int kLength = 14;  // seconds of the chirp edit

TEST(SoundStretchTest, BoundsLieOnWholeAacFrames) {
  const std::vector<int64_t> bounds = SoundStretchBounds(1000000, 4);
  ASSERT_EQ(bounds.size(), 5u);
  EXPECT_EQ(bounds.front(), 0);
  EXPECT_EQ(bounds.back(), 1000000);
  for (size_t k = 1; k + 1 < bounds.size(); ++k) {
    EXPECT_EQ(bounds[k] % kAacFrameSamples, 0) << k;
    EXPECT_GT(bounds[k], bounds[k - 1]);
  }
  EXPECT_EQ(SoundStretchBounds(5000, 1), (std::vector<int64_t>{0, 5000}));
  // Each stretch at least kMinStretchSeconds; never more than asked.
  EXPECT_EQ(SoundStretchCount(48000 * 7, 48000, 4), 1);
  EXPECT_LE(SoundStretchCount(48000 * 9, 48000, 4), 2);
  EXPECT_EQ(SoundStretchCount(48000 * 100, 48000, 1), 1);
  EXPECT_LE(SoundStretchCount(48000 * 100, 48000, 4), 4);
}

TEST(SoundStretchTest, PartsCutSegmentsAtTheBounds) {
  const std::vector<int64_t> budgets = {100, 50, 300};
  const std::vector<TStretchPart> parts = StretchParts(budgets, 120, 400);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].Segment, 1u);
  EXPECT_EQ(parts[0].Skip, 20);
  EXPECT_EQ(parts[0].Frames, 30);
  EXPECT_EQ(parts[1].Segment, 2u);
  EXPECT_EQ(parts[1].Skip, 0);
  EXPECT_EQ(parts[1].Frames, 250);
  EXPECT_EQ(parts[1].Budget, 300);
  EXPECT_TRUE(StretchParts(budgets, 450, 500).empty());
}

TEST(SoundStretchTest, KeptFramesTileTheTrack) {
  // 10 s at 48 kHz in 3 stretches: frame 0 (priming) from the first stretch, then each
  // stretch's own frames, the encoder's last frames from the last one.
  const std::vector<int64_t> bounds = SoundStretchBounds(480000, 3);
  const TAdtsKeep first = StretchKeep(bounds, 0, "a");
  EXPECT_EQ(first.First, 0);
  EXPECT_EQ(first.End, 1 + bounds[1] / kAacFrameSamples);
  const TAdtsKeep middle = StretchKeep(bounds, 1, "b");
  EXPECT_EQ(middle.First, 1 + kAacPreRollFrames);
  EXPECT_EQ(middle.End - middle.First, (bounds[2] - bounds[1]) / kAacFrameSamples);
  const TAdtsKeep last = StretchKeep(bounds, 2, "c");
  EXPECT_EQ(last.First, 1 + kAacPreRollFrames);
  EXPECT_EQ(last.End, -1);
  EXPECT_EQ(StretchPostRoll(bounds, 0), kAacPostRollFrames * kAacFrameSamples);
  EXPECT_EQ(StretchPostRoll(bounds, 2), 0);
}

TEST(SoundStretchTest, SpliceRefusesWhatIsNotAdts) {
  TempDir dir("ruko-splice");
  std::string error;
  ASSERT_TRUE(WriteFileAtomic(dir.File("junk.aac"), "not a sound file at all", error));
  EXPECT_FALSE(SpliceAdts({{dir.File("junk.aac"), 0, 3}}, dir.File("out.aac"), error));
  EXPECT_NE(error.find("повреждён"), std::string::npos) << error;
  EXPECT_FALSE(FileExists(dir.File("out.aac")));
  EXPECT_FALSE(SpliceAdts({{dir.File("missing.aac"), 0, -1}}, dir.File("out.aac"), error));
}

struct TBuilt {
  TExportReport Report;
  std::vector<std::string> Log;
};

TBuilt Export(const TAssemblyPlan& plan, const TMediaInfo& master, const std::string& output,
              int stretches, const std::string& cancel_on = "") {
  TDispatcherScope dispatcher;
  TBuilt built;
  TExportThread thread(plan.Video, plan.Audio, output, master, {}, false);
  thread.SetSoundStretches(stretches);
  // The encode of the whole sound itself is under test here, not the copy of the source's.
  thread.SetSoundCopy(false);
  thread.OnLog = [&built](const std::string& line) { built.Log.push_back(line); };
  thread.OnProgress = [&cancel_on](TExportThread& t) {
    if (!cancel_on.empty() && t.Status().rfind(cancel_on, 0) == 0) t.Cancel();
  };
  thread.Start();
  thread.WaitFor();
  built.Report = thread.Report();
  return built;
}

bool Logged(const TBuilt& built, const std::string& part) {
  return std::any_of(built.Log.begin(), built.Log.end(),
                     [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

class ExportSpliceTest : public ::testing::TestWithParam<int> {};

TEST_P(ExportSpliceTest, ParallelSoundIsAsCleanAtTheSplicesAsASingleEncode) {
  const int rate = GetParam();
  TempDir dir("ruko-export");
  std::string error;
  const std::string source = dir.File("chirp.mp4");
  ASSERT_TRUE(MakeChirpSource(source, error, rate)) << error;
  TTestProject project(dir.File("edit.ruko"));
  TMediaItem* item = project.Add(source);
  // Three clips of one continuous stretch of the file: the chirp runs on unbroken, and the
  // stretch bounds fall inside segments as well as near their edges.
  project.Place(item, 0, 5.3, 0);
  project.Place(item, 5.3, 4.1, 5.3);
  project.Place(item, 9.4, 4.6, 9.4);
  const TAssemblyPlan plan = project.Plan();
  const TMediaInfo master = project.project.master;

  const TBuilt single = Export(plan, master, dir.File("single.mp4"), 1);
  ASSERT_TRUE(single.Report.Success) << single.Report.Error;
  const TBuilt parallel = Export(plan, master, dir.File("parallel.mp4"), 4);
  ASSERT_TRUE(parallel.Report.Success) << parallel.Report.Error;
  const TBuilt parallel_mkv = Export(plan, master, dir.File("parallel.mkv"), 4);
  ASSERT_TRUE(parallel_mkv.Report.Success) << parallel_mkv.Report.Error;
  EXPECT_FALSE(Logged(single, "Звук сжат параллельно"));
  ASSERT_TRUE(Logged(parallel, "Звук сжат параллельно"));

  std::vector<int16_t> reference, one, many, many_mkv;
  ASSERT_TRUE(MonoSamples(source, dir.Path(), rate, reference, error)) << error;
  ASSERT_TRUE(MonoSamples(dir.File("single.mp4"), dir.Path(), rate, one, error)) << error;
  ASSERT_TRUE(MonoSamples(dir.File("parallel.mp4"), dir.Path(), rate, many, error)) << error;
  ASSERT_TRUE(MonoSamples(dir.File("parallel.mkv"), dir.Path(), rate, many_mkv, error)) << error;
  // Sample-exact in length: as many samples as the single encode, in both containers.
  EXPECT_EQ(many.size(), one.size());
  // Matroska keeps the encoder's priming frame before zero (no codec delay is written), as
  // for a single encode.
  EXPECT_EQ(many_mkv.size(), one.size() + kAacFrameSamples);
  EXPECT_NEAR(static_cast<double>(many.size()), kLength * rate, kAacFrameSamples);

  const int count = SoundStretchCount(kLength * rate, rate, 4);
  ASSERT_GE(count, 2);
  const std::vector<int64_t> bounds = SoundStretchBounds(kLength * rate, count);
  // Error against the source's own sound, per window of two AAC frames: at the splices no
  // larger than anywhere else in either encode (a lost, doubled or misplaced frame, or a
  // window mismatch at the joint, stands out many times over).
  const int64_t window = 2 * kAacFrameSamples;
  double elsewhere = 0;
  for (int64_t at = window; at + window < static_cast<int64_t>(one.size()); at += window) {
    bool near_splice = false;
    for (size_t k = 1; k + 1 < bounds.size(); ++k)
      near_splice = near_splice || std::llabs(at - bounds[k]) < 2 * window;
    if (near_splice) continue;
    elsewhere = std::max({elsewhere, RmsDifference(one, reference, at, at + window),
                          RmsDifference(many, reference, at, at + window)});
  }
  ASSERT_GT(elsewhere, 0);
  for (size_t k = 1; k + 1 < bounds.size(); ++k) {
    const double at_splice = RmsDifference(many, reference, bounds[k] - window, bounds[k] + window);
    EXPECT_LE(at_splice, elsewhere) << "splice " << k << " at " << bounds[k];
    // And in step there: a sample early or late is far worse than the codec's error.
    EXPECT_LT(at_splice, RmsDifference(many, reference, bounds[k] - window, bounds[k] + window, 1));
    EXPECT_LT(at_splice,
              RmsDifference(many, reference, bounds[k] - window, bounds[k] + window, -1));
    const double single_there =
        RmsDifference(one, reference, bounds[k] - window, bounds[k] + window);
    std::printf("splice %zu: parallel %.1f, single %.1f, worst elsewhere %.1f\n", k, at_splice,
                single_there, elsewhere);
  }
  // Every stretch in its place: the codec's error is a small part of the signal there, while a
  // stretch a frame early or late would differ by more than the signal itself.
  const std::vector<int16_t> silence(reference.size(), 0);
  for (size_t k = 0; k + 1 < bounds.size(); ++k)
    EXPECT_LT(RmsDifference(many, reference, bounds[k], bounds[k + 1]),
              0.1 * RmsDifference(reference, silence, bounds[k], bounds[k + 1]))
        << "stretch " << k;
  // Matroska carries the same frames.
  EXPECT_LT(RmsDifference(many, many_mkv, 0, static_cast<int64_t>(many.size()), kAacFrameSamples),
            1.0);
  ExpectPlayableWithLength(dir.File("parallel.mp4"), kLength);
  ExpectPlayableWithLength(dir.File("parallel.mkv"), kLength);
}

// 44.1 kHz as well: cameras and phones record both.
INSTANTIATE_TEST_SUITE_P(Rates, ExportSpliceTest, ::testing::Values(48000, 44100));

bool ReadWhole(const std::string& path, std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  char block[65536];
  size_t got = 0;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) bytes.append(block, got);
  std::fclose(file);
  return true;
}

// Stretch bounds that fall inside plain segments and inside a mix with a fading layer: the
// stretches together hold the samples one run builds.
TEST(ExportStretchTest, StretchesBuildTheSameSamplesAsOneRun) {
  TempDir dir("ruko-export");
  std::string error;
  const std::string source = dir.File("chirp.mp4");
  ASSERT_TRUE(MakeChirpSource(source, error)) << error;
  const std::string music = dir.File("music.m4a");
  TAudioSpec audio;
  audio.duration = 9;
  audio.frequency = 880;
  ASSERT_TRUE(MakeAudio(music, audio, error)) << error;
  TTestProject project(dir.File("edit.ruko"));
  TMediaItem* item = project.Add(source);
  project.Place(item, 0, 5.3, 0);
  project.Place(item, 7.0, 6.7, 5.3);
  TClip* clip = project.project.AddClip(project.Audio(1), project.Add(music), 0, 8.5, 2.5);
  clip->kind = TClipKind::Audio;
  clip->volume = 0.8;
  clip->fade_in = 3;
  clip->fade_out = 2;
  const TAssemblyPlan plan = project.Plan();
  std::string one, many;
  for (int stretches : {1, 3}) {
    TDispatcherScope dispatcher;
    const std::string output = dir.File(InvariantFormat("kept_%d.mkv", stretches));
    TExportThread thread(plan.Video, plan.Audio, output, project.project.master, {}, true);
    thread.SetSoundStretches(stretches);
    thread.Start();
    thread.WaitFor();
    ASSERT_TRUE(thread.Report().Success) << thread.Report().Error;
    const std::string folder = IncludeTrailingDelimiter(thread.TempFolder());
    if (stretches == 1) {
      ASSERT_TRUE(ReadWhole(folder + "audio.raw", one));
      continue;
    }
    const int count = SoundStretchCount(static_cast<int64_t>(one.size() / 2), 48000, 3);
    ASSERT_GE(count, 2);
    for (int k = 0; k < count; ++k)
      ASSERT_TRUE(ReadWhole(folder + InvariantFormat("audio_%d.raw", k), many)) << k;
  }
  EXPECT_EQ(one.size(), static_cast<size_t>(12.0 * 48000) * 2);  // mono, 16-bit
  // A decode started inside a segment (a second early) may differ from the one run's in the
  // least significant bit where the source's decoder adds noise of its own; nothing more.
  ASSERT_EQ(one.size(), many.size());
  int worst = 0;
  for (size_t i = 0; i + 1 < one.size(); i += 2) {
    const int a = static_cast<int16_t>(static_cast<unsigned char>(one[i]) |
                                       (static_cast<unsigned char>(one[i + 1]) << 8));
    const int b = static_cast<int16_t>(static_cast<unsigned char>(many[i]) |
                                       (static_cast<unsigned char>(many[i + 1]) << 8));
    worst = std::max(worst, std::abs(a - b));
  }
  EXPECT_LE(worst, 1);
}

TEST(ExportStretchTest, CancelWhileCompressingStopsEveryStretchAndLeavesNothing) {
  TempDir dir("ruko-export");
  std::string error;
  const std::string source = dir.File("chirp.mp4");
  ASSERT_TRUE(MakeChirpSource(source, error)) << error;
  TTestProject project(dir.File("edit.ruko"));
  project.Place(project.Add(source), 0, 16, 0);
  const TAssemblyPlan plan = project.Plan();
  const std::string output = dir.File("cancelled.mp4");
  const TBuilt built = Export(plan, project.project.master, output, 4, "Сжимаю звук");
  EXPECT_TRUE(built.Report.Cancelled) << built.Report.Error;
  EXPECT_FALSE(FileExists(output));
  ExpectNoExportTempFolders(dir.Path());
}

}  // namespace
