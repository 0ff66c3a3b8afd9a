// The remux window offscreen: proposed targets and the format switch, validation of typed
// targets, the overwrite question, a queue run with its states and finishing line, and
// closing refused while the queue runs. RUKO_SCREENSHOT_DIR set: the window is saved there.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDropEvent>
#include <QMimeData>
#include <QTableWidget>
#include <QUrl>
#include <cstdlib>

#include "app/uQtDispatcher.h"
#include "app/uRemuxForm.h"
#include "gui/GuiTestApp.h"
#include "platform/uPaths.h"
#include "support/MediaFixtures.h"
#include "support/TempDir.h"
#include "ui/uLogView.h"
#include "ui/uThemedButton.h"
#include "ui/uThemedProgress.h"

namespace {

// One message box as the form asked it. Tests check how many came and their exact words, so a box
// too many fails as surely as a missing one.
struct TAsked {
  QString caption, text;
};

// Runs the form against real files in a temporary folder. Message boxes go to a recording handler,
// so no modal box can hold up a test.
class RemuxFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GuiTestApp();
    InstallGuiDispatcher(&dispatcher);
    // The handler notes the question and at once returns answer, the index of the button to press.
    // Tests that need another button set answer before the click.
    SetMessageBoxHandler([this](QWidget*, const QString& caption, const QString& text, TMsgKind,
                                const QStringList&, int) {
      asked.push_back({caption, text});
      return answer;
    });
  }
  // The handler captures this and the dispatcher is a member, so both must be uninstalled before
  // the fixture is destroyed.
  void TearDown() override {
    SetMessageBoxHandler({});
    InstallGuiDispatcher(nullptr);
  }

  // Makes a real half-second clip for tests that run ffmpeg. A fatal ASSERT cannot be used in a
  // function that returns a value, so after a failed MakeVideo the path still comes back and the
  // test goes on.
  std::string Source(const std::string& name, bool subtitle = false) {
    TVideoSpec spec = H264Spec();
    spec.width = 64;
    spec.height = 36;
    spec.duration = 0.5;
    spec.subtitle = subtitle;
    std::string path = dir.File(name), error;
    EXPECT_TRUE(MakeVideo(path, spec, error)) << error;
    return path;
  }
  // Column 0 holds the state, 1 the source and 2 the target. The item is not checked for null, so
  // tests assert the row count first where it could differ.
  static QString Cell(TRemuxForm& form, int row, int column) {
    return form.grid->item(row, column)->text();
  }
  // One byte is enough where only names and existence matter. A failed ASSERT here leaves just
  // this helper, not the calling test.
  void Write(const std::string& path) {
    std::string error;
    ASSERT_TRUE(WriteFileAtomic(path, "x", error));
  }

  TQtGuiDispatcher dispatcher;
  TempDir dir{"ruko-remux-form"};
  std::vector<TAsked> asked;
  int answer = 0;
};

}  // namespace

TEST_F(RemuxFormTest, TargetsFollowTheFormatUnlessTypedByHand) {
  std::string a = dir.File("a.mkv"), b = dir.File("b.mkv");
  Write(a);
  Write(b);
  TRemuxForm form(nullptr);
  EXPECT_EQ(form.size(), QSize(940, 620));
  EXPECT_EQ(form.windowTitle(), "Перепаковка файлов");
  // The third path was never created, so it gets no row, and it raises no message box either.
  form.AddFiles({QString::fromStdString(a), QString::fromStdString(b),
                 QString::fromStdString(dir.File("нет.mkv"))});
  ASSERT_EQ(form.grid->rowCount(), 2);
  EXPECT_EQ(Cell(form, 0, 0), "готов");
  EXPECT_EQ(Cell(form, 0, 2).toStdString(), dir.File("a.mp4"));
  // Setting the item's text stands for typing into the cell. From then on row 1 counts as chosen
  // by hand, and the format switch below must leave its .mov alone.
  form.grid->item(1, 2)->setText(QString::fromStdString(dir.File("своё имя.mov")));
  EXPECT_TRUE(asked.empty());
  form.cbTargetExt->setCurrentText(".mkv");
  // a.mkv itself is the source: the proposal steps aside.
  EXPECT_EQ(Cell(form, 0, 2).toStdString(), dir.File("a (1).mkv"));
  EXPECT_EQ(Cell(form, 1, 2).toStdString(), dir.File("своё имя.mov"));
}

