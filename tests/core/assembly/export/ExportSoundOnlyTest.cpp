// A project of sound files alone: its picture parameters wait for the first file with a
// picture, and until then its edit is written as sound alone, the sources' own packets copied
// into a container that holds them; a sound file added before a video leaves the video's
// parameters to the project.
#include <gtest/gtest.h>

#include "ExportKit.h"
#include "assembly/uExportReport.h"
#include "media/uMediaProbe.h"
#include "support/RunTool.h"

namespace {

// A 4 s sound whose tone rises, so that every packet differs.
struct TSoundSource {
  const char* name;  // the file's name, its extension choosing the container
  const char* encoder;
  int rate, channels;
  double packet;      // one packet, seconds
  double first_time;  // the first packet's time from the file's start (its priming before 0)
};

const TSoundSource kMp3{"voice.mp3", "libmp3lame", 44100, 1, 1152.0 / 44100, -1105.0 / 44100};
const TSoundSource kAac{"voice.m4a", "aac", 48000, 2, 1024.0 / 48000, -1024.0 / 48000};

std::string MakeSound(const TempDir& dir, const TSoundSource& sound) {
  const std::string path = dir.File(sound.name);
  const TToolRun run =
      RunTool(FfmpegPath(),
              {"-hide_banner", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
               "aevalsrc=sin(2*PI*(200+100*t)*t):s=" + std::to_string(sound.rate) + ":d=4", "-ac",
               std::to_string(sound.channels), "-c:a", sound.encoder, "-b:a", "128k", path});
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  return path;
}

std::string MakeMp3(const TempDir& dir) { return MakeSound(dir, kMp3); }

int StreamCount(const std::string& path, const std::string& kind) {
  const TToolRun run =
      RunTool(FfprobePath(), {"-v", "error", "-select_streams", kind, "-show_entries",
                              "stream=index", "-of", "csv=p=0", path});
  int count = 0;
  for (char c : run.Out) count += c == '\n';
  return count;
}

// The output's packets as runs of consecutive source packets: the source index each run
// starts at and its length. A packet that is no source packet ends the list with -1.
std::vector<std::pair<int, int>> SourceRuns(const std::vector<std::string>& source,
                                            const std::vector<std::string>& output) {
  std::vector<std::pair<int, int>> runs;
  for (size_t p = 0; p < output.size();) {
    const auto found = std::find(source.begin(), source.end(), output[p]);
    if (found == source.end()) {
      runs.emplace_back(-1, 0);
      return runs;
    }
    size_t s = static_cast<size_t>(found - source.begin()), n = 0;
    while (p < output.size() && s + n < source.size() && source[s + n] == output[p]) ++n, ++p;
    runs.emplace_back(static_cast<int>(s), static_cast<int>(n));
  }
  return runs;
}

class ExportSoundOnlyTest : public ::testing::Test {
 protected:
  TempDir dir{"ruko-sound-only"};
  TDispatcherScope dispatcher;
};

TEST_F(ExportSoundOnlyTest, SoundFirstThenVideoGivesTheVideosParameters) {
  TTestProject edit(dir.File("edit.ruko"));
  TMediaItem* voice = edit.Add(MakeMp3(dir));
  EXPECT_FALSE(edit.project.master.has_video);
  EXPECT_EQ(edit.project.master.audio_codec, "mp3");
  std::string error;
  const std::string film = dir.File("film.mp4");
  ASSERT_TRUE(MakeVideo(film, SmallSourceSpec(false, true, 0), error)) << error;
  TMediaItem* video = edit.Add(film);
  TMediaInfo expected = video->info;
  expected.duration = 0;
  EXPECT_EQ(edit.project.master, expected);
  EXPECT_TRUE(CompareMedia(edit.project.master, video->info).empty());
  // The sound file is what differs now, and only in its sound.
  EXPECT_FALSE(CompareMedia(edit.project.master, voice->info).empty());
  edit.Place(video, 0, 2, 0);
  const TAssemblyPlan plan = edit.Plan();
  EXPECT_FALSE(plan.SoundOnly);
  EXPECT_DOUBLE_EQ(plan.ReencodedLength, 0);
}

TEST_F(ExportSoundOnlyTest, CopiesTheSourcesPacketsIntoMkvAndMp4) {
  for (const TSoundSource& sound : {kMp3, kAac}) {
    TTestProject edit(dir.File(std::string(sound.name) + ".ruko"));
    const std::string file = MakeSound(dir, sound);
    TMediaItem* voice = edit.Add(file);
    edit.project.AddClip(edit.Audio(), voice, 0.5, 1.0, 0);
    edit.project.AddClip(edit.Audio(), voice, 2.5, 1.2, 1.0);
    const TAssemblyPlan plan = edit.Plan();
    EXPECT_TRUE(plan.SoundOnly);
    EXPECT_EQ(plan.ProposedExtension, ".mp4");  // MP4 holds MP3 and AAC as they are
    EXPECT_NEAR(plan.TotalLength, 2.2, 1e-9);
    const std::vector<std::string> source = SoundPacketHashes(file);
    const double p = sound.packet;
    for (const char* extension : {".mkv", ".mp4"}) {
      SCOPED_TRACE(std::string(sound.name) + " into " + extension);
      const std::string out = dir.File(std::string("out-") + sound.name + extension);
      const TExportRun run = ExportProject(edit, out);
      ASSERT_TRUE(run.Report.Success) << run.Report.Error << "\n" << run.LogText();
      EXPECT_TRUE(run.Report.Check.Passed) << run.LogText();
      EXPECT_EQ(run.Report.FinalPackets, run.Report.PacketSum);
      EXPECT_EQ(StreamCount(out, "v"), 0);
      EXPECT_EQ(StreamCount(out, "a"), 1);
      EXPECT_EQ(DecodeWarnings(out), "");
      TMediaInfo info;
      std::string error;
      ASSERT_TRUE(ProbeMedia(out, info, error)) << error;
      EXPECT_EQ(info.audio_codec, voice->info.audio_codec);
      // Two runs of the source's own packets, each where its clip starts and as long as it.
      const auto runs = SourceRuns(source, SoundPacketHashes(out));
      ASSERT_EQ(runs.size(), 2u);
      EXPECT_NEAR(sound.first_time + p * runs[0].first, 0.5, p) << "the first clip is from 0.5 s";
      EXPECT_NEAR(p * runs[0].second, 1.0, p);
      EXPECT_NEAR(sound.first_time + p * runs[1].first, 2.5, p);
      EXPECT_NEAR(p * runs[1].second, 1.2, p);
      EXPECT_EQ(run.Report.SoundRoute, "скопирован из источников пакет в пакет");
      const std::vector<std::string> report = AssemblyReportLines(run.Report);
      EXPECT_EQ(report.back(), "Готово: " + out);
    }
  }
}

TEST_F(ExportSoundOnlyTest, ASoundThatCannotBeCopiedIsEncodedAndStillWithoutPicture) {
  TTestProject edit(dir.File("edit.ruko"));
  TMediaItem* voice = edit.Add(MakeMp3(dir));
  edit.project.AddClip(edit.Audio(), voice, 0.5, 1.0, 0)->volume = 0.5;
  const std::string out = dir.File("quiet.mkv");
  const TExportRun run = ExportProject(edit, out);
  ASSERT_TRUE(run.Report.Success) << run.Report.Error << "\n" << run.LogText();
  EXPECT_TRUE(run.Logged("Звук пересжимается целиком: кусок звука 1 — с другой громкостью"))
      << run.LogText();
  EXPECT_EQ(StreamCount(out, "v"), 0);
  EXPECT_EQ(StreamCount(out, "a"), 1);
  EXPECT_EQ(DecodeWarnings(out), "");
  TMediaInfo info;
  std::string error;
  ASSERT_TRUE(ProbeMedia(out, info, error)) << error;
  EXPECT_NEAR(info.duration, 1.0, 0.06);
}

}  // namespace
