// The main window's "Собрать ролик..." around the real export: the re-encoded-length question,
// the proposed container, the progress window with its cancel, and the report in the log.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTimer>

#include "app/uMainForm.h"
#include "app/uPreviewState.h"
#include "app/uProgressForm.h"
#include "assembly/uEncodeProfile.h"
#include "assembly/uExport.h"
#include "base/uAppTypes.h"
#include "gui/EditorKit.h"
#include "gui/GuiTestApp.h"
#include "model/uProject.h"
#include "model/uSettings.h"
#include "platform/uPaths.h"
#include "preview/uMpvPlayer.h"
#include "support/ExportChecks.h"
#include "support/MediaFixtures.h"
#include "timeline/uTimelineCtrl.h"

namespace {

constexpr const char* kQuestionStart = "Часть ролика придётся пересобрать";

// A 2 s clip of the master's file followed by a clip of a file of another size.
void BuildMismatchEdit(TEditorKit& kit, double other_length) {
  TMediaItem* a = kit.Add(MakeEditSource(kit.dir.File("a.mp4"), 2));
  TMediaItem* b = kit.Add(MakeEditSource(kit.dir.File("b.mp4"), 1, 10, 128, 96));
  kit.Place(a, 0, 1.0, 0);
  kit.Place(b, 0, other_length, 1.0);
}

bool Asked(const TEditorKit& kit, const std::string& start) {
  for (const TAskedQuestion& question : kit.asked)
    if (question.text.rfind(start, 0) == 0) return true;
  return false;
}

// Calls act with the progress window each time the event loop runs while it is open.
void WhileProgressOpen(TMainForm& form, const std::function<void(TProgressForm&)>& act) {
  auto* timer = new QTimer(&form);
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [&form, act] {
    auto* progress = form.findChild<TProgressForm*>(QStringLiteral("ExportProgress"));
    if (progress && progress->isVisible()) act(*progress);
  });
  timer->start();
}

TEST(AssembleCommandTest, ReencodedLengthIsAskedAboveHalfASecond) {
  for (double length : {0.4, 0.6}) {
    TEditorKit kit;
    TMainForm& form = kit.Start();
    BuildMismatchEdit(kit, length);
    kit.answers = {1};  // "Нет" to any question; no file is chosen either
    form.ExportCommand(TEncodeProfile{});
    EXPECT_EQ(Asked(kit, kQuestionStart), length > 0.5) << length;
    // Asked: stopping at No shows no save dialog; not asked: the dialog comes.
    EXPECT_EQ(kit.dialog_dirs.size(), length > 0.5 ? 0u : 1u) << length;
  }
}

TEST(AssembleCommandTest, PreciseCutsProposeMatroskaAndAskAboutMp4) {
  TEditorKit kit;
  TMainForm& form = kit.Start();
  TMediaItem* a = kit.Add(MakeEditSource(kit.dir.File("a.mp4"), 2));
  kit.Place(a, 0.2, 1.0, 0)->edge_in = TEdgeMode::Precise;
  form.Settings()->last_export_dir = kit.dir.Path() + "out";
  kit.save_files = {kit.dir.File("ролик.mp4")};
  kit.answers = {1};  // No to the container question
  form.ExportCommand(TEncodeProfile{});
  ASSERT_EQ(kit.dialog_dirs.size(), 1u);
  EXPECT_EQ(kit.dialog_dirs[0], IncludeTrailingDelimiter(kit.dir.Path() + "out") + "ролик.mkv");
  EXPECT_EQ(kit.dialog_suffixes[0], "mkv");
  EXPECT_TRUE(Asked(kit, "В монтаже есть точные резы."));
  EXPECT_FALSE(FileExists(kit.dir.File("ролик.mp4")));
  // The chosen folder is remembered even when the user then stops.
  EXPECT_EQ(form.Settings()->last_export_dir, ExcludeTrailingDelimiter(kit.dir.Path()));
}

