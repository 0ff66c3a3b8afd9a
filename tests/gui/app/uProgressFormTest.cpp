/*
 * Takes a progress window through its running, stopping and finished states and checks the
 * captions, colours and bar position it shows in each. Every test gets a fresh form that is
 * already visible, with OnCancel wired to a counter, so a test can tell a repeated cancel from a
 * single one. While work runs, closing the window or pressing its button only requests a stop;
 * after Finish the same two actions close it.
 */
#include <gtest/gtest.h>

#include <QLabel>

#include "app/uProgressForm.h"
#include "gui/GuiTestApp.h"
#include "ui/uLogView.h"
#include "ui/uTheme.h"
#include "ui/uThemedButton.h"
#include "ui/uThemedProgress.h"

namespace {

class ProgressFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs its application object before a widget is constructed, so this call comes before
    // the form.
    GuiTestApp();
    form = std::make_unique<TProgressForm>(nullptr);
    form->OnCancel = [this] { ++cancels; };
    form->show();
  }
  std::unique_ptr<TProgressForm> form;
  int cancels = 0;
};

}  // namespace

TEST_F(ProgressFormTest, StartsWithItsDesignedState) {
  EXPECT_EQ(form->windowTitle(), "Обработка");
  EXPECT_EQ(form->size(), QSize(760, 420));
  EXPECT_EQ(form->lblStage->text(), "Готовлю");
  EXPECT_EQ(form->btnAction->text(), "Отмена");
  EXPECT_EQ(form->pbBar->Max(), 10000);
  EXPECT_EQ(form->pbBar->Position(), 0);
  EXPECT_EQ(form->btnAction->geometry(), QRect(648, 72, 100, 28));
}

TEST_F(ProgressFormTest, CloseBoxWhileRunningRequestsCancelOnceAndStaysOpen) {
  EXPECT_FALSE(form->close());
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(form->CancelRequested());
  EXPECT_EQ(cancels, 1);
  EXPECT_EQ(form->lblStage->text(), "Останавливаю...");
  EXPECT_FALSE(form->btnAction->isEnabled());
  EXPECT_FALSE(form->close());
  // The handler is called directly because click() does nothing on a disabled button; the handler
  // itself must also ignore a repeat.
  form->btnActionClick();
  EXPECT_EQ(cancels, 1);
  EXPECT_TRUE(form->isVisible());
}

TEST_F(ProgressFormTest, SecondCancelClickDoesNothing) {
  form->btnAction->click();
  EXPECT_EQ(cancels, 1);
  form->btnActionClick();
  EXPECT_EQ(cancels, 1);
  EXPECT_EQ(form->lblStage->text(), "Останавливаю...");
}

TEST_F(ProgressFormTest, FinishTurnsTheButtonIntoCloseAndTheCloseBoxCloses) {
  form->btnActionClick();
  form->Finish(true, "Готово.");
  EXPECT_EQ(form->btnAction->text(), "Закрыть");
  EXPECT_TRUE(form->btnAction->isEnabled());
  EXPECT_EQ(form->lblStage->text(), "Готово.");
  EXPECT_EQ(form->lblStage->palette().color(QPalette::WindowText), clThemeText);
  EXPECT_TRUE(form->close());
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(cancels, 1);
}

TEST_F(ProgressFormTest, FailureIsShownInRedAndTheButtonCloses) {
  form->Finish(false, "Не удалось.");
  EXPECT_EQ(form->lblStage->palette().color(QPalette::WindowText), QColor(0xFF, 0, 0));
  form->btnAction->click();
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(cancels, 0);
}

TEST_F(ProgressFormTest, ProgressIsLimitedAndScaled) {
  // Fractions are limited to 0..1 and scaled to the bar's 10000 steps: 1.7 ends at 10000, -0.2 at
  // 0, and 0.12345 gives 1234.5, which must come out as 1234.
  const std::pair<double, int> cases[] = {{1.7, 10000},    {-0.2, 0},    {0.5, 5000},
                                          {0.12345, 1234}, {1.0, 10000}, {0.0, 0}};
  for (const auto& [fraction, position] : cases) {
    form->SetProgress(fraction);
    EXPECT_EQ(form->pbBar->Position(), position) << fraction;
  }
}

TEST_F(ProgressFormTest, LinesGoToTheLog) {
  form->AddLine("первая");
  form->AddLine("вторая");
  EXPECT_EQ(form->memoLog->LineCount(), 2);
  EXPECT_EQ(form->memoLog->LineAt(1), "вторая");
  form->SetStage("Этап 2");
  EXPECT_EQ(form->lblStage->text(), "Этап 2");
}
