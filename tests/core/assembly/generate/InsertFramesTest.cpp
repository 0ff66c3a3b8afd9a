// Every insert the generator makes has exactly the frames of its length at the project's rate,
// its picture starts at 0, its sound lasts as long, it decodes without a message, and ffmpeg
// says nothing while making it. Layers may come from files of other time bases and rates, and a
// fade or transition split by another track's boundary carries on across the split.
#include <gtest/gtest.h>

#include <cmath>

#include "assembly/uFlatten.h"
#include "assembly/uGenerate.h"
#include "base/uAppTypes.h"
#include "model/uProject.h"
#include "platform/uPaths.h"
#include "support/InsertChecks.h"
#include "support/MediaFixtures.h"
#include "support/TempDir.h"
#include "tools/uFfmpegCmd.h"

namespace {

constexpr double kFrame = 0.04;  // 25 fps

TSegmentLayer Layer(const std::string& file, double in, double from, double to) {
  TSegmentLayer layer;
  layer.File = file;
  layer.SourceIn = in;
  layer.Filter = DefaultLetterboxFilter(64, 36);
  layer.Level = layer.From = from;
  layer.To = to;
  return layer;
}

TGenRequest Request(int kind, double length, const std::string& out, const std::string& input = "",
                    const TSegmentLayers& layers = {}) {
  TGenRequest r;
  r.Kind = kind;
  r.Length = length;
  r.OutPath = out;
  r.Input = input;
  r.Layers = layers;
  return r;
}

class InsertFramesTest : public ::testing::Test {
 protected:
  InsertFramesTest() : dir("ruko-inserts") { InstallGuiDispatcher(&queue); }
  ~InsertFramesTest() override { InstallGuiDispatcher(nullptr); }

  std::string Gen(const std::string& name) const { return dir.File("edit.ruko-cache/gen/" + name); }

  // True when every request was made. ffmpeg's own lines are kept in `said`.
  bool Generate(const TGenRequests& list, const TMediaInfo& master = InsertTestMaster()) {
    TGenerateThread thread(list, master);
    thread.OnLog = [this](const std::string& line) {
      if (line.rfind("ffmpeg: ", 0) == 0) said += line + "\n";
      log += line + "\n";
    };
    thread.Start();
    thread.WaitFor();
    error = thread.Error();
    return thread.Done();
  }

  std::string Source(const std::string& name, const std::string& rate = "25", int width = 64,
                     int height = 36) {
    TVideoSpec spec = H264Spec();
    spec.rate = rate;
    spec.width = width;
    spec.height = height;
    std::string failure;
    const std::string path = dir.File(name);
    EXPECT_TRUE(MakeVideo(path, spec, failure)) << failure;
    return path;
  }

  // Decodes cleanly; the picture starts at 0 with round(length x 25) frames; the sound, when
  // there is one, starts at 0 and ends within a frame of the picture's end.
  void ExpectExact(const std::string& path, double length, bool sound) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(FileExists(path));
    EXPECT_EQ(DecodeMessages(path), "");
    const int frames = static_cast<int>(std::lround(length / kFrame));
    EXPECT_EQ(CountVideoFrames(path), frames);
    EXPECT_NEAR(StreamStart(path, "v:0"), 0, 0.0005);
    if (!sound) return;
    EXPECT_NEAR(StreamStart(path, "a:0"), 0, 0.0005);
    EXPECT_NEAR(SoundEnd(path), frames * kFrame, kFrame);
  }

  TempDir dir;
  TQueueDispatcher queue;
  std::string said, log, error;
};

TEST_F(InsertFramesTest, CrossfadeBetweenFilesOfOtherTimeBasesAndRates) {
  const std::string mp4 = Source("a.mp4");  // time base 1/12800
  const std::string mkv = Source("b.mkv");  // time base 1/1000
  const std::string ntsc = Source("c.mp4", "30000/1001", 80, 60);
  const TGenRequests list{
      Request(grMix, 0.4, Gen("mix_ab.mkv"), "", {Layer(mp4, 0.5, 1, 0), Layer(mkv, 0, 0, 1)}),
      Request(grMix, 0.4, Gen("mix_bc.mkv"), "", {Layer(mkv, 1, 1, 0), Layer(ntsc, 0.3, 0, 1)})};
  ASSERT_TRUE(Generate(list)) << error << "\n" << log;
  ExpectExact(Gen("mix_ab.mkv"), 0.4, false);
  ExpectExact(Gen("mix_bc.mkv"), 0.4, false);
}

