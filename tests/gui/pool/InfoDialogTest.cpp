// The project information window: an empty project, a mixed pool, and ffprobe's full
// answer asked for without blocking the window.
#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>

#include "PoolFixture.h"
#include "app/uProjectInfoForm.h"
#include "ui/uThemedButton.h"

TEST_F(PoolTest, InformationOfAnEmptyProject) {
  Start();
  EXPECT_TRUE(form->actProjectInfo->isEnabled());
  QString master, raw;
  // Starting values that no table can have, so the checks fail if the handler never ran.
  int rows = -1, columns = -1;
  // Runs while trigger() below is held by the modal window. The texts and counts are copied out
  // here because the window is no longer open when they are checked.
  WhenModal<TProjectInfoForm>([&](TProjectInfoForm* dialog) {
    master = dialog->lblMaster->text();
    rows = dialog->grid->rowCount();
    columns = dialog->grid->columnCount();
    // No row is selected in an empty table, so the button gives a request to choose a file.
    dialog->btnRaw->click();
    raw = dialog->memoRaw->toPlainText();
    dialog->btnClose->click();
  });
  form->actProjectInfo->trigger();
  EXPECT_EQ(master, "Параметры проекта ещё не заданы: добавьте видеофайл.");
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(columns, 7);
  EXPECT_EQ(raw, "Выберите файл в таблице.");
}

TEST_F(PoolTest, InformationOfAMixedPoolAndTheRawAnswer) {
  std::string video = Video("основа.mp4");
  std::string picture = Picture("кадр.png", 100, 50);
  TVideoSpec other;
  other.width = 48;
  other.height = 48;
  other.duration = 1;
  std::string small = Video("квадрат.mkv", other);
  Start();
  Add({video, picture, small});
  ASSERT_EQ(Project().pool.size(), 3u);
  // Filled and read without being run as a modal window, which leaves the test free to pump the
  // event loop itself.
  TProjectInfoForm dialog(form.get());
  dialog.Fill(Project());
  EXPECT_EQ(dialog.size(), QSize(1400, 640));
  EXPECT_TRUE(dialog.lblMaster->text().startsWith(
      "Параметры проекта: h264 64x36 25.000 к/с, yuv420p, aac 48000 Гц 2 кан.\n"));
  ASSERT_EQ(dialog.grid->rowCount(), 3);
  EXPECT_EQ(dialog.grid->horizontalHeaderItem(6)->text(), "При сборке");
  EXPECT_EQ(dialog.grid->columnWidth(2), 260);
  auto cell = [&](int row, int column) { return dialog.grid->item(row, column)->text(); };
  EXPECT_EQ(cell(0, 0), "основа.mp4");
  EXPECT_EQ(cell(0, 1), "видео");
  EXPECT_EQ(cell(0, 2), "h264 64x36 25.000 к/с yuv420p");
  EXPECT_EQ(cell(0, 3), "aac 48000 Гц 2 кан.");
  // This file gave the project its parameters, so it matches them; the 48x48 one below differs in
  // frame size and must be re-encoded.
  EXPECT_EQ(cell(0, 6), "копируется без потерь");
  EXPECT_EQ(cell(1, 1), "картинка");
  EXPECT_EQ(cell(1, 3), "нет");
  EXPECT_EQ(cell(1, 6), "из него делается клип");
  EXPECT_EQ(cell(2, 5), "Вписать целиком (по краям поля)");
  EXPECT_EQ(cell(2, 6), "его куски будут пересобраны");
  dialog.grid->selectRow(2);
  dialog.btnRawClick();
  // Read straight after the click, before any events are handled: the call has to return with the
  // waiting text while ffprobe is still working.
  EXPECT_EQ(dialog.memoRaw->toPlainText(), "Спрашиваю ffprobe...");
  EXPECT_TRUE(dialog.Asking());
  ASSERT_TRUE(PumpUntil([&] { return !dialog.Asking(); }, 20000));
  QString answer = dialog.memoRaw->toPlainText();
  EXPECT_TRUE(answer.contains("\"streams\"")) << answer.left(200).toStdString();
  // Of the three files just the selected one is 48 wide, so this shows that the answer is for the
  // chosen row and not for the first file.
  EXPECT_TRUE(answer.contains("\"width\": 48"));
}
