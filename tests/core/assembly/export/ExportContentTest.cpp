// Everything else a timeline can hold: black gaps, still pictures of another shape, a
// crossfade, a semi-transparent clip over another, fades, a second source of another size and
// frame rate, several sound tracks, a sound-only edit and an edit without sound. Each result
// decodes without errors and is as long as the edit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "ExportKit.h"

namespace {

constexpr double kFrame = 0.04;

// Media shared by the scenarios, made once per test in its folder.
struct TMedia {
  explicit TMedia(const TempDir& dir) {
    std::string error;
    main = dir.File("main clip.mp4");
    TVideoSpec spec = H264Spec();
    spec.width = 160;
    spec.height = 90;
    spec.duration = 6;
    EXPECT_TRUE(MakeVideo(main, spec, error)) << error;
    other = dir.File("other 30fps.mp4");
    spec.width = 128;
    spec.height = 96;
    spec.rate = "30";
    spec.gop = 60;
    spec.duration = 3;
    EXPECT_TRUE(MakeVideo(other, spec, error)) << error;
    silent = dir.File("silent.mp4");
    spec = H264Spec();
    spec.width = 160;
    spec.height = 90;
    spec.duration = 3;
    spec.audio_streams = 0;
    EXPECT_TRUE(MakeVideo(silent, spec, error)) << error;
    music = dir.File("music.m4a");
    TAudioSpec audio;
    audio.duration = 4;
    audio.frequency = 880;
    EXPECT_TRUE(MakeAudio(music, audio, error)) << error;
    png = dir.File("square.png");
    EXPECT_TRUE(MakePicture(png, 100, 100, error)) << error;
    jpeg = dir.File("tall.jpg");
    EXPECT_TRUE(MakePicture(jpeg, 50, 80, error)) << error;
  }
  std::string main, other, silent, music, png, jpeg;
};

struct TScenario {
  const char* name;
  // Builds the edit; returns its length.
  std::function<double(TTestProject&, const TMedia&)> build;
  bool sound = true;
};

void PrintTo(const TScenario& c, std::ostream* os) { *os << c.name; }

double BlackGap(TTestProject& p, const TMedia& m) {
  TMediaItem* item = p.Add(m.main);
  p.Place(item, 0, 1.5, 0);
  p.Place(item, 2, 1.2, 2.5);  // a gap of 1 s between
  return 3.7;
}

double Pictures(TTestProject& p, const TMedia& m) {
  TMediaItem* item = p.Add(m.main);
  p.Place(p.Add(m.png), 0, 1.0, 0);
  p.Place(p.Add(m.jpeg), 0, 1.2, 1.0);
  p.Place(item, 0, 1.0, 2.2);
  return 3.2;
}

double Crossfade(TTestProject& p, const TMedia& m) {
  TMediaItem* item = p.Add(m.main);
  p.Place(item, 0, 2, 0);
  p.Place(item, 4, 2, 1);  // overlaps the first by 1 s on the same tracks
  return 3;
}

double Opacity(TTestProject& p, const TMedia& m) {
  TMediaItem* item = p.Add(m.main);
  p.Place(item, 0, 3, 0, 1);                     // V2, below
  p.Place(item, 2, 1.5, 0.5, 0)->opacity = 0.5;  // V1, half transparent
  return 3;
}

double Fades(TTestProject& p, const TMedia& m) {
  TMediaItem* item = p.Add(m.main);
  TClip* clip = p.Place(item, 0, 2.5, 0);
  clip->fade_in = 0.6;
  clip->fade_out = 0.8;
  return 2.5;
}

double SecondSource(TTestProject& p, const TMedia& m) {
  TMediaItem* item = p.Add(m.main);
  TMediaItem* other = p.Add(m.other);
  p.Place(item, 0, 1.5, 0);
  p.Place(other, 0.5, 1.7, 1.5);
  p.Place(item, 2, 1, 3.2);
  return 4.2;
}

double SoundTracks(TTestProject& p, const TMedia& m) {
  TMediaItem* item = p.Add(m.main);
  TMediaItem* music = p.Add(m.music);
  p.Place(item, 0, 3, 0);
  TTrack* a2 = p.Audio(1);
  TClip* clip = p.project.AddClip(a2, music, 0, 2, 0.5);
  clip->kind = TClipKind::Audio;
  clip->volume = 0.8;
  return 3;
}

double SoundOnly(TTestProject& p, const TMedia& m) {
  p.Add(m.main);  // sets the project's parameters; not on the timeline
  TMediaItem* music = p.Add(m.music);
  TClip* clip = p.project.AddClip(p.Audio(0), music, 0.5, 2.5, 0);
  clip->kind = TClipKind::Audio;
  return 2.5;
}

double NoSound(TTestProject& p, const TMedia& m) {
  TMediaItem* item = p.Add(m.silent);
  p.Place(item, 0, 1.2, 0);
  p.Place(item, 2, 1.0, 1.2);
  return 2.2;
}

class ExportContentTest : public ::testing::TestWithParam<TScenario> {};

TEST_P(ExportContentTest, DecodesCleanlyWithTheEditsLength) {
  TempDir dir("ruko-export content");
  TMedia media(dir);
  TTestProject project(dir.File("edit.ruko"));
  const double length = GetParam().build(project, media);
  const std::string output = dir.File(std::string("result ") + GetParam().name + ".mp4");
  const TExportRun run = ExportProject(project, output);
  ASSERT_TRUE(run.Report.Success) << run.Report.Error << "\n" << run.LogText();
  ExpectPlayableWithLength(output, length, GetParam().sound);
  TStreamInfo info;
  std::string error;
  ASSERT_TRUE(FirstVideoStream(output, info, error)) << error;
  EXPECT_EQ(info.Codec, "h264");
  EXPECT_EQ(info.Width, 160);
  EXPECT_EQ(info.Height, 90);
  EXPECT_EQ(run.Report.FinalPackets, run.Report.PacketSum) << run.LogText();
  // Encoded pieces and inserts fill their stretch exactly; a copy never runs long.
  for (const TSegmentReport& part : run.Report.Parts) {
    const int64_t frames = std::llround(part.Slot / kFrame);
    if (part.Reencoded || part.File.find(".ruko-cache") != std::string::npos)
      EXPECT_EQ(part.Packets, frames) << part.PiecePath;
    else
      EXPECT_LE(part.Packets, frames) << part.PiecePath;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Timeline, ExportContentTest,
    ::testing::Values(TScenario{"gap", BlackGap}, TScenario{"pictures", Pictures},
                      TScenario{"crossfade", Crossfade}, TScenario{"opacity", Opacity},
                      TScenario{"fades", Fades}, TScenario{"second_source", SecondSource},
                      TScenario{"sound_tracks", SoundTracks}, TScenario{"sound_only", SoundOnly},
                      TScenario{"no_sound", NoSound}),
    [](const auto& info) { return std::string(info.param.name); });

// What the picture shows where the edit has a gap, a picture and a fade.
TEST(ExportContentDetailTest, GapIsBlackAndPictureIsShown) {
  TempDir dir("ruko-export content");
  TMedia media(dir);
  TTestProject project(dir.File("edit.ruko"));
  TMediaItem* item = project.Add(media.main);
  project.Place(item, 0, 1, 0);
  project.Place(project.Add(media.png), 0, 1, 2);  // black from 1 to 2
  const std::string output = dir.File("result.mkv");
  const TExportRun run = ExportProject(project, output);
  ASSERT_TRUE(run.Report.Success) << run.Report.Error << "\n" << run.LogText();
  TGreyFrames frames;
  std::string error;
  ASSERT_TRUE(GreyFrames(output, dir.Path(), 32, 18, frames, error)) << error;
  EXPECT_GT(MeanLevel(frames.Frames.at(FrameShownAt(frames, 0.4))), 40);  // the clip
  EXPECT_LT(MeanLevel(frames.Frames.at(FrameShownAt(frames, 1.5))), 20);  // the gap
  EXPECT_GT(MeanLevel(frames.Frames.at(FrameShownAt(frames, 2.5))), 40);  // the picture
  EXPECT_NEAR(frames.Times.back() - frames.Times.front(), 3 - kFrame, 0.001);
}

// Two sound tracks at once are mixed: where the music plays over the clip's sound the level
// rises, and nothing clips.
TEST(ExportContentDetailTest, SoundTracksAreMixed) {
  TempDir dir("ruko-export content");
  TMedia media(dir);
  TTestProject project(dir.File("edit.ruko"));
  SoundTracks(project, media);
  const std::string output = dir.File("result.mp4");
  const TExportRun run = ExportProject(project, output);
  ASSERT_TRUE(run.Report.Success) << run.Report.Error << "\n" << run.LogText();
  std::vector<int16_t> samples;
  std::string error;
  ASSERT_TRUE(MonoSamples(output, dir.Path(), 48000, samples, error)) << error;
  auto peak = [&samples](double from, double to) {
    int best = 0;
    for (size_t i = static_cast<size_t>(from * 48000); i < to * 48000 && i < samples.size(); ++i)
      best = std::max(best, std::abs(static_cast<int>(samples[i])));
    return best;
  };
  const int alone = peak(0.1, 0.4);
  const int mixed = peak(1.0, 2.0);
  EXPECT_GT(alone, 1000);
  EXPECT_GT(mixed, alone * 1.5);
  EXPECT_LT(mixed, 32767);
}

}  // namespace