TEST_F(InsertFramesTest, MixesKeepEveryFrameOfTheirLength) {
  const std::string a = Source("a.mp4");
  const std::string b = Source("b.mp4");
  struct TCase {
    const char* name;
    double length;
    TSegmentLayers layers;
  };
  const std::vector<TCase> cases = {
      {"crossfade_whole_input", 0.4, {Layer(a, 0, 1, 0), Layer(b, 0, 0, 1)}},
      {"crossfade_mid_file", 0.4, {Layer(a, 1.2, 1, 0), Layer(b, 0.3, 0, 1)}},
      {"crossfade_off_grid", 0.37, {Layer(a, 0.5, 1, 0), Layer(b, 0, 0, 1)}},  // 9.25 frames
      {"opacity", 1, {Layer(a, 0.2, 1, 1), Layer(b, 0.7, 0.4, 0.4)}},
      {"fade_in", 0.6, {Layer(a, 0, 0, 1)}},
      {"fade_out", 0.5, {Layer(b, 1.5, 1, 0)}},  // 12.5 frames: the half rounds up
  };
  TGenRequests list;
  for (const TCase& c : cases)
    list.push_back(Request(grMix, c.length, Gen(std::string(c.name) + ".mkv"), "", c.layers));
  ASSERT_TRUE(Generate(list)) << error << "\n" << log;
  for (const TCase& c : cases) ExpectExact(Gen(std::string(c.name) + ".mkv"), c.length, false);
}

TEST_F(InsertFramesTest, InsertsWithSoundStartTheirPictureAtZero) {
  // AAC's encoder delay must not move the picture of a Matroska insert, nor cost a frame of a
  // mix whose lower layer is that insert.
  const TGenRequests list{
      Request(grBlack, 1, Gen("black_1000.mkv")),
      Request(grMix, 1, Gen("mix_over_black.mkv"), "",
              {Layer(Gen("black_1000.mkv"), 0, 1, 1), Layer(Source("a.mp4"), 0, 0.3, 0.3)})};
  ASSERT_TRUE(Generate(list)) << error << "\n" << log;
  ExpectExact(Gen("black_1000.mkv"), 1, true);
  ExpectExact(Gen("mix_over_black.mkv"), 1, false);
}

TEST_F(InsertFramesTest, StillClipWithSoundHasTheAskedLength) {
  std::string failure;
  ASSERT_TRUE(MakePicture(dir.File("wide.png"), 100, 20, failure)) << failure;
  TMediaInfo mono = InsertTestMaster();
  mono.channels = 1;
  ASSERT_TRUE(Generate({Request(grPicture, 1, Gen("img_a_1000.mkv"), dir.File("wide.png"))}, mono))
      << error << "\n"
      << log;
  ExpectExact(Gen("img_a_1000.mkv"), 1, true);
}

TEST_F(InsertFramesTest, JpegPicturesLeaveFfmpegQuietAndKeepTheirLevels) {
  std::string failure;
  ASSERT_TRUE(MakePicture(dir.File("photo.jpg"), 30, 60, failure)) << failure;
  ASSERT_TRUE(MakePicture(dir.File("frame.jpeg"), 64, 36, failure)) << failure;
  ASSERT_TRUE(MakePicture(dir.File("wide.png"), 100, 20, failure)) << failure;
  const TGenRequests list{Request(grPicture, 1, Gen("img_j_1000.mkv"), dir.File("photo.jpg")),
                          Request(grPicture, 1, Gen("img_f_1000.mkv"), dir.File("frame.jpeg")),
                          Request(grPicture, 1, Gen("img_p_1000.mkv"), dir.File("wide.png"))};
  ASSERT_TRUE(Generate(list)) << error << "\n" << log;
  EXPECT_TRUE(said.empty()) << said.substr(0, 600);
  // The JPEG's full-range luma comes out in the limited range: 16 + 219/255 of it.
  const std::vector<double> picture = FrameLuma(dir.File("frame.jpeg"));
  const std::vector<double> insert = FrameLuma(Gen("img_f_1000.mkv"));
  ASSERT_FALSE(picture.empty());
  ASSERT_FALSE(insert.empty());
  EXPECT_NEAR(insert.front(), 16 + picture.front() * 219 / 255, 2);
}

