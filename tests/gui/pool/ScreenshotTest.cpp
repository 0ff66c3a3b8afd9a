// What the user sees: the pool with thumbnails and waveforms on the timeline, the crop window
// on a real frame, and both information windows. Each picture is checked for what must be
// in it; when RUKO_POOL_SHOTS names a folder the pictures are saved there as PNG files (run
// under xvfb-run with QT_QPA_PLATFORM=xcb to see them as a real window paints them).
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QTableWidget>
#include <cstdlib>
#include <set>

#include "PoolFixture.h"
#include "app/uMismatchForm.h"
#include "app/uPanCropForm.h"
#include "app/uProjectInfoForm.h"
#include "media/uMediaProbe.h"
#include "media/uWaveform.h"
#include "timeline/uTimelineCtrl.h"

namespace {

// Builds real media files, opens the main window or a single dialog on them, waits for the
// background work and grabs the result as an image. The checks read widgets' texts, row counts and
// a few pixels, so they hold whether or not the pictures are kept. Saving is a side step: without
// the environment variable, or with an empty one, Save returns at once. Waiting before each grab
// matters, since thumbnails, waveforms, frames and probe answers arrive through the event loop.
void Save(const QImage& image, const char* name) {
  const char* folder = std::getenv("RUKO_POOL_SHOTS");
  if (!folder || !*folder) return;
  image.save(QString::fromUtf8(folder) + "/" + name);
}

// Distinct colours in a rectangle: a thumbnail has many, a black box one.
int Colours(const QImage& image, const QRect& rect) {
  // Every second pixel in both directions is enough: a 160x90 box gives 80 x 45 = 3600 samples.
  // The rectangle has to lie inside the image.
  std::set<QRgb> seen;
  for (int y = rect.top(); y <= rect.bottom(); y += 2)
    for (int x = rect.left(); x <= rect.right(); x += 2) seen.insert(image.pixel(x, y));
  return static_cast<int>(seen.size());
}

// Sets only size and length; the other fields keep their defaults, so two patterns differ just
// where a caller changes them.
TVideoSpec Pattern(int w, int h, double seconds) {
  TVideoSpec spec;
  spec.width = w;
  spec.height = h;
  spec.duration = seconds;
  return spec;
}

}  // namespace

TEST_F(PoolTest, ScreenshotOfThePoolWithThumbnails) {
  std::string walk = Video("прогулка по парку вечером.mp4", Pattern(320, 180, 6));
  std::string photo = Picture("фото.jpg", 640, 480);
  std::string drone = home->File("дрон.mkv"), error;
  TVideoSpec two = Pattern(160, 120, 2);
  // Two sound streams and a subtitle give the pool a file with more than one stream of a kind.
  two.audio_streams = 2;
  two.subtitle = true;
  ASSERT_TRUE(MakeVideo(drone, two, error)) << error;
  TAudioSpec tone;
  tone.duration = 3;
  std::string voice = home->File("голос.m4a");
  ASSERT_TRUE(MakeAudio(voice, tone, error)) << error;
  Start();
  form->resize(1600, 900);
  Add({walk, photo, drone, voice});
  // The lines below index the pool by the order of adding: 0 walk, 1 photo, 2 drone, 3 voice.
  ASSERT_EQ(Project().pool.size(), 4u);
  form->PlacePoolItem(0, 0, 0);
  form->PlacePoolItem(1, 1, 2);
  ASSERT_TRUE(form->PlacePoolItem(3, 3, 1));  // a sound alone: no question
  // Only the first three items have a picture to wait for; the voice is sound alone. The peaks
  // worker is tested for existence first, since no worker yet would not mean that the peaks are
  // done.
  ASSERT_TRUE(PumpUntil(
      [this] {
        for (int i = 0; i < 3; ++i)
          if (!Pool().ThumbnailOf(Project().pool[i]->path)) return false;
        return Pool().PeaksWorker() && Pool().PeaksFinished();
      },
      30000));
  // Only the path is set and nothing is converted: the row's drawing is what matters here.
  Project().pool[2]->normalized_path = home->File("norm.mkv");  // drawn as normalised
  form->lstPool->setCurrentRow(1);
  form->timeline->ZoomToFit();
  // Lets the selection, the zoom and the late thumbnails be painted before the grab.
  PumpFor(300);
  QImage shot = form->grab().toImage();
  Save(shot, "pool.png");
  QImage list = form->lstPool->grab().toImage();
  EXPECT_GT(Colours(list, QRect(4, 5, 160, 90)), 50);              // the walk's thumbnail
  // Rows are 100 pixels high, so the third row's thumbnail starts at 2 x 100 + 5 = 205.
  EXPECT_GT(Colours(list, QRect(4, 205, 160, 90)), 10);            // the drone's
  EXPECT_EQ(list.pixelColor(300, 150), QColor(0x34, 0x54, 0x78));  // the selected photo row
  EXPECT_EQ(form->lblPoolInfo->text(), "4 файла в проекте");
  EXPECT_TRUE(GetPeaks(Project().CacheDir(), voice).Valid);
}

