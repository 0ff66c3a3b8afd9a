// Waveforms painted from the peaks cache.
#include <filesystem>
#include <fstream>

#include "TimelineFixture.h"
#include "media/uWaveform.h"
#include "support/TempDir.h"
#include "timeline/uTimelineStyle.h"

namespace {

QRgb Rgb(const QColor& color) { return color.rgb() & 0xFFFFFF; }

void WritePeaks(const std::string& path, const std::vector<uint8_t>& peaks) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << PeaksToBytes(100, peaks);
}

class Waveform : public TimelineTest {
 protected:
  void SetUp() override {
    TimelineTest::SetUp();
    project.FileName = dir.File("edit.ruko");
    ClearPeaksCache();
  }
  void TearDown() override { ClearPeaksCache(); }
  TempDir dir{"ruko-timeline"};
};

}  // namespace

TEST_F(Waveform, DrawnFromTheCachedPeaksOfTheEffectiveFile) {
  TMediaItem* item = AddVideo("/m/a.mp4", 100, true);
  item->normalized_path = "/m/norm/a.mkv";
  // 2 s of full-scale sound, then 2 s of a quarter, then silence.
  std::vector<uint8_t> peaks(200, 254);
  peaks.resize(400, 64);
  peaks.resize(600, 0);
  WritePeaks(PeaksCachePath(project.CacheDir(), item->EffectivePath()), peaks);
  Place(2, item, 1, 6, 0.5);  // columns 170 .. 290, source 0.5 .. 6.5
  int middle = Top(2) + 32;   // rectangle rows Top + 3 .. Top + 60, half height 27
  // Source 1.5 s at column 190: full scale draws 254 * 27 / 255 = 26 pixels each way.
  EXPECT_EQ(Pixel(190, middle - 26), Rgb(TTimelineColors::Wave));
  EXPECT_EQ(Pixel(190, middle + 26), Rgb(TTimelineColors::Wave));
  EXPECT_EQ(Pixel(190, middle - 27), Rgb(TTimelineColors::ClipAudio));
  // Source 3 s at column 220: 64 * 27 / 255 = 6 pixels.
  EXPECT_EQ(Pixel(220, middle + 6), Rgb(TTimelineColors::Wave));
  EXPECT_EQ(Pixel(220, middle + 7), Rgb(TTimelineColors::ClipAudio));
  // Source 5 s at column 260: silence.
  EXPECT_EQ(Pixel(260, middle + 3), Rgb(TTimelineColors::ClipAudio));
  // The gain scales the drawing (64 x 2 = 128: 13 pixels), the clip's volume does not.
  Track(2).clips[0]->volume = 0.1;
  tl->SetWaveGain(2);
  EXPECT_EQ(Pixel(220, middle + 13), Rgb(TTimelineColors::Wave));
  EXPECT_EQ(Pixel(220, middle + 14), Rgb(TTimelineColors::ClipAudio));
}

TEST_F(Waveform, NothingWithoutSoundOrPeaks) {
  TMediaItem* silent = AddVideo("/m/silent.mp4", 100, false);
  TMediaItem* unknown = AddVideo("/m/unknown.mp4", 100, true);
  WritePeaks(PeaksCachePath(project.CacheDir(), silent->path), std::vector<uint8_t>(600, 254));
  Place(2, silent, 1, 6);
  Place(3, unknown, 1, 6);
  for (int track : {2, 3})
    EXPECT_EQ(Pixel(190, Top(track) + 32 + 20), Rgb(TTimelineColors::ClipAudio)) << track;
}