TEST_F(InsertFramesTest, EveryKindDecodesCleanlyWithItsLength) {
  std::string failure;
  ASSERT_TRUE(MakePicture(dir.File("wide.png"), 100, 20, failure)) << failure;
  ASSERT_TRUE(MakePicture(dir.File("tall photo.jpg"), 30, 60, failure)) << failure;
  const std::string a = Source("a.mp4");
  const std::string b = Source("b.mkv");
  const TGenRequests list{
      Request(grBlack, 1.5, Gen("black_1500.mkv")),
      Request(grSilence, 1, Gen("silence_1000.m4a")),
      Request(grPicture, 1, Gen("img_p_1000.mkv"), dir.File("wide.png")),
      Request(grPicture, 2, Gen("img_j_2000.mkv"), dir.File("tall photo.jpg")),
      Request(grMix, 0.4, Gen("crossfade.mkv"), "", {Layer(a, 0.5, 1, 0), Layer(b, 0, 0, 1)}),
      Request(grMix, 1, Gen("opacity.mkv"), "",
              {Layer(Gen("black_1500.mkv"), 0, 1, 1), Layer(a, 0, 0.5, 0.5)}),
      Request(grMix, 0.6, Gen("fade_in.mkv"), "", {Layer(b, 0, 0, 1)}),
      Request(grMix, 0.6, Gen("fade_out.mkv"), "", {Layer(Gen("img_j_2000.mkv"), 1, 1, 0)})};
  ASSERT_TRUE(Generate(list)) << error << "\n" << log;
  EXPECT_TRUE(said.empty()) << said.substr(0, 600);
  for (const TGenRequest& r : list) {
    if (r.Kind == grSilence) {
      EXPECT_EQ(DecodeMessages(r.OutPath), "");
      EXPECT_NEAR(SoundEnd(r.OutPath), r.Length, kFrame);
    } else {
      ExpectExact(r.OutPath, r.Length, r.Kind != grMix);
    }
  }
}

// Flattens a project of flat white and black clips and makes its mixes, so the levels of each
// frame are known: white is luma 235, black 16.
class SplitLayerTest : public InsertFramesTest {
 protected:
  SplitLayerTest() {
    project.InitNew();
    project.FileName = dir.File("edit.ruko");
    TMediaInfo info = InsertTestMaster();
    info.duration = 2;
    std::string failure;
    EXPECT_TRUE(MakeFlatVideo(dir.File("white.mp4"), "white", 2, 64, 36, failure)) << failure;
    EXPECT_TRUE(MakeFlatVideo(dir.File("black.mp4"), "black", 2, 64, 36, failure)) << failure;
    white = project.AddMedia(dir.File("white.mp4"), info);
    black = project.AddMedia(dir.File("black.mp4"), info);
    project.SetMaster(InsertTestMaster());
  }

  // The luma of the frames of every mixed segment, in timeline order.
  std::vector<double> MixedLuma() {
    TFlatSegmentArray video;
    TGenRequests inserts;
    EXPECT_TRUE(FlattenKind(project, TTrackKind::Video, TimelineLength(project), video, inserts));
    const TGenRequests mixes = MixRequests(project, video);
    EXPECT_TRUE(Generate(mixes)) << error << "\n" << log;
    std::vector<double> luma;
    for (const TGenRequest& mix : mixes) {
      ExpectExact(mix.OutPath, mix.Length, false);
      const std::vector<double> part = FrameLuma(mix.OutPath);
      luma.insert(luma.end(), part.begin(), part.end());
    }
    return luma;
  }

  void ExpectRamp(const std::vector<double>& luma, const std::vector<double>& expected) {
    ASSERT_EQ(luma.size(), expected.size());
    for (size_t k = 0; k < luma.size(); ++k) EXPECT_NEAR(luma[k], expected[k], 5) << "frame " << k;
  }

  TProject project;
  TMediaItem *white = nullptr, *black = nullptr;
};

TEST_F(SplitLayerTest, TransitionSplitByAnotherTrackCarriesOn) {
  project.AddClip(project.tracks[0].get(), white, 0, 1, 0);
  project.AddClip(project.tracks[0].get(), black, 0, 1, 0.6);    // 0.4 s crossfade
  project.AddClip(project.tracks[1].get(), white, 0, 0.8, 0.8);  // its start splits it
  std::vector<double> expected;
  for (int k = 0; k < 10; ++k) expected.push_back(235 - 219 * (k * kFrame / 0.4));
  ExpectRamp(MixedLuma(), expected);
}

TEST_F(SplitLayerTest, FadeSplitByAnotherTrackCarriesOn) {
  project.AddClip(project.tracks[0].get(), white, 0, 1, 0)->fade_in = 0.4;
  project.AddClip(project.tracks[1].get(), black, 0, 0.8, 0.2);
  std::vector<double> expected;
  for (int k = 0; k < 10; ++k) expected.push_back(16 + 219 * (k * kFrame / 0.4));
  ExpectRamp(MixedLuma(), expected);
}

TEST_F(SplitLayerTest, FadeOutSplitInThreeCarriesOn) {
  TClip* clip = project.AddClip(project.tracks[0].get(), white, 0, 1, 0);
  clip->fade_out = 0.6;  // from 0.4 to 1.0, split at 0.52 and 0.8
  project.AddClip(project.tracks[1].get(), black, 0, 0.28, 0.52);
  std::vector<double> expected;
  for (int k = 0; k < 15; ++k) expected.push_back(16 + 219 * (1 - k * kFrame / 0.6));
  ExpectRamp(MixedLuma(), expected);
}

}  // namespace