TEST_F(RemuxFormTest, TypedTargetsAreValidated) {
  std::string a = dir.File("a.mkv"), b = dir.File("b.mkv");
  Write(a);
  Write(b);
  TRemuxForm form(nullptr);
  form.AddFiles({QString::fromStdString(a), QString::fromStdString(b)});
  const QString proposed = Cell(form, 0, 2);
  // The last one is the other row's target.
  for (const std::string& bad : {std::string("relative.mp4"), dir.File("нет папки/x.mp4"), a,
                                 dir.Path() + "./a.mkv", dir.File("b.mp4")}) {
    asked.clear();
    // In turn: no absolute path, a folder that does not exist, the row's own source, the same
    // source spelled with "./" (so comparing plain text would miss it), and row 1's target.
    form.grid->item(0, 2)->setText(QString::fromStdString(bad));
    // Exactly one box: putting the old text back changes the cell again and must not raise a
    // second complaint.
    ASSERT_EQ(asked.size(), 1u) << bad;
    EXPECT_EQ(asked[0].caption, "Перепаковка");
    EXPECT_EQ(Cell(form, 0, 2), proposed) << bad;
    // The entry is checked besides the cell, as a restored cell could hide a bad target still held
    // in the queue.
    EXPECT_EQ(form.Entries()[0].target, proposed.toStdString());
  }
}

TEST_F(RemuxFormTest, OverwriteQuestionListsExistingTargetsAndNoStartsNothing) {
  std::string a = dir.File("a.mkv"), b = dir.File("b.mkv");
  Write(a);
  Write(b);
  TRemuxForm form(nullptr);
  form.AddFiles({QString::fromStdString(a), QString::fromStdString(b)});
  form.grid->item(0, 2)->setText(QString::fromStdString(b));  // an existing file
  // Created after AddFiles, so row 1 still proposes b.mp4. The question can list it only if the
  // disk is checked at the start click.
  Write(dir.File("b.mp4"));
  answer = 1;  // "Нет"
  asked.clear();
  form.btnStartClick();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].caption, "Перепаковка");
  EXPECT_EQ(asked[0].text.toStdString(), "Эти файлы уже существуют и будут перезаписаны:\n" + b +
                                             "\n" + dir.File("b.mp4") + "\nПродолжить?");
  EXPECT_FALSE(form.Running());
  EXPECT_EQ(Cell(form, 0, 0), "готов");
}

