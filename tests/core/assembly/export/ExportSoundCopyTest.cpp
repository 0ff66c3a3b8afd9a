// The sound copied from the source: most of its frames are the source's very packets, it is as
// long as the sound decoded and encoded whole, each piece plays the same signal (placed at most
// half an AAC frame early or late), and the encoded bridges between the copies join cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "ExportKit.h"
#include "assembly/uExportSplice.h"
#include "platform/uPaths.h"
#include "support/MakerFixtures.h"

namespace {

// The lag l (within a second and a half of guess) at which b[i + l] best matches a[i] over
// [from, from + length).
int64_t BestLag(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int64_t from,
                int64_t length, int64_t guess, int rate) {
  int64_t best_lag = guess;
  double best = 1e300;
  for (int64_t lag = guess - 3 * rate / 2; lag <= guess + 3 * rate / 2; ++lag) {
    const double rms = RmsDifference(a, b, from, from + length, lag);
    if (rms < best) best = rms, best_lag = lag;
  }
  return best_lag;
}

const std::vector<TEditPiece> kPieces = {{0, 5.3}, {7.0, 3.9}, {11.5, 4.0}};

class ExportSoundCopyTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ExportSoundCopyTest, CopiedFramesAreTheSourcesAndEachPiecePlaysItsOwnSound) {
  constexpr int kRate = 48000;
  TempDir dir("ruko-export");
  std::string error;
  const std::string source = dir.File("chirp.mp4");
  ASSERT_TRUE(MakeChirpSource(source, error)) << error;
  TTestProject project(dir.File("edit.ruko"));
  const double length = PlaceBackToBack(project, project.Add(source), kPieces);
  const TAssemblyPlan plan = project.Plan();
  const std::string copied = dir.File(std::string("copied") + GetParam());
  const std::string encoded = dir.File(std::string("encoded") + GetParam());
  const TExportRun copy = RunExportThread(plan.Video, plan.Audio, copied, project.project.master);
  ASSERT_TRUE(copy.Report.Success) << copy.Report.Error << "\n" << copy.LogText();
  const TExportRun whole = RunExportThread(plan.Video, plan.Audio, encoded, project.project.master,
                                           {}, false, "", EncodeWholeSound);
  ASSERT_TRUE(whole.Report.Success) << whole.Report.Error;
  EXPECT_TRUE(copy.Logged("Звук скопирован из источников без пересжатия")) << copy.LogText();
  EXPECT_FALSE(whole.Logged("Звук скопирован")) << whole.LogText();
  EXPECT_EQ(copy.Report.SoundRoute.rfind("скопирован из источников (", 0), 0u);
  EXPECT_EQ(whole.Report.SoundRoute, "пересжат целиком");

  // Most packets are the source's own bytes; the encode of the whole has none of them.
  const std::vector<std::string> source_hashes = SoundPacketHashes(source);
  const std::set<std::string> from_source(source_hashes.begin(), source_hashes.end());
  const auto count_from_source = [&from_source](const std::vector<std::string>& hashes) {
    return std::count_if(hashes.begin(), hashes.end(),
                         [&from_source](const std::string& h) { return from_source.count(h); });
  };
  const std::vector<std::string> copy_hashes = SoundPacketHashes(copied);
  const std::vector<std::string> whole_hashes = SoundPacketHashes(encoded);
  EXPECT_GT(count_from_source(copy_hashes), static_cast<long>(copy_hashes.size() * 8 / 10));
  EXPECT_LT(count_from_source(whole_hashes), static_cast<long>(whole_hashes.size() / 20 + 1));
  EXPECT_EQ(copy_hashes.size(), whole_hashes.size());

  std::vector<int16_t> with_copies, reference;
  ASSERT_TRUE(MonoSamples(copied, dir.Path(), kRate, with_copies, error)) << error;
  ASSERT_TRUE(MonoSamples(encoded, dir.Path(), kRate, reference, error)) << error;
  EXPECT_EQ(with_copies.size(), reference.size());
  if (std::string(GetParam()) == ".mkv") {
    // Matroska keeps the encoder's priming frame before zero (no codec delay is written).
    with_copies.erase(with_copies.begin(), with_copies.begin() + kAacFrameSamples);
    reference.erase(reference.begin(), reference.begin() + kAacFrameSamples);
  }
  std::vector<int16_t> original;
  ASSERT_TRUE(MonoSamples(source, dir.Path(), kRate, original, error)) << error;
  // Each piece plays the source's own stretch: found by the best match of its middle in the
  // source (the chirp's pitch rises, so the match is unique), it lies within half a frame of
  // where the sound decoded and encoded whole has it, and against it the error, window by
  // window from a frame after the piece's start to a frame before its end (the bridges and
  // the joins of copied and encoded frames included), stays a small part of the signal.
  const std::vector<int16_t> silence(original.size(), 0);
  const int64_t window = 2 * kAacFrameSamples;
  int64_t slot = 0;
  for (size_t p = 0; p < kPieces.size(); ++p) {
    const int64_t end = slot + static_cast<int64_t>(std::llround(kPieces[p].Length * kRate));
    const int64_t middle = (slot + end) / 2;
    const int64_t guess = static_cast<int64_t>(std::llround(kPieces[p].In * kRate)) - slot;
    const int64_t in_copy = BestLag(with_copies, original, middle, window, guess, kRate);
    const int64_t in_whole = BestLag(reference, original, middle, window, guess, kRate);
    EXPECT_LE(std::llabs(in_copy - in_whole), kAacFrameSamples / 2) << "piece " << p;
    for (int64_t from = slot + kAacFrameSamples; from + window <= end - kAacFrameSamples;
         from += window / 2) {
      const double signal =
          RmsDifference(original, silence, from + in_copy, from + in_copy + window);
      EXPECT_LT(RmsDifference(with_copies, original, from, from + window, in_copy), 0.1 * signal)
          << "piece " << p << " at sample " << from;
    }
    slot = end;
  }
  ExpectPlayableWithLength(copied, length);
}

