// Adding files to the pool: duplicates, the master parameters, extra streams, unreadable
// files, the menu, the command line, drops on the window and the timeline, probing many
// files without blocking the window, and the thumbnails and waveforms that follow.
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QUrl>
#include <algorithm>

#include "PoolFixture.h"
#include "app/uPoolList.h"
#include "app/uPreviewState.h"
#include "assembly/uFlatten.h"
#include "media/uThumbs.h"
#include "media/uWaveform.h"
#include "platform/uPaths.h"
#include "timeline/uTimelineCtrl.h"

namespace {

// Plays a drop from outside: a drag-enter and then the drop, both delivered synchronously. The
// point is in the coordinates of the given window, so callers map it from the child widget they
// aim at. Both events must be accepted; a refused drag-enter would mean no drop on a real desktop.
void DropOn(QWidget* window, const QPoint& at, const std::vector<std::string>& paths) {
  auto* data = new QMimeData;
  QList<QUrl> urls;
  for (const auto& p : paths) urls << QUrl::fromLocalFile(QString::fromStdString(p));
  data->setUrls(urls);
  QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &drop);
  EXPECT_TRUE(drop.isAccepted());
  // The events hold a plain pointer to the mime data and do not own it, so it is freed here, after
  // both have been handled.
  delete data;
}

}  // namespace

TEST_F(PoolTest, SameFileTwiceGivesOneItemAndTheLogLine) {
  std::string video = Video("clip.mp4");
  Start();
  std::string before = Project().ToJson();
  Add({video});
  Add({video});
  ASSERT_EQ(Project().pool.size(), 1u);
  EXPECT_TRUE(Logged("Уже в проекте: clip.mp4"));
  EXPECT_EQ(form->lstPool->count(), 1);
  EXPECT_EQ(form->lblPoolInfo->text(), "1 файл в проекте");
  // The second Add leaves no undo step of its own, which is why the single undo below is enough to
  // empty the project again.
  EXPECT_EQ(Project().undo_stack.size(), 1u);
  ExpectConsistent(Project());
  form->actUndo->trigger();
  EXPECT_EQ(Project().ToJson(), before);
  EXPECT_EQ(form->lblPoolInfo->text(), "0 файлов в проекте");
}

TEST_F(PoolTest, PictureFirstDoesNotSetTheMasterTheNextVideoDoes) {
  std::string picture = Picture("still.png");
  std::string video = Video("take.mp4");
  Start();
  Add({picture});
  EXPECT_FALSE(Project().HasMaster());
  EXPECT_TRUE(Logged("Добавлен still.png — картинка 64x48"));
  EXPECT_FALSE(Logged("  параметры проекта взяты из этого файла"));
  Add({video});
  EXPECT_TRUE(Project().HasMaster());
  EXPECT_EQ(Project().master.width, 64);
  // Counted, not just looked for: the line must come once, from the video, and not a second time
  // for the picture.
  EXPECT_EQ(CountLogged("  параметры проекта взяты из этого файла"), 1);
  EXPECT_TRUE(Logged("Добавлен take.mp4 — h264 64x36 25.000 к/с, aac 48000 Гц 2 кан."));
  // The standard black insert is prepared in the background for the new master.
  ASSERT_TRUE(PumpUntil([this] { return Pool().InsertWorker() == nullptr; }, 30000));
  EXPECT_TRUE(StandardInsertRequests(Project()).empty());
  EXPECT_EQ(form->lblPoolInfo->text(), "2 файла в проекте");
}

// The file holds one video, two audio and one subtitle stream. With one video and one audio stream
// in use, 4 - 2 = 2 are left, the number in the log line.
TEST_F(PoolTest, ExtraStreamsAreReported) {
  TVideoSpec spec;
  spec.audio_streams = 2;
  spec.subtitle = true;
  std::string video = Video("drone.mkv", spec);
  Start();
  Add({video});
  ASSERT_EQ(Project().pool.size(), 1u);
  EXPECT_TRUE(
      Logged("  в файле ещё 2 поток(ов) — телеметрия или обложка, при сборке они "
             "отбрасываются"));
}

