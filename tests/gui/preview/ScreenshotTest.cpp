// Screenshots for a human look (to $RUKO_SCREENSHOT_DIR when set): the main window showing a
// mixed edit with its render plan, the progress window during an assembly, and the
// re-encoding dialog. Each also checks the one thing its picture must show.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <cstdlib>

#include "app/uEncodeForm.h"
#include "app/uMainForm.h"
#include "app/uPreviewState.h"
#include "app/uProgressForm.h"
#include "assembly/uEncodeProfile.h"
#include "gui/EditorKit.h"
#include "gui/GuiTestApp.h"
#include "model/uProject.h"
#include "platform/uPaths.h"
#include "preview/uMpvPlayer.h"
#include "timeline/uTimelineCtrl.h"
#include "timeline/uTimelineStyle.h"
#include "tools/uFfmpegCmd.h"
#include "ui/uPanel.h"

namespace {

QImage GrabScreen() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }

std::string ShotPath(TEditorKit& kit, const std::string& name) {
  const char* folder = std::getenv("RUKO_SCREENSHOT_DIR");
  return (folder ? IncludeTrailingDelimiter(folder) : kit.dir.Path()) + name;
}

TEST(ScreenshotTest, MixedEditWithItsPlanAndTheAssemblyWindows) {
  GuiTestApp();
  std::string message;
  if (!LoadMpvLibrary(message)) GTEST_SKIP() << "libmpv is not installed: " << message;
  if (LocateTool("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed";
  TEditorKit kit;
  TMainForm& form = kit.Start();
  TMediaItem* a = kit.Add(MakeEditSource(kit.dir.File("a.mp4"), 6, 25, 320, 180));
  TMediaItem* b = kit.Add(MakeEditSource(kit.dir.File("b.mp4"), 2, 25, 240, 180));
  kit.Place(a, 0, 2.0, 0);
  kit.Place(a, 2.5, 1.5, 2.0)->edge_in = TEdgeMode::Precise;
  kit.Place(b, 0, 1.5, 4.5);
  kit.Place(a, 4.3, 1.5, 6.0);
  form.timeline->ZoomToFit();
  form.timeline->SetCursorTime(0.8);
  kit.Edited();
  ASSERT_TRUE(PumpUntil(
      [&] {
        return form.PreviewLoaded() && !form.PreviewState().generating &&
               !form.PreviewState().facts_worker && !form.PreviewState().builder &&
               !form.tmrPreview->isActive() && form.PreviewState().plan.Complete;
      },
      20000))
      << kit.LogText();
  const QPoint centre = form.pnlVideo->mapToGlobal(form.pnlVideo->rect().center());
  EXPECT_TRUE(PumpUntil([&] {
    const QColor c = GrabScreen().pixelColor(centre);
    return c.red() + c.green() + c.blue() > 60;
  })) << "the video panel stayed black";
  PumpFor(300);
  // The preview shows the cursor's frame, and the player did not move the cursor.
  EXPECT_NEAR(form.timeline->CursorTime, 0.8, 0.001);
  QImage shot = GrabScreen();
  EXPECT_TRUE(shot.save(QString::fromStdString(ShotPath(kit, "preview-plan.png"))));
  // The strip shows the precise head in the encode colour.
  const int head_x = form.timeline->TimeToX(2.1);
  const QPoint strip = form.timeline->mapToGlobal(QPoint(head_x, form.timeline->RulerHeight - 3));
  EXPECT_EQ(shot.pixelColor(strip), TTimelineColors::PlanEncode);

  // The progress window while the edit is assembled.
  kit.save_files = {kit.dir.File("ролик.mkv")};
  kit.answers = {0, 0};  // Yes to the re-encoded-length question
  bool shot_taken = false;
  auto* watcher = new QTimer(&form);
  QObject::connect(watcher, &QTimer::timeout, [&] {
    auto* progress = form.findChild<TProgressForm*>(QStringLiteral("ExportProgress"));
    if (!progress || !progress->isVisible()) return;
    if (!shot_taken && progress->lblStage->text().startsWith(QStringLiteral("Вырезаю"))) {
      shot_taken = true;
      PumpFor(50);
      GrabScreen().save(QString::fromStdString(ShotPath(kit, "progress.png")));
    }
    if (progress->Finished()) progress->btnActionClick();
  });
  watcher->start(5);
  form.ExportCommand(TEncodeProfile{});
  watcher->stop();
  EXPECT_TRUE(shot_taken);
  EXPECT_TRUE(kit.LogHas("СВЕРКА ПРОЙДЕНА")) << kit.LogText();

  // The re-encoding dialog.
  SetEncodeDialogHook([&](TEncodeDialog& dialog) {
    dialog.show();
    PumpFor(300);
    GrabScreen().save(QString::fromStdString(ShotPath(kit, "encode-dialog.png")));
    return static_cast<int>(QDialog::Rejected);
  });
  form.ExportEncodedCommand();
  SetEncodeDialogHook({});
}

}  // namespace