INSTANTIATE_TEST_SUITE_P(Containers, ExportSoundCopyTest, ::testing::Values(".mp4", ".mkv"),
                         [](const auto& info) { return std::string(info.param + 1); });

// An edit that starts where the source's sound starts: the bridge there is decoded from the
// source's own first frames behind the encoder's priming (no run opens the source itself), and
// the very first samples of the output are the source's.
TEST(ExportSoundCopyHeadTest, TheTracksFirstFramesAreDecodedFromTheirPriming) {
  constexpr int kRate = 48000;
  TempDir dir("ruko-export");
  std::string error;
  const std::string source = dir.File("chirp.mp4");
  ASSERT_TRUE(MakeChirpSource(source, error)) << error;
  TTestProject project(dir.File("edit.ruko"));
  PlaceBackToBack(project, project.Add(source), {{0, 3.0}, {4.0, 3.0}});
  const TAssemblyPlan plan = project.Plan();
  const std::string output = dir.File("out.mp4");
  const TExportRun run = RunExportThread(plan.Video, plan.Audio, output, project.project.master);
  ASSERT_TRUE(run.Report.Success) << run.Report.Error << "\n" << run.LogText();
  ASSERT_TRUE(run.Logged("Звук скопирован из источников без пересжатия")) << run.LogText();
  for (const std::string& line : run.Log)
    if (line.find("bridge_") != std::string::npos) {
      EXPECT_EQ(line.find("-i " + source), std::string::npos) << line;
    }
  const std::string whole = dir.File("whole.mp4");
  ASSERT_TRUE(RunExportThread(plan.Video, plan.Audio, whole, project.project.master, {}, false, "",
                              EncodeWholeSound)
                  .Report.Success);
  std::vector<int16_t> out, reference, original;
  ASSERT_TRUE(MonoSamples(output, dir.Path(), kRate, out, error)) << error;
  ASSERT_TRUE(MonoSamples(whole, dir.Path(), kRate, reference, error)) << error;
  ASSERT_TRUE(MonoSamples(source, dir.Path(), kRate, original, error)) << error;
  const std::vector<int16_t> silence(original.size(), 0);
  // Any encode's first frame starts cold: there it is held to the whole encode's error.
  const double first_signal = RmsDifference(original, silence, 0, kAacFrameSamples);
  EXPECT_LE(RmsDifference(out, original, 0, kAacFrameSamples),
            1.1 * RmsDifference(reference, original, 0, kAacFrameSamples) + 0.01 * first_signal);
  for (int64_t from = kAacFrameSamples; from < 6 * kAacFrameSamples; from += kAacFrameSamples / 2) {
    const int64_t to = from + kAacFrameSamples;
    const double signal = RmsDifference(original, silence, from, to);
    EXPECT_LT(RmsDifference(out, original, from, to), 0.1 * signal) << "at sample " << from;
  }
}

// Sources whose AAC another encoder wrote (GStreamer's voaacenc, into mp4mux and into qtmux's
// QuickTime sound description): their frames are copied too, and each beep stays with its
// flash.
class ExportSoundCopyMakerTest : public ::testing::TestWithParam<TMaker> {};