TEST_F(PoolTest, UnreadableFileIsLoggedAndNothingIsAdded) {
  std::string broken = home->File("broken.mp4"), error;
  // 4000 letters "x" make a file that exists and can be opened but holds no media, so the failure
  // comes from ffprobe and not from a missing file.
  ASSERT_TRUE(WriteFileAtomic(broken, std::string(4000, 'x'), error));
  Start();
  std::string before = Project().ToJson();
  Add({broken});
  EXPECT_TRUE(Project().pool.empty());
  EXPECT_TRUE(Project().undo_stack.empty());
  EXPECT_EQ(Project().ToJson(), before);
  // The log is searched by the start of the line, because what follows "ffprobe" is the detail of
  // the failure and is not fixed here.
  bool logged = false;
  for (int i = 0; i < form->memoLog->LineCount(); ++i)
    logged |= form->memoLog->LineAt(i).startsWith("Не удалось прочитать broken.mp4: ffprobe");
  EXPECT_TRUE(logged);
}

TEST_F(PoolTest, MenuCommandRemembersTheFolder) {
  std::string video = Video("menu.mp4");
  Start();
  // Serves as the user's choice in the file dialog; the requests made to that dialog are collected
  // in dialogs and checked below.
  chosen_files = {QString::fromStdString(video)};
  form->actAddFiles->trigger();
  // The command returns while the files are still being read, so the pool may be looked at only
  // after Probing() turns false.
  ASSERT_TRUE(PumpUntil([this] { return !Pool().Probing(); }, 30000));
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_TRUE(dialogs[0].multiple);
  EXPECT_TRUE(dialogs[0].filter.startsWith("Видео и картинки (*.mp4 *.MP4"));
  EXPECT_EQ(Project().pool.size(), 1u);
  EXPECT_EQ(form->Settings()->last_media_dir, ExcludeTrailingDelimiter(home->Path()));
  EXPECT_EQ(form->windowTitle(), "ruko — без имени *");
}

TEST_F(PoolTest, CommandLineMediaAreAddedAndTheFirstIsSelected) {
  std::string a = Video("a.mp4");
  std::string b = Picture("b.png");
  Start({QString::fromStdString(a), QString::fromStdString(b)});
  ASSERT_TRUE(PumpUntil([this] { return !Pool().Probing(); }, 30000));
  EXPECT_EQ(Project().pool.size(), 2u);
  EXPECT_EQ(form->lstPool->currentRow(), 0);
  // The start-up hint to add files is gone once they are in; what the checks said stays.
  EXPECT_FALSE(form->lblStatus->text().contains("Начните с файлов"))
      << form->lblStatus->text().toStdString();
  EXPECT_FALSE(form->lblStatus->text().isEmpty());
}

TEST_F(PoolTest, TheFirstFilesAddedReplaceTheStartHint) {
  const QString hint = "Начните с файлов: «Файл → Добавить файлы в проект...» (Ctrl+I).";
  std::string a = Video("a.mp4");
  Start();
  ASSERT_TRUE(form->lblStatus->text().endsWith(hint));
  // The status line holds the results of the start-up checks followed by the hint. Those results
  // can differ between machines, so the expected text is cut from the real one: the hint's length
  // is chopped off and the space before it trimmed.
  const QString checks = form->lblStatus->text().chopped(hint.size()).trimmed();
  Add({a});
  ASSERT_EQ(Project().pool.size(), 1u);
  EXPECT_EQ(form->lblStatus->text().toStdString(), checks.toStdString());
}

