// Missing media in the window: a project whose folder moved opens with its clip drawn offline
// and a count in log and status; "Найти пропавшие файлы..." finds the folder's new place,
// relinks in one undo step and the keyframe cache follows. The picture of the offline clip is
// saved to $RUKO_SCREENSHOT_DIR when that is set.
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <cstdio>

#include "app/uPreviewState.h"
#include "gui/app/MainFormFixture.h"
#include "media/uKeyframeIndex.h"
#include "model/uProject.h"
#include "platform/uPaths.h"
#include "timeline/uTimelineCtrl.h"
#include "timeline/uTimelineStyle.h"
#include "ui/uLogView.h"

namespace {

class Relink : public MainFormTest {
 protected:
  bool LogHas(const QString& line) const {
    for (int i = 0; i < form->memoLog->LineCount(); ++i)
      if (form->memoLog->LineAt(i) == line) return true;
    return false;
  }
  int CountColor(const QImage& image, const QColor& color) const {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        count += (image.pixel(x, y) & 0xFFFFFF) == (color.rgb() & 0xFFFFFF);
    return count;
  }
};

}  // namespace

TEST_F(Relink, AMovedFolderIsFoundAgainInOneUndoStep) {
  std::string error;
  ForceDirectories(home->File("съёмка"));
  std::string old_path = home->File("съёмка/дубль 1.mp4");
  ASSERT_TRUE(WriteFileAtomic(old_path, "stands in for a video file", error)) << error;
  TProject made;
  made.InitNew();
  TMediaInfo info;
  info.valid = true;
  info.kind = TMediaKind::Video;
  info.has_video = info.has_audio = true;
  info.duration = 20;
  info.width = 160;
  info.height = 90;
  TMediaItem* item = made.AddMedia(old_path, info);
  made.AddClipLinked(made.tracks[0].get(), item, 0, 12, 0);
  ASSERT_TRUE(made.SaveToFile(home->File("монтаж.ruko"), error)) << error;
  TKeyframeIndex index;
  index.Times = {0, 2, 4};
  index.Source = ksFfprobe;
  ASSERT_TRUE(WriteKeyframeCache(KeyframeCachePath(made.CacheDir(), old_path), index, error));
  ForceDirectories(home->File("архив"));
  ASSERT_EQ(std::rename(home->File("съёмка").c_str(), home->File("архив/съёмка").c_str()), 0);

  TMainForm& f = Start({QString::fromStdString(made.FileName)});
  EXPECT_TRUE(LogHas(QStringLiteral("ВНИМАНИЕ: нет 1 файла проекта: дубль 1.mp4.")));
  EXPECT_EQ(f.lblStatus->text(),
            "Нет 1 файла проекта, их клипы помечены. Найти: «Файл → Найти пропавшие файлы...».");
  ASSERT_TRUE(f.Project()->pool[0]->missing);
  EXPECT_GT(CountColor(f.lstPool->grab().toImage(), TTimelineColors::Offline), 100);
  f.timeline->resize(1000, 300);
  f.timeline->ZoomToFit();
  QImage shot = f.timeline->RenderBitmap();
  EXPECT_GT(CountColor(shot, TTimelineColors::Offline), 100);
  if (const char* dir = getenv("RUKO_SCREENSHOT_DIR"))
    shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/offline-clip.png"));

  std::string before = f.Project()->ToJson();
  size_t undo = f.Project()->undo_stack.size();
  chosen_files.push_back(QString::fromStdString(home->File("архив")));
  f.actRelink->trigger();
  ASSERT_TRUE(PumpUntil([&] { return !f.Project()->pool[0]->missing; }));
  std::string new_path = home->File("архив/съёмка/дубль 1.mp4");
  EXPECT_EQ(f.Project()->pool[0]->path, new_path);
  EXPECT_EQ(f.Project()->undo_stack.size(), undo + 1);
  EXPECT_EQ(f.lblStatus->text(), "Найдено 1 из 1.");
  EXPECT_EQ(CountColor(f.lstPool->grab().toImage(), TTimelineColors::Offline), 0);
  EXPECT_TRUE(LogHas(QStringLiteral("Файл найден: ") + QString::fromStdString(old_path) +
                     QStringLiteral(" → ") + QString::fromStdString(new_path)));
  EXPECT_EQ(CountColor(f.timeline->RenderBitmap(), TTimelineColors::Offline), 0);
  TKeyframeIndex read;
  ASSERT_TRUE(LoadKeyframeIndex(f.Project()->CacheDir(), new_path, read, error)) << error;
  EXPECT_EQ(read.Times, index.Times);  // from the cache: the stand-in is no video to index

  f.actUndo->trigger();
  EXPECT_EQ(f.Project()->ToJson(), before);
  EXPECT_TRUE(f.Project()->pool[0]->missing);
  f.actRedo->trigger();
  EXPECT_FALSE(f.Project()->pool[0]->missing);
  f.Project()->Modified = false;
}

TEST_F(Relink, TheMissingFilesWarningOutlastsTheRebuildAfterOpening) {
  std::string error;
  const std::string gone = home->File("дубль 2.mp4");
  ASSERT_TRUE(WriteFileAtomic(gone, "stands in for a video file", error)) << error;
  TProject made;
  made.InitNew();
  TMediaInfo info;
  info.valid = true;
  info.kind = TMediaKind::Video;
  info.has_video = info.has_audio = true;
  info.duration = 20;
  info.width = 160;
  info.height = 90;
  made.AddClipLinked(made.tracks[0].get(), made.AddMedia(gone, info), 0, 12, 0);
  ASSERT_TRUE(made.SaveToFile(home->File("монтаж.ruko"), error)) << error;
  ASSERT_EQ(std::remove(gone.c_str()), 0);

  TMainForm& f = Start({QString::fromStdString(made.FileName)});
  const QString warning =
      "Нет 1 файла проекта, их клипы помечены. Найти: «Файл → Найти пропавшие файлы...».";
  EXPECT_EQ(f.lblStatus->text(), warning);
  // The rebuild that follows the opening says nothing over the warning (the preview plays the
  // missing file's time as a gap).
  ASSERT_TRUE(PumpUntil([&f] { return f.PreviewState().rebuilds > 0; }));
  PumpFor(200);
  EXPECT_EQ(f.lblStatus->text(), warning);
  // The user's next edit ends the keep: the status line speaks of that edit again.
  f.timeline->SetCursorTime(4);
  f.timeline->HoverTrack = 0;
  f.actSplit->trigger();
  EXPECT_TRUE(PumpUntil([&f, &warning] { return f.lblStatus->text() != warning; }))
      << f.lblStatus->text().toStdString();
  f.Project()->Modified = false;
}

TEST_F(Relink, NothingMissingSaysSo) {
  TMainForm& f = Start();
  f.actRelink->trigger();
  EXPECT_EQ(f.lblStatus->text(), "Все файлы проекта на месте.");
  EXPECT_TRUE(dialogs.empty());
}
