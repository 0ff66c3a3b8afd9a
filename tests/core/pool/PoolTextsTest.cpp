// The texts of the mismatch and project information windows.
#include <gtest/gtest.h>

#include "pool/uPoolTexts.h"
#include "support/InfoFixtures.h"

namespace {

// Pins the Russian texts that describe the project's parameters, a row of the information table
// and a mismatch. The wording is compared letter by letter, so a change of text has to be made
// here too. The master runs at 30000/1001 frames per second, which makes the rounding and the
// decimal sign visible, and the other files are mostly copies of it with a field or two changed,
// so that a different text can be traced to that change.
TMediaInfo Master() {
  TMediaInfo m = H264Info(1920, 1080, 12.5);
  m.fps_num = 30000;
  m.fps_den = 1001;
  return m;
}

TMediaItem Item(const std::string& path, const TMediaInfo& info) {
  TMediaItem item;
  item.path = path;
  item.info = info;
  return item;
}

}  // namespace

TEST(PoolTexts, MasterLineWithAndWithoutParameters) {
  EXPECT_EQ(MasterInfoText(TMediaInfo{}), "Параметры проекта ещё не заданы: добавьте видеофайл.");
  // The second argument is the decimal sign: 30000 / 1001 = 29.97003 is shown with three decimals
  // as 29,970. Calls without it get a point.
  EXPECT_EQ(MasterInfoText(Master(), ','),
            "Параметры проекта: h264 1920x1080 29,970 к/с, yuv420p, aac 48000 Гц 2 кан.\n"
            "С ними сверяется каждый добавляемый файл. Совпал — его куски копируются, не "
            "совпал — пересобираются только они.");
  TMediaInfo phone = Master();
  phone.rotation = 90;
  // Cutting at the first comma works only because the decimal sign is a point here; with ',' the
  // text would end inside the frame rate.
  EXPECT_EQ(MasterInfoText(phone).substr(0, MasterInfoText(phone).find(',')),
            "Параметры проекта: h264 1920x1080 поворот 90° 29.970 к/с");
}

// A phone's clip in a landscape project says it is turned and that it will be re-encoded.
TEST(PoolTexts, ARotatedFileSaysSo) {
  TMediaInfo phone = Master();
  phone.rotation = 90;
  const TProjectInfoRow row = ProjectInfoRow(Master(), Item("/a/phone.mp4", phone));
  // The row puts the rotation last, after the pixel format, while the master line has it between
  // the size and the frame rate.
  EXPECT_EQ(row[2], "h264 1920x1080 29.970 к/с yuv420p поворот 90°");
  EXPECT_EQ(row[6], "его куски будут пересобраны");
}

TEST(PoolTexts, MasterLineOfASoundFileOrASilentVideo) {
  TMediaInfo sound;
  sound.valid = true;
  sound.kind = TMediaKind::Video;
  sound.has_audio = true;
  sound.audio_codec = "mp3";
  sound.sample_rate = 44100;
  sound.channels = 1;
  // Only the first line is compared; the explanation after the line break is covered by the master
  // line test.
  EXPECT_EQ(MasterInfoText(sound).substr(0, MasterInfoText(sound).find('\n')),
            "Параметры проекта: без картинки (её параметры возьмутся из первого файла с "
            "картинкой), mp3 44100 Гц 1 кан.");
  TMediaInfo silent = Master();
  silent.has_audio = false;
  silent.audio_codec.clear();
  EXPECT_EQ(MasterInfoText(silent, ',').substr(0, MasterInfoText(silent, ',').find('\n')),
            "Параметры проекта: h264 1920x1080 29,970 к/с, yuv420p, без звука");
}

TEST(PoolTexts, RowsSayWhatHappensAtAssembly) {
  TMediaInfo master = Master();
  TMediaInfo picture;
  picture.valid = true;
  picture.kind = TMediaKind::Image;
  picture.has_video = true;
  picture.video_codec = "png";
  picture.pix_fmt = "rgb24";
  picture.width = 640;
  picture.height = 480;
  TMediaInfo small = Master();
  small.width = 1280;
  small.height = 720;
  TMediaInfo profile = Master();
  // A different profile is a mismatch that does not block copying, unlike the frame size of the
  // small file. The two rows below give the two outcomes.
  profile.video_profile = "Main";
  TMediaItem normalised = Item("/a/small.mp4", small);
  // No such file is made: a path that is filled in is enough to change the last column, although
  // the item's own size still differs from the master's.
  normalised.normalized_path = "/c/norm/small-1.mkv";
  normalised.transform.fit = TFitMode::Fill;

  TProjectInfoRow same = ProjectInfoRow(master, Item("/a/same.mp4", Master()));
  // The columns are name, kind, picture, sound, length, fitting and what happens at assembly; the
  // checks below pick them by index 0 to 6. The length of 12.5 s is written with six decimals.
  EXPECT_EQ(same, (TProjectInfoRow{"same.mp4", "видео", "h264 1920x1080 29.970 к/с yuv420p",
                                   "aac 48000 Гц 2 кан.", "12.500000",
                                   "Вписать целиком (по краям поля)", "копируется без потерь"}));
  TProjectInfoRow still = ProjectInfoRow(master, Item("/a/p.png", picture));
  EXPECT_EQ(still[1], "картинка");
  EXPECT_EQ(still[3], "нет");
  EXPECT_EQ(still[6], "из него делается клип");
  EXPECT_EQ(ProjectInfoRow(master, Item("/a/small.mp4", small))[6], "его куски будут пересобраны");
  EXPECT_EQ(ProjectInfoRow(master, Item("/a/pr.mp4", profile))[6], "копируется без потерь");
  TProjectInfoRow copy = ProjectInfoRow(master, normalised);
  EXPECT_EQ(copy[5], "Заполнить кадр (лишнее обрезается)");
  EXPECT_EQ(copy[6], "приведён к проекту, копируется");
  TMediaInfo sound = Master();
  // The codec and frame size copied from Master() stay filled in, so the picture column must go by
  // has_video.
  sound.has_video = false;
  EXPECT_EQ(ProjectInfoRow(master, Item("/a/s.m4a", sound))[2], "нет");
}

TEST(PoolTexts, MismatchWordingFollowsBlocking) {
  EXPECT_EQ(MismatchHead("/films/day 1/a.mp4"), "Файл a.mp4 не совпадает с параметрами проекта.");
  // The last field says whether the difference blocks joining, and the consequence follows it: a
  // profile is only worth knowing, a frame size rules out a plain join.
  EXPECT_EQ(MismatchConsequence({"Профиль", "High", "Main", false}), "к сведению");
  EXPECT_EQ(MismatchConsequence({"Разрешение", "1x1", "2x2", true}),
            "склейка без перекодирования невозможна");
  EXPECT_EQ(MismatchAddCaption(false), "Добавить");
  EXPECT_EQ(MismatchAddCaption(true), "Добавить как есть (пересобирать его куски при сборке)");
  EXPECT_EQ(MismatchTail(false), "Эти расхождения склейке не мешают — они приведены для сведения.");
  // rfind with position 0 can match only at the start, so this checks how the text begins and
  // leaves the rest free.
  EXPECT_EQ(MismatchTail(true).rfind("Куски этого файла нельзя будет скопировать", 0), 0u);
  EXPECT_EQ(FitModeText(TFitMode::Stretch), "Растянуть (пропорции исказятся)");
}