TEST_F(PoolTest, TwoFilesDroppedOnTheTimelineAddBothAndPlaceTheSecond) {
  std::string a = Video("first.mp4");
  std::string b = Video("second.mp4");
  Start();
  TTimelineControl* tl = form->timeline;
  // At 20 pixels a second and with no scroll, 60 pixels past the header mean 60 / 20 = 3 s, the
  // clip start expected below. Another scale or scroll would move the drop to another time.
  tl->PixelsPerSecond = 20;
  tl->ScrollTime = 0;
  std::string before = Project().ToJson();
  QPoint in_timeline(tl->HeaderWidth + 60, tl->TrackTop(1) + 10);  // V2 at 3 s
  // The drop is sent to the main window and not to the timeline, so the point is mapped into the
  // window's coordinates first.
  DropOn(form.get(), tl->mapTo(form.get(), in_timeline), {a, b});
  ASSERT_TRUE(PumpUntil([this] { return !Pool().Probing(); }, 30000));
  ASSERT_EQ(Project().pool.size(), 2u);
  // The last of the dropped files is the selected one, and it is also the one placed on the track;
  // the first goes into the pool and no further.
  EXPECT_EQ(form->lstPool->currentRow(), 1);
  EXPECT_EQ(Project().tracks[0]->Count(), 0);
  ASSERT_EQ(Project().tracks[1]->Count(), 1);
  EXPECT_EQ(Project().tracks[1]->clips[0]->media, Project().pool[1]->id);
  EXPECT_DOUBLE_EQ(Project().tracks[1]->clips[0]->tl_start, 3);
  EXPECT_EQ(Project().tracks[3]->Count(), 1);  // its sound on A2
  EXPECT_EQ(form->lblStatus->text(), "Добавлен клип на дорожку V2");
  ExpectConsistent(Project());
  while (Project().CanUndo()) form->actUndo->trigger();
  // However many steps the drop recorded, undoing them all must give back the very same JSON, with
  // no media or clips left behind.
  EXPECT_EQ(Project().ToJson(), before);
}

TEST_F(PoolTest, FilesDroppedBesideTheTimelineAreOnlyAdded) {
  std::string a = Video("beside.mp4");
  Start();
  // The point lies over the pool list, so the same kind of drop adds the file but must place no
  // clip: the duration stays 0.
  DropOn(form.get(), form->lstPool->mapTo(form.get(), QPoint(20, 20)), {a});
  ASSERT_TRUE(PumpUntil([this] { return !Pool().Probing(); }, 30000));
  EXPECT_EQ(Project().pool.size(), 1u);
  EXPECT_EQ(Project().Duration(), 0);
  // Said when the files arrived; the preview's background statuses may follow it.
  const std::vector<QString>& said = form->PreviewState().statuses;
  EXPECT_NE(std::find(said.begin(), said.end(), QStringLiteral("Файлы добавлены в проект.")),
            said.end());
}

TEST_F(PoolTest, TwentyFilesAreProbedWhileTheWindowKeepsWorking) {
  std::string one = Video("one.mp4");
  std::vector<std::string> files;
  for (int i = 0; i < 20; ++i) {
    // Each copy has a path of its own. The same path given twenty times would be taken for
    // duplicates and give one item.
    std::string copy = home->File("копия " + std::to_string(i) + ".mp4"), text, error;
    ASSERT_TRUE(ReadFileText(one, text, error));
    ASSERT_TRUE(WriteFileAtomic(copy, text, error));
    files.push_back(copy);
  }
  Start();
  QStringList list;
  for (const auto& f : files) list << QString::fromStdString(f);
  // Goes to the pool directly, so that the test itself runs the event loop and can watch what
  // happens during the reading.
  Pool().AddMediaFiles(list);
  int ticks_while_probing = 0;
  bool activity_shown = false;
  ASSERT_TRUE(PumpUntil(
      [&] {
        // Counts the turns of the event loop that still find the reading in progress. If
        // AddMediaFiles blocked until all was read, the count would stay at 0.
        if (Pool().Probing()) ++ticks_while_probing;
        // Called by hand on each turn, so the activity label is brought up to date while there is
        // still something to show.
        form->ActivityTick();
        activity_shown |= form->lblActivity->text().startsWith("Читаю файлы: ");
        return !Pool().Probing();
      },
      60000));
  EXPECT_EQ(Project().pool.size(), 20u);
  EXPECT_GT(ticks_while_probing, 5);  // the event loop ran all along
  EXPECT_TRUE(activity_shown);
}

