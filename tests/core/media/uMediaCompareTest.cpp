// The pool description and the mismatch rows against the master parameters.
#include <gtest/gtest.h>

#include "media/uMediaProbe.h"

namespace {

// Pins down the texts DescribeMedia builds and the rows CompareMedia returns, on structs filled by
// hand, so no media file or ffprobe run is involved. Tests mostly start from Master(), change the
// fields in question and check the number of rows before indexing into them. Row names and values
// are the Russian strings themselves, so a change of wording, row order or decimal separator in
// the library fails here.
TMediaInfo Master() {
  TMediaInfo info;
  info.valid = true;
  info.kind = TMediaKind::Video;
  info.has_video = true;
  info.video_codec = "h264";
  info.video_profile = "High";
  info.pix_fmt = "yuv420p";
  info.width = 1920;
  info.height = 1080;
  info.fps_num = 30;
  info.fps_den = 1;
  info.has_audio = true;
  info.audio_codec = "aac";
  info.sample_rate = 48000;
  info.channels = 2;
  return info;
}

// The video fields are cleared together with has_video, as in a real sound file, so codec, size
// and rate all differ from Master() as well.
TMediaInfo SoundOnly() {
  TMediaInfo info = Master();
  info.has_video = false;
  info.video_codec = info.video_profile = info.pix_fmt = "";
  info.width = info.height = info.fps_num = info.fps_den = 0;
  return info;
}

}  // namespace

TEST(DescribeMedia, Patterns) {
  TMediaInfo video = Master();
  EXPECT_EQ(DescribeMedia(video), "h264 1920x1080 30.000 к/с, aac 48000 Гц 2 кан.");
  // 30000/1001 is 29.97003, printed with three decimals; the second argument takes the place of
  // the decimal point, giving 29,970.
  video.fps_num = 30000;
  video.fps_den = 1001;
  EXPECT_EQ(DescribeMedia(video, ','), "h264 1920x1080 29,970 к/с, aac 48000 Гц 2 кан.");
  video.has_audio = false;
  video.extra_streams = 2;
  // A zero denominator makes the rate unknown, and the text then leaves the rate out instead of
  // printing 0.000.
  video.fps_den = 0;
  EXPECT_EQ(DescribeMedia(video), "h264 1920x1080, без звука, +2 лишн. потоков");
  EXPECT_EQ(DescribeMedia(SoundOnly()), "aac 48000 Гц 2 кан.");
  TMediaInfo picture = Master();
  picture.kind = TMediaKind::Image;
  picture.width = 640;
  picture.height = 480;
  EXPECT_EQ(DescribeMedia(picture), "картинка 640x480");
  EXPECT_EQ(DescribeMedia(TMediaInfo()), "нет сведений");
}

TEST(FrameRate, DividesOrGivesZero) {
  TMediaInfo info;
  EXPECT_EQ(FrameRate(info), 0);
  // A numerator without a denominator must not be divided; the result stays 0, the same as for an
  // empty info.
  info.fps_num = 30000;
  EXPECT_EQ(FrameRate(info), 0);
  info.fps_den = 1001;
  EXPECT_NEAR(FrameRate(info), 29.97003, 1e-5);
}

TEST(CompareMedia, EveryRowInOrder) {
  TMediaInfo file = Master();
  file.video_codec = "hevc";
  file.width = 1280;
  file.height = 720;
  file.rotation = 270;
  file.pix_fmt = "yuv420p10le";
  file.video_profile = "Main";
  file.fps_num = 30000;
  file.fps_den = 1001;
  file.audio_codec = "opus";
  file.sample_rate = 44100;
  file.channels = 1;
  TMismatches rows = CompareMedia(Master(), file, ',');
  // Eleven changed fields give nine rows: width and height share one, and so do the two halves of
  // the rate. The profile row is the one that does not block.
  struct {
    const char *name, *master, *file;
    bool blocking;
  } expected[] = {
      {"Кодек видео", "h264", "hevc", true}, {"Разрешение", "1920x1080", "1280x720", true},
      {"Поворот", "0°", "270°", true},       {"Формат пикселей", "yuv420p", "yuv420p10le", true},
      {"Профиль", "High", "Main", false},    {"Частота кадров", "30,000", "29,970", true},
      {"Кодек звука", "aac", "opus", true},  {"Частота дискретизации", "48000", "44100", true},
      {"Каналов звука", "2", "1", true}};
  // ASSERT stops the test on a wrong count, because the loop below uses the length of rows to
  // index expected.
  ASSERT_EQ(rows.size(), std::size(expected));
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].Name, expected[i].name);
    EXPECT_EQ(rows[i].MasterValue, expected[i].master);
    EXPECT_EQ(rows[i].FileValue, expected[i].file);
    EXPECT_EQ(rows[i].Blocking, expected[i].blocking);
  }
  EXPECT_TRUE(HasBlocking(rows));
}