TEST(AssembleCommandTest, CancelFromTheProgressWindowKeepsAnEarlierFile) {
  TEditorKit kit;
  TMainForm& form = kit.Start();
  TMediaItem* a = kit.Add(MakeEditSource(kit.dir.File("a.mp4"), 2));
  kit.Place(a, 0, 2.0, 0);
  const std::string out = kit.dir.File("out.mp4");
  std::string error;
  ASSERT_TRUE(WriteFileAtomic(out, "earlier", error)) << error;
  kit.save_files = {out};
  bool cancelled = false;
  WhileProgressOpen(form, [&cancelled](TProgressForm& progress) {
    if (!cancelled) {
      cancelled = true;
      progress.btnActionClick();  // "Отмена"
    } else if (progress.Finished()) {
      progress.btnActionClick();  // "Закрыть"
    }
  });
  form.ExportCommand(TEncodeProfile{});
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(kit.LogHas("Сборка отменена.")) << kit.LogText();
  std::string text;
  ASSERT_TRUE(ReadFileText(out, text, error)) << error;
  EXPECT_EQ(text, "earlier");
  ExpectNoExportTempFolders(kit.dir.Path());
}

TEST(AssembleCommandTest, AFinishedAssemblyWritesItsReport) {
  TEditorKit kit;
  TMainForm& form = kit.Start();
  TMediaItem* a = kit.Add(MakeEditSource(kit.dir.File("a.mp4"), 2));
  kit.Place(a, 0, 2.0, 0);
  const std::string out = kit.dir.File("готово.mp4");
  kit.save_files = {out};
  QStringList stages;
  WhileProgressOpen(form, [&stages](TProgressForm& progress) {
    stages << progress.lblStage->text();
    if (progress.Finished()) progress.btnActionClick();
  });
  form.ExportCommand(TEncodeProfile{});
  EXPECT_TRUE(FileExists(out));
  EXPECT_TRUE(kit.LogHas("Сборка в " + out)) << kit.LogText();
  EXPECT_TRUE(kit.LogHas("--- Отчёт о сборке ---"));
  EXPECT_TRUE(kit.LogHas("СВЕРКА ПРОЙДЕНА"));
  EXPECT_EQ(form.lblStatus->text().toStdString(), "Готово: " + out);
  EXPECT_TRUE(stages.contains(QString::fromStdString("Готово: " + out)));
}

}  // namespace

namespace {

// The strip needs no preview: without a player (offscreen) the plan is still built after an
// edit, from the source's listing made in the background, and the re-encoded seconds shown.
TEST(RenderPlanWindowTest, ThePlanIsShownWithoutAPlayer) {
  TEditorKit kit;
  TMainForm& form = kit.Start();
  ASSERT_FALSE(form.Player()->Started());
  TMediaItem* a = kit.Add(MakeEditSource(kit.dir.File("a.mp4"), 2));
  kit.Place(a, 0.2, 1.0, 0)->edge_in = TEdgeMode::Precise;
  kit.Edited();
  ASSERT_TRUE(PumpUntil([&] {
    return form.PreviewState().plan.Complete && !form.PreviewState().facts_worker &&
           !form.PreviewState().builder && !form.tmrPreview->isActive();
  }));
  const TRenderStretches& strip = form.timeline->RenderStretches;
  ASSERT_GE(strip.size(), 2u);
  EXPECT_EQ(strip[0].Reason, TStretchReason::PreciseEdge);
  EXPECT_TRUE(strip[0].Encoded());
  EXPECT_TRUE(form.lblStatus->text().startsWith(QStringLiteral("Перекодируется 0.")))
      << form.lblStatus->text().toStdString();
}

}  // namespace

// The result replaces the file at the chosen path: a source must never be chosen for it.
TEST(AssembleCommandTest, AnOutputThatIsASourceIsRefusedAndTheSourceKept) {
  TEditorKit kit;
  TMainForm& form = kit.Start();
  const std::string source = kit.dir.File("a.mp4");
  TMediaItem* a = kit.Add(MakeEditSource(source, 2));
  kit.Place(a, 0, 2.0, 0);
  std::string before, after, error;
  ASSERT_TRUE(ReadFileText(source, before, error)) << error;
  kit.save_files = {kit.dir.File("sub/../a.mp4")};
  ForceDirectories(kit.dir.File("sub"));
  form.ExportCommand(TEncodeProfile{});
  ASSERT_TRUE(ReadFileText(source, after, error)) << error;
  EXPECT_EQ(after, before);
  EXPECT_TRUE(kit.LogHas("ОШИБКА: ")) << kit.LogText();
  ASSERT_FALSE(kit.asked.empty());
  EXPECT_FALSE(kit.LogHas("Готово")) << kit.LogText();
}
