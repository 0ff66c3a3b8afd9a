// A busy timeline rendered whole: the picture a user sees, saved as a PNG when
// RUKO_TIMELINE_SHOT names a file (run under xvfb-run with QT_QPA_PLATFORM=xcb to see it as
// a real window paints it).
#include <QApplication>
#include <filesystem>
#include <fstream>

#include "TimelineFixture.h"
#include "media/uWaveform.h"
#include "support/TempDir.h"
#include "timeline/uTimelineStyle.h"

namespace {

// Counts the pixels of exactly this colour. The mask drops the alpha byte on both sides, so only
// red, green and blue decide, and blended edge pixels are not counted.
int CountColor(const QImage& image, const QColor& color) {
  QRgb wanted = color.rgb() & 0xFFFFFF;
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) count += (image.pixel(x, y) & 0xFFFFFF) == wanted;
  return count;
}

class Screenshot : public TimelineTest {
 protected:
  void SetUp() override {
    TimelineTest::SetUp();
    project.FileName = dir.File("busy.ruko");
    ClearPeaksCache();
  }
  void TearDown() override { ClearPeaksCache(); }

  // Writes peaks where the project's cache expects them, 100 a second: 120 s give 12000 bytes.
  // Blocks of 60 peaks (0.6 s) take turns, one flat at 40 and then two that vary from 40 to 189,
  // which still fits a byte.
  void WriteSpeech(const TMediaItem& item, int seconds) {
    std::vector<uint8_t> peaks;
    for (int i = 0; i < seconds * 100; ++i)
      peaks.push_back(static_cast<uint8_t>(40 + (i * 37 % 150) * ((i / 60) % 3 != 0)));
    std::string path = PeaksCachePath(project.CacheDir(), item.EffectivePath());
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << PeaksToBytes(100, peaks);
  }

  void BuildBusyProject() {
    TMediaItem* interview = AddVideo("/home/user/video/interview.mp4", 120, true);
    TMediaItem* street = AddVideo("/home/user/video/street.mkv", 90, true);
    TMediaItem* drone = AddVideo("/home/user/video/drone.mp4", 60, false);
    TMediaItem* title = AddPicture("/home/user/pictures/title.png");
    WriteSpeech(*interview, 120);
    WriteSpeech(*street, 90);
    TClip* a = PlaceLinked(0, interview, 0, 12);
    a->fade_in = 1.5;
    TClip* b = PlaceLinked(0, street, 12, 9);
    b->edge_in = TEdgeMode::Precise;
    TClip* c = PlaceLinked(0, interview, 21, 14);
    c->selected = true;
    // Still the sound of the clip just placed on track 0. The next PlaceLinked puts another clip
    // on this track, so these two lines must stay before it.
    Track(2).clips.back()->selected = true;
    Track(2).clips.back()->volume = 1.6;
    PlaceLinked(0, street, 35, 3.5);
    Place(1, title, 2, 5)->fade_out = 1;
    Place(1, drone, 10, 8)->opacity = 0.6;
    Place(1, drone, 16, 6);  // overlaps the previous one: a transition
    TClip* black = Place(1, drone, 26, 4);
    black->kind = TClipKind::Black;
    black->media = drone->id;
    // Each clip is 12 pixels wide at 30 pixels per second, with 6 pixels between neighbours. The
    // last ends at 47 s.
    for (int i = 0; i < 12; ++i) Place(1, drone, 40 + i * 0.6, 0.4);  // short clips
    Track(3).muted = true;
    Track(2).solo = false;
    tl->SetCursorTime(24.5);
    tl->SetBusySpan(30, 33);
    tl->PixelsPerSecond = 30;
    tl->SelectedTrack = 2;
  }

  TempDir dir{"ruko-timeline-shot"};
};

}  // namespace

// Judges the bitmap by how many pixels carry a colour and not by where they are, so clips may
// shift without failing it while a waveform, selection or overlap that is not painted does.
TEST_F(Screenshot, BusyTimeline) {
  BuildBusyProject();
  tl->resize(1600, 400);
  tl->show();
  // Lets the pending show and resize events arrive before the widget is grabbed.
  QApplication::processEvents();
  QImage shot = tl->grab().toImage();
  if (const char* path = std::getenv("RUKO_TIMELINE_SHOT")) shot.save(path, "PNG");
  QImage bitmap = tl->RenderBitmap();
  EXPECT_GT(CountColor(bitmap, TTimelineColors::Wave), 2000);
  EXPECT_GT(CountColor(bitmap, TTimelineColors::ClipSelected), 1000);
  EXPECT_GT(CountColor(bitmap, TTimelineColors::EdgePrecise), 100);
  EXPECT_GT(CountColor(bitmap, TTimelineColors::Overlap), 200);  // crosses and hatching
  EXPECT_GT(CountColor(bitmap, TTimelineColors::MuteLit), 200);
  // The widget shows the bitmap as it is.
  QImage shown = shot.convertToFormat(QImage::Format_RGB32).scaled(bitmap.size());
  // A grab can hold more pixels than the bitmap on a scaled display, which is why it was brought
  // to the bitmap's size first. One point is compared, without alpha.
  EXPECT_EQ(shown.pixel(800, 200) & 0xFFFFFF, bitmap.pixel(800, 200) & 0xFFFFFF);
}