TEST(CompareMedia, OnlyTheProfileDiffersIsNotBlocking) {
  TMediaInfo file = Master();
  file.video_profile = "Main";
  TMismatches rows = CompareMedia(Master(), file);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_FALSE(HasBlocking(rows));
  EXPECT_FALSE(HasBlocking({}));
  EXPECT_TRUE(CompareMedia(Master(), Master()).empty());
}

// A phone's portrait clip stored at the project's size but turned by its player: copied, it
// would show on its side in the project's frame.
TEST(CompareMedia, AnotherRotationAloneIsBlocking) {
  TMediaInfo phone = Master();
  phone.rotation = 90;
  TMismatches rows = CompareMedia(Master(), phone);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Name, "Поворот");
  EXPECT_EQ(rows[0].MasterValue, "0°");
  EXPECT_EQ(rows[0].FileValue, "90°");
  EXPECT_TRUE(rows[0].Blocking);
  // The row comes from a difference, not from the rotation itself: two files turned alike agree.
  EXPECT_TRUE(CompareMedia(phone, phone).empty());
  EXPECT_EQ(DescribeMedia(phone), "h264 1920x1080 (поворот 90°) 30.000 к/с, aac 48000 Гц 2 кан.");
}

TEST(CompareMedia, MissingTracks) {
  // A missing track gives a single row that stands for its codec, size and rate, which differ too
  // but are not listed.
  TMismatches rows = CompareMedia(Master(), SoundOnly());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Name, "Видеодорожка");
  EXPECT_EQ(rows[0].MasterValue, "есть");
  EXPECT_EQ(rows[0].FileValue, "нет");
  EXPECT_TRUE(rows[0].Blocking);
  TMediaInfo silent = Master();
  // The codec, sample rate and channels keep their values here, so the flag alone decides that the
  // track is missing.
  silent.has_audio = false;
  rows = CompareMedia(Master(), silent);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Name, "Звуковая дорожка");
  EXPECT_EQ(rows[0].FileValue, "нет");
}

TEST(CompareMedia, NoRowsForPicturesOrInvalidInfos) {
  TMediaInfo picture = Master();
  picture.kind = TMediaKind::Image;
  // The width differs from the master's 1920, so the empty result shows that the kind stops the
  // comparison.
  picture.width = 10;
  EXPECT_TRUE(CompareMedia(Master(), picture).empty());
  // Again a real difference in width: the result is empty because one side is not valid, not
  // because the two agree.
  TMediaInfo file = Master();
  file.width = 10;
  EXPECT_TRUE(CompareMedia(TMediaInfo(), file).empty());
  EXPECT_TRUE(CompareMedia(Master(), TMediaInfo()).empty());
  // Rates within 0.001 are the same rate; an unknown rate is not compared.
  file = Master();
  // 30.002 against 30 is 0.002 apart, past the tolerance, so the rate row appears.
  file.fps_num = 30002;
  file.fps_den = 1000;
  EXPECT_EQ(CompareMedia(Master(), file).size(), 1u);
  // 30.0001 against 30 is 0.0001 apart, within the tolerance.
  file.fps_num = 300001;
  file.fps_den = 10000;
  EXPECT_TRUE(CompareMedia(Master(), file).empty());
  file.fps_den = 0;
  EXPECT_TRUE(CompareMedia(Master(), file).empty());
}