TEST_F(PoolTest, ScreenshotOfTheCropWindowOnARealFrame) {
  // No main window is started: the dialog has no parent and needs only the application object.
  GuiTestApp();
  std::string path = Video("кадрирование.mp4", Pattern(640, 480, 1));
  TMediaInfo info;
  std::string error;
  ASSERT_TRUE(ProbeMedia(path, info, error)) << error;
  TClipTransform transform;
  // A 640x480 picture filling a 1280x720 frame is scaled by 2 to 1280x960, so 240 lines of height
  // fall outside before the zoom is applied.
  transform.fit = TFitMode::Fill;
  transform.zoom = 1.25;
  transform.offset_y = 0.05;
  TPanCropForm dialog(nullptr, path, info, 1280, 720, transform, home->File("c/pancrop.png"));
  dialog.show();
  // The frame is fetched in the background; a grab before the dialog is idle could miss it.
  ASSERT_TRUE(PumpUntil([&] { return dialog.Idle(); }, 20000));
  PumpFor(200);
  QImage shot = dialog.grab().toImage();
  Save(shot, "crop.png");
  EXPECT_FALSE(dialog.imgPreview->pixmap().isNull());
  EXPECT_EQ(dialog.cbFit->currentText(), "Заполнить кадр (лишнее обрезается)");
  // The label shows the zoom factor as a percentage: 1.25 becomes 125%.
  EXPECT_EQ(dialog.lblZoom->text(), "Увеличение: 125%");
}

TEST_F(PoolTest, ScreenshotsOfBothInformationWindows) {
  std::string video = Video("основной.mp4", Pattern(320, 180, 2));
  std::string picture = Picture("титр.png", 1920, 1080);
  std::string small = Video("телефон.mkv", Pattern(180, 320, 1));
  Start();
  {
    // The block ends this window before files are added, so the second one is filled from the new
    // pool on its own.
    TProjectInfoForm empty(form.get());
    empty.Fill(Project());
    empty.show();
    PumpFor(100);
    Save(empty.grab().toImage(), "info-empty.png");
    EXPECT_EQ(empty.grid->rowCount(), 0);
  }
  Add({video, picture, small});
  // Gives one item a fit of its own, so the table shows a file whose transform was changed.
  Project().pool[2]->transform.fit = TFitMode::Fill;
  TProjectInfoForm mixed(form.get());
  mixed.Fill(Project());
  mixed.show();
  // The row is selected before the click, which asks about the selected file; the answer comes
  // later, hence the wait on Asking().
  mixed.grid->selectRow(0);
  mixed.btnRawClick();
  ASSERT_TRUE(PumpUntil([&] { return !mixed.Asking(); }, 20000));
  PumpFor(100);
  Save(mixed.grab().toImage(), "info-mixed.png");
  EXPECT_EQ(mixed.grid->rowCount(), 3);
}

TEST_F(PoolTest, ScreenshotOfTheMismatchWindow) {
  GuiTestApp();
  TMediaInfo master, file;
  std::string error;
  std::string a = Video("основа.mp4", Pattern(320, 180, 1));
  TVideoSpec phone = Pattern(180, 320, 1);
  // The phone file differs from the master in frame size, 180x320 against 320x180, and in rate.
  phone.rate = "30";
  std::string b = Video("телефон.mp4", phone);
  ASSERT_TRUE(ProbeMedia(a, master, error)) << error;
  ASSERT_TRUE(ProbeMedia(b, file, error)) << error;
  TMismatchForm window(nullptr);
  window.Fill(b, CompareMedia(master, file));
  window.show();
  PumpFor(100);
  Save(window.grab().toImage(), "mismatch.png");
  // One row for each difference, size and rate; equal properties get none.
  EXPECT_EQ(window.grid->rowCount(), 2);
}
