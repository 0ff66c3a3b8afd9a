// ComputePeaks with the real ffmpeg, and the peaks worker.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "base/uAppTypes.h"
#include "media/uWaveform.h"
#include "platform/uPaths.h"
#include "support/MediaFixtures.h"
#include "support/TempDir.h"

namespace {

// Mono at 8000 Hz makes the arithmetic easy: 80 samples fall into each hundredth of a second,
// which is one peak. EXPECT is used because gtest's ASSERT macros need a function that returns
// void.
std::string MakeWav(const TempDir& dir, const std::string& name, double duration,
                    double volume = 1.0) {
  TAudioSpec spec;
  spec.duration = duration;
  spec.sample_rate = 8000;
  spec.channels = 1;
  spec.codec = "pcm_s16le";
  spec.volume = volume;
  std::string error;
  EXPECT_TRUE(MakeAudio(dir.File(name), spec, error)) << error;
  return dir.File(name);
}

std::string MakeSilentVideo(const TempDir& dir) {
  TVideoSpec spec = H264Spec();
  // Without an audio stream ffmpeg has nothing to decode, which is how the tests below provoke a
  // failure.
  spec.audio_streams = 0;
  spec.duration = 0.5;
  std::string error;
  EXPECT_TRUE(MakeVideo(dir.File("mute.mp4"), spec, error)) << error;
  return dir.File("mute.mp4");
}

// Names of the files in a folder (none when it does not exist).
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // With an error code the iterator of a missing folder is simply the end, so the loop does not
  // run and nothing is thrown.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    names.push_back(entry.path().filename().string());
  // Directory order is unspecified, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// At 8000 Hz, 1.005 s is 8040 samples: 100 full groups of 80 and one of 40, which still gets its
// own peak. The volume of 8 lifts ffmpeg's sine from 1/8 of full scale to full scale.
TEST(ComputePeaks, OnePointZeroZeroFiveSecondsGive101PeaksAndNoRawFileRemains) {
  TempDir dir("ruko-peaks");
  std::string source = MakeWav(dir, "a.wav", 1.005, 8.0);
  // Neither folder exists yet, so ComputePeaks has to create both.
  std::string peaks_file = dir.File("cache/peaks/a.pk");
  std::string error;
  ASSERT_TRUE(ComputePeaks(source, peaks_file, {}, error)) << error;
  // The listing must hold the finished file alone; a leftover from the decoding would show up
  // here.
  EXPECT_EQ(FilesIn(dir.File("cache/peaks")), std::vector<std::string>{"a.pk"});
  TPeaks peaks = LoadPeaks(peaks_file);
  ASSERT_TRUE(peaks.Valid);
  EXPECT_EQ(peaks.PeaksPerSecond, 100);
  ASSERT_EQ(peaks.Peaks.size(), 101u);
  // A full-scale sine peaks at 254 in every hundredth of a second.
  for (uint8_t p : peaks.Peaks) EXPECT_GE(p, 250);
  for (uint8_t p : peaks.Peaks) EXPECT_LE(p, 254);
  // This run writes to the same path, so it also shows that an older peaks file is replaced.
  ASSERT_TRUE(ComputePeaks(MakeWav(dir, "quiet.wav", 0.2, 1.0), peaks_file, {}, error)) << error;
  // ffmpeg's sine at its own level: 1/8 of full scale, 4095 / 129 = 31.
  for (uint8_t p : LoadPeaks(peaks_file).Peaks) EXPECT_NEAR(p, 31, 1);
}

// Three ways to fail: a source without sound, a cancelled run and a folder that cannot be made.
// Each returns false, and the text in error tells them apart.
TEST(ComputePeaks, FailuresWriteNothing) {
  TempDir dir("ruko-peaks");
  std::string error;
  std::string mute = MakeSilentVideo(dir);
  EXPECT_FALSE(ComputePeaks(mute, dir.File("p/mute.pk"), {}, error));
  EXPECT_EQ(error, "Звук не разобран (код 1).");
  EXPECT_TRUE(FilesIn(dir.File("p")).empty());

  std::string source = MakeWav(dir, "b.wav", 1.0);
  // A callback that returns true cancels the run. That is no fault to report, so the message left
  // in error by the previous call has to be cleared.
  EXPECT_FALSE(ComputePeaks(
      source, dir.File("p/b.pk"), [] { return true; }, error));
  EXPECT_EQ(error, "");
  EXPECT_TRUE(FilesIn(dir.File("p")).empty());

  // A plain file takes the name of a parent folder, so the folder below it cannot be created.
  ASSERT_TRUE(WriteFileAtomic(dir.File("blocker"), "a file where a folder should be", error));
  EXPECT_FALSE(ComputePeaks(source, dir.File("blocker/peaks/b.pk"), {}, error));
  EXPECT_EQ(error, "Не удалось создать каталог для пиков.");
}

TEST(PeaksThread, ReportsExistingAndComputedFilesOnly) {
  TempDir dir("ruko-peaks");
  std::string error;
  std::string existing = dir.File("peaks/existing.pk");
  ASSERT_TRUE(ForceDirectories(dir.File("peaks")));
  // The single peak of 5 marks this file: if the worker computed it again, the check at the end
  // would not find {5}.
  ASSERT_TRUE(WriteFileAtomic(existing, PeaksToBytes(100, {5}), error));
  TPeaksRequests requests = {
      {dir.File("no-such-source.wav"), existing},  // reported without running ffmpeg
      {MakeSilentVideo(dir), dir.File("peaks/mute.pk")},
      {MakeWav(dir, "c.wav", 0.5), dir.File("peaks/c.pk")},
  };
  TQueueDispatcher dispatcher;
  InstallGuiDispatcher(&dispatcher);
  std::vector<std::string> reported;
  {
    TPeaksThread thread(requests);
    thread.OnPeaks = [&](TPeaksThread* from, const std::string& source) {
      // The callback gets the worker itself, so a listener can tell which one is reporting.
      EXPECT_EQ(from, &thread);
      EXPECT_TRUE(IsGuiThread());
      reported.push_back(source);
    };
    thread.Start();
    thread.WaitFor();
    // The silent video counts as handled although it is not reported. CurrentIndex counts from 0,
    // so after three requests it stays at 2.
    EXPECT_EQ(thread.Handled(), 3);
    EXPECT_EQ(thread.CurrentIndex(), 2);
  }
  InstallGuiDispatcher(nullptr);
  EXPECT_EQ(reported, (std::vector<std::string>{requests[0].Source, requests[2].Source}));
  EXPECT_EQ(LoadPeaks(existing).Peaks, (std::vector<uint8_t>{5}));
  EXPECT_FALSE(FileExists(dir.File("peaks/mute.pk")));
  // Half a second is 4000 samples, and 4000 / 80 = 50 peaks.
  EXPECT_EQ(LoadPeaks(dir.File("peaks/c.pk")).Peaks.size(), 50u);
}

// Terminate comes before Start, so the worker finds itself stopped before its first request.
TEST(PeaksThread, TerminatedBeforeStartDoesNothing) {
  TempDir dir("ruko-peaks");
  TPeaksThread thread({{MakeWav(dir, "d.wav", 0.5), dir.File("peaks/d.pk")}});
  thread.Terminate();
  thread.Start();
  thread.WaitFor();
  EXPECT_EQ(thread.Handled(), 0);
  EXPECT_FALSE(FileExists(dir.File("peaks/d.pk")));
}

// Both runs write to one target path, so their unfinished files must not get in each other's way.
// Whichever finishes last, a single complete file remains.
TEST(ComputePeaks, TwoRunsOnOneFileAtOnceBothSucceed) {
  TempDir dir("ruko-peaks");
  std::string source = MakeWav(dir, "c.wav", 1.0);
  std::string peaks_file = dir.File("p/c.pk");
  std::string first_error, second_error;
  bool first = false, second = false;
  // Each run has its own result and error variables, and the thread's are read only after the
  // join, so the two never touch the same data.
  std::thread other([&] { first = ComputePeaks(source, peaks_file, {}, first_error); });
  second = ComputePeaks(source, peaks_file, {}, second_error);
  other.join();
  EXPECT_TRUE(first) << first_error;
  EXPECT_TRUE(second) << second_error;
  EXPECT_EQ(LoadPeaks(peaks_file).Peaks.size(), 100u);
  EXPECT_EQ(FilesIn(dir.File("p")), std::vector<std::string>{"c.pk"});
}