TEST_P(ExportSoundCopyMakerTest, OtherEncodersFramesAreCopiedAndStayInStep) {
  std::string missing;
  ASSERT_TRUE(MakerToolsPresent(missing)) << "missing: " << missing;
  TempDir dir("ruko-export");
  std::string error;
  TMakerSpec spec;
  spec.duration = 6;
  const std::string source = dir.File(GetParam() == TMaker::GstMov ? "source.mov" : "source.mp4");
  ASSERT_TRUE(MakeMakerFile(source, GetParam(), spec, error)) << error;
  TTestProject project(dir.File("edit.ruko"));
  PlaceBackToBack(project, project.Add(source), {{0, 2.5}, {3, 2.5}});
  const TAssemblyPlan plan = project.Plan();
  const std::string output = dir.File("result.mp4");
  const TExportRun run = RunExportThread(plan.Video, plan.Audio, output, project.project.master);
  ASSERT_TRUE(run.Report.Success) << run.Report.Error << "\n" << run.LogText();
  EXPECT_TRUE(run.Logged("Звук скопирован из источников без пересжатия")) << run.LogText();
  const std::vector<std::string> source_hashes = SoundPacketHashes(source);
  const std::set<std::string> from_source(source_hashes.begin(), source_hashes.end());
  const std::vector<std::string> hashes = SoundPacketHashes(output);
  const auto copied = std::count_if(hashes.begin(), hashes.end(),
                                    [&](const std::string& h) { return from_source.count(h) > 0; });
  EXPECT_GT(copied, static_cast<long>(hashes.size() / 2));

  ExpectPlayableWithLength(output, 5);
  TGreyFrames frames;
  ASSERT_TRUE(GreyFrames(output, dir.Path(), 16, 9, frames, error)) << error;
  std::vector<int16_t> samples;
  ASSERT_TRUE(MonoSamples(output, dir.Path(), 48000, samples, error)) << error;
  const std::vector<double> flashes = FlashTimes(frames);
  const std::vector<double> beeps = BeepTimes(samples, 48000);
  ASSERT_EQ(beeps.size(), flashes.size());
  for (size_t i = 0; i < flashes.size(); ++i)
    EXPECT_NEAR(beeps[i], flashes[i], 0.04) << "beep #" << i << " against its flash";
}

INSTANTIATE_TEST_SUITE_P(Makers, ExportSoundCopyMakerTest,
                         ::testing::Values(TMaker::GstMp4, TMaker::GstMov),
                         [](const auto& info) { return std::string(MakerName(info.param)); });

// A long piece whose sound cannot be copied (another volume) between copied ones: its bridge
// is encoded in several pieces at once, spliced as the parallel encode splices, and the whole
// is as long as the edit and decodes cleanly.
TEST(ExportSoundCopyLongBridgeTest, ALongEncodedPieceIsSpreadOverTheCores) {
  TempDir dir("ruko-export");
  std::string error;
  const std::string source = dir.File("chirp.mp4");
  ASSERT_TRUE(MakeChirpSource(source, error)) << error;
  TTestProject project(dir.File("edit.ruko"));
  PlaceBackToBack(project, project.Add(source), {{0, 4.5}, {4.5, 7}, {11.5, 4.5}});
  project.Audio(0)->ClipAt(8)->volume = 0.5;
  const TAssemblyPlan plan = project.Plan();
  const std::string output = dir.File("result.mp4");
  const TExportRun run =
      RunExportThread(plan.Video, plan.Audio, output, project.project.master, {}, false, "",
                      [](TExportThread& thread) { thread.SetSoundStretches(4); });
  ASSERT_TRUE(run.Report.Success) << run.Report.Error << "\n" << run.LogText();
  EXPECT_TRUE(run.Logged("Звук скопирован из источников без пересжатия")) << run.LogText();
  std::vector<int16_t> samples, whole;
  ASSERT_TRUE(MonoSamples(output, dir.Path(), 48000, samples, error)) << error;
  const std::string encoded = dir.File("encoded.mp4");
  const TExportRun reference = RunExportThread(
      plan.Video, plan.Audio, encoded, project.project.master, {}, false, "", EncodeWholeSound);
  ASSERT_TRUE(reference.Report.Success) << reference.Report.Error;
  ASSERT_TRUE(MonoSamples(encoded, dir.Path(), 48000, whole, error)) << error;
  EXPECT_EQ(samples.size(), whole.size());
  // Inside the quieter piece both are encodes of the same signal in the same place: the
  // splices between its encodes are as clean as the rest.
  const std::vector<int16_t> silence(whole.size(), 0);
  // Start, end and the quieter piece in two encodes (its 7 s are most of what is encoded).
  if (SoundWorkers(4) > 1) {
    EXPECT_TRUE(run.Logged("пересжаты только стыки (4)")) << run.LogText();
  }
  for (int64_t from = 11 * 48000 / 2; from + 2048 <= 21 * 48000 / 2; from += 2048)
    EXPECT_LT(RmsDifference(samples, whole, from, from + 2048),
              0.1 * RmsDifference(whole, silence, from, from + 2048))
        << "at sample " << from;
  ExpectPlayableWithLength(output, 16);
}

TEST(ExportSoundCopyCancelTest, CancelWhileTheBridgesAreEncodedLeavesNothing) {
  TempDir dir("ruko-export");
  std::string error;
  const std::string source = dir.File("chirp.mp4");
  ASSERT_TRUE(MakeChirpSource(source, error)) << error;
  TTestProject project(dir.File("edit.ruko"));
  PlaceBackToBack(project, project.Add(source), {{0, 6}, {8, 6}});
  const TAssemblyPlan plan = project.Plan();
  const std::string output = dir.File("cancelled.mp4");
  const TExportRun run = RunExportThread(plan.Video, plan.Audio, output, project.project.master, {},
                                         false, "Сжимаю звук");
  EXPECT_TRUE(run.Report.Cancelled) << run.Report.Error;
  EXPECT_FALSE(FileExists(output));
  ExpectNoExportTempFolders(dir.Path());
}

}  // namespace