TEST_F(RemuxFormTest, QueueRunsWithStatesAndClosingIsRefusedMeanwhile) {
  std::string good = Source("хороший.mkv");
  // The subtitle track is what makes this file fail on its way to .mp4, while the plain clips
  // succeed.
  std::string failing = Source("субтитры.mkv", true);
  std::string vanishing = Source("исчезнет.mkv");
  TRemuxForm form(nullptr);
  form.AddFiles({QString::fromStdString(good), QString::fromStdString(failing),
                 QString::fromStdString(vanishing), QString::fromStdString(good)});
  ASSERT_EQ(form.grid->rowCount(), 4);
  // The same file twice gets a second name.
  EXPECT_EQ(Cell(form, 3, 2).toStdString(), dir.File("хороший (1).mp4"));
  // Removed after it was queued: the row stays, and the loss shows up as a state of its own in the
  // run.
  std::remove(vanishing.c_str());
  form.btnStartClick();
  ASSERT_TRUE(form.Running());
  EXPECT_EQ(form.btnStart->text(), "Стоп");
  EXPECT_FALSE(form.btnAdd->isEnabled());
  EXPECT_FALSE(form.close());
  // One box in all, the refusal to close. No target existed yet, so the start itself asked
  // nothing.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, "Сначала остановите обработку.");
  ASSERT_TRUE(PumpUntil([&] { return !form.Running(); }, 60000));
  EXPECT_EQ(Cell(form, 0, 0), "готово");
  EXPECT_EQ(Cell(form, 1, 0), "ошибка");
  EXPECT_TRUE(form.grid->item(1, 0)->toolTip().startsWith("ffmpeg вернул код "));
  EXPECT_EQ(Cell(form, 2, 0), "нет файла");
  EXPECT_EQ(form.grid->item(2, 0)->toolTip(), "Файл не найден");
  EXPECT_TRUE(form.memoLog->toPlainText().contains("исчезнет.mkv: нет файла: Файл не найден"));
  // The last row still finishes after the two before it went wrong: a failure does not end the
  // queue.
  EXPECT_EQ(Cell(form, 3, 0), "готово");
  // Rows 0 and 3 succeeded; the ffmpeg error and the vanished file both count as errors, hence 2
  // and 2.
  EXPECT_EQ(form.memoLog->LineAt(form.memoLog->LineCount() - 1),
            "Завершено. Успешно: 2, с ошибками: 2.");
  EXPECT_EQ(form.pbBar->Position(), form.pbBar->Max());
  EXPECT_EQ(form.btnStart->text(), "Перепаковать");

  if (const char* shots = std::getenv("RUKO_SCREENSHOT_DIR")) {
    form.show();
    PumpFor(200);
    form.grab().save(QString::fromUtf8(shots) + "/remux.png");
  }
  form.btnClearDoneClick();
  ASSERT_EQ(form.grid->rowCount(), 2);
  // Rows 0 and 3 are gone, so the failed file has moved up from row 1 to row 0. Unsuccessful rows
  // stay.
  EXPECT_TRUE(Cell(form, 0, 0).startsWith("ошибка"));
  asked.clear();
  EXPECT_TRUE(form.close());
  EXPECT_TRUE(asked.empty());
}

TEST_F(RemuxFormTest, StopCancelsTheRunningFile) {
  TVideoSpec spec = H264Spec();
  spec.width = 64;
  spec.height = 36;
  // Long enough for the first file to be still running when the second click comes.
  spec.duration = 20;
  std::string source = dir.File("long.mkv"), error;
  ASSERT_TRUE(MakeVideo(source, spec, error)) << error;
  TRemuxForm form(nullptr);
  form.AddFiles({QString::fromStdString(source), QString::fromStdString(source)});
  form.btnStartClick();
  // "Стоп" while the first file runs: it is cancelled and the second never runs.
  ASSERT_TRUE(PumpUntil([&] { return Cell(form, 0, 0) == "идёт"; }));
  // The same button stops the queue while it runs, so this click must not come before the row
  // reads "идёт".
  form.btnStartClick();
  EXPECT_EQ(form.memoLog->LineAt(form.memoLog->LineCount() - 1), "Останавливаю...");
  ASSERT_TRUE(PumpUntil([&] { return !form.Running(); }, 60000));
  // A cancelled file returns to the waiting state, with the reason only in its tooltip, and is not
  // marked as an error.
  EXPECT_EQ(Cell(form, 0, 0), "готов");
  EXPECT_EQ(form.grid->item(0, 0)->toolTip(), "Отменено");
  EXPECT_EQ(Cell(form, 1, 0), "готов");
  EXPECT_FALSE(FileExists(form.Entries()[0].target));
}

TEST_F(RemuxFormTest, DroppedFilesAreQueued) {
  std::string a = dir.File("брошен.mov");
  Write(a);
  // The drag handlers are protected in the base class. The using declarations make them public
  // here, so the test can call them directly without a real drag.
  struct TDropTarget : TRemuxForm {
    TDropTarget() : TRemuxForm(nullptr) {}
    using TRemuxForm::dragEnterEvent;
    using TRemuxForm::dropEvent;
  } form;
  EXPECT_TRUE(form.acceptDrops());
  // The events keep only a pointer to this data, so it must outlive both of them.
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(a))});
  QDropEvent drop(QPointF(100, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QDragEnterEvent enter(QPoint(100, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  form.dragEnterEvent(&enter);
  EXPECT_TRUE(enter.isAccepted());
  form.dropEvent(&drop);
  ASSERT_EQ(form.grid->rowCount(), 1);
  EXPECT_EQ(Cell(form, 0, 1).toStdString(), a);
  EXPECT_EQ(Cell(form, 0, 2).toStdString(), dir.File("брошен.mp4"));
}