TEST_F(PoolTest, ThumbnailsAndWaveformsArriveInTheBackground) {
  std::string video = Video("pictures.mp4");
  std::string picture = Picture("pic.jpg", 320, 240);
  Start();
  Add({video, picture});
  // ThumbnailOf gives null until the picture is ready, so the wait ends when both files have one.
  ASSERT_TRUE(PumpUntil(
      [this] {
        return Pool().ThumbnailOf(Project().pool[0]->path) &&
               Pool().ThumbnailOf(Project().pool[1]->path);
      },
      30000));
  const QImage* thumb = Pool().ThumbnailOf(Project().pool[1]->path);
  // The 320x240 source is 4:3 and would scale to 120x90 by itself; the expected 160x90 shows that
  // thumbnails share one size whatever the picture's shape.
  EXPECT_EQ(thumb->size(), QSize(160, 90));
  EXPECT_TRUE(FileExists(ThumbPath(Project().CacheDir(), Project().pool[0]->path)));
  // A worker must exist as well as be finished, so the wait cannot end before the waveform work
  // has started.
  ASSERT_TRUE(PumpUntil([this] { return Pool().PeaksWorker() && Pool().PeaksFinished(); }, 30000));
  EXPECT_TRUE(GetPeaks(Project().CacheDir(), Project().pool[0]->path).Valid);
  // The path is asked of the form while it is still there; the closing lines are written during
  // Stop(), so the log itself is read afterwards.
  std::string log_path = form->LogFilePath().toStdString();
  Stop();
  std::string log = ReadText(log_path);
  EXPECT_NE(log.find("Закрытие: жду поток миниатюр.\n"), std::string::npos);
  EXPECT_NE(log.find("Закрытие: жду разбор звука.\n"), std::string::npos);
}

TEST_F(PoolTest, FilesAddedWhileWaveformsAreMadeGetTheirsToo) {
  TAudioSpec tone;
  tone.duration = 2;
  std::string first = home->File("first.m4a"), second = home->File("second.wav"), error;
  ASSERT_TRUE(MakeAudio(first, tone, error)) << error;
  // The same two-second tone is written again with just the codec changed, giving two different
  // files with sound and no video.
  tone.codec = "pcm_s16le";
  ASSERT_TRUE(MakeAudio(second, tone, error)) << error;
  Start();
  Add({first});
  Add({second});  // the first run may still be going: the second is asked for again after it
  ASSERT_TRUE(PumpUntil(
      [this] {
        // PeaksFinished() alone is not enough: it may be true between the first run and the
        // second, when the second file has no waveform yet. Both files' stored peaks are therefore
        // checked too.
        return Pool().PeaksFinished() &&
               GetPeaks(Project().CacheDir(), Project().pool[0]->path).Valid &&
               GetPeaks(Project().CacheDir(), Project().pool[1]->path).Valid;
      },
      30000));
}

TEST_F(PoolTest, FilesStillBeingReadDoNotGoIntoTheNextProject) {
  std::string one = Video("first.mp4");
  QStringList list;
  for (int i = 0; i < 8; ++i) {
    std::string copy = home->File("ещё " + std::to_string(i) + ".mp4"), text, error;
    ASSERT_TRUE(ReadFileText(one, text, error));
    ASSERT_TRUE(WriteFileAtomic(copy, text, error));
    list << QString::fromStdString(copy);
  }
  Start();
  Pool().AddMediaFiles(list);
  // Waits for the first file to arrive and no longer, so the project is replaced while others of
  // the eight may still be unread.
  ASSERT_TRUE(PumpUntil([this] { return !Project().pool.empty(); }, 30000));
  // The answer is queued before the command, because the question is asked and answered inside
  // that call.
  answers.push_back(1);  // "Проект изменён. Сохранить?" — no
  form->NewProjectCommand();
  // Lets the reading that was under way run out. Results arriving after the switch belong to the
  // old project and must be dropped, so the new pool stays empty.
  ASSERT_TRUE(PumpUntil([this] { return !Pool().Probing(); }, 30000));
  EXPECT_TRUE(Project().pool.empty()) << Project().pool.size();
  // The window still adds files afterwards.
  Pool().AddMediaFiles({QString::fromStdString(one)});
  ASSERT_TRUE(PumpUntil([this] { return !Pool().Probing(); }, 30000));
  EXPECT_EQ(Project().pool.size(), 1u);
}
