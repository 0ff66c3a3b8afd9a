/*
 * Checks the themed widgets by their geometry, painted pixels, palettes and answers to input.
 * Dialog tests go through RunWith, which schedules an action and then enters the dialog's modal
 * loop, so the action works on an open dialog and the answer comes back as the return value.
 * Expected sizes are computed from the font metrics of the widget at hand, which keeps them
 * independent of the fonts installed. Painting tests grab a widget into an image and sample single
 * pixels.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>

#include "gui/GuiTestApp.h"
#include "ui/uArticleView.h"
#include "ui/uLogView.h"
#include "ui/uPanel.h"
#include "ui/uTheme.h"
#include "ui/uThemedButton.h"
#include "ui/uThemedDialog.h"
#include "ui/uThemedProgress.h"

namespace {

class ThemeTest : public ::testing::Test {
 protected:
  void SetUp() override { GuiTestApp(); }
};

// Runs the dialog and, once it is up, does what act says to it.
int RunWith(TThemedDialog& dialog, const std::function<void(TThemedDialog&)>& act) {
  // A zero timer fires only when an event loop turns, here the one inside Run. Capturing by
  // reference works because this frame stays alive until Run returns.
  QTimer::singleShot(0, &dialog, [&] { act(dialog); });
  return dialog.Run();
}

}  // namespace

TEST_F(ThemeTest, DialogWithOneButtonAnswersZeroOrMinusOneWhenClosed) {
  TThemedDialog pressed(nullptr, "ruko", "Готово.", {"OK"}, 0);
  EXPECT_EQ(RunWith(pressed, [](TThemedDialog& d) { d.Buttons()[0]->click(); }), 0);
  TThemedDialog closed(nullptr, "ruko", "Готово.", {"OK"}, 0);
  EXPECT_EQ(RunWith(closed, [](TThemedDialog& d) { d.close(); }), -1);
}

TEST_F(ThemeTest, DialogButtonsAnswerTheirIndexEnterTheFirstEscTheCancelOne) {
  const QStringList buttons = {"Открыть", "Потом", "Не напоминать"};
  // The last argument is the index of the cancel button. It is 1 here, so Esc (1) and Enter (0)
  // give different answers.
  TThemedDialog third(nullptr, "ruko", "Вопрос", buttons, 1);
  EXPECT_EQ(RunWith(third, [](TThemedDialog& d) { d.Buttons()[2]->click(); }), 2);
  TThemedDialog enter(nullptr, "ruko", "Вопрос", buttons, 1);
  EXPECT_EQ(RunWith(enter,
                    [](TThemedDialog& d) {
                      QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                      QCoreApplication::sendEvent(&d, &key);
                    }),
            0);
  TThemedDialog escape(nullptr, "ruko", "Вопрос", buttons, 1);
  EXPECT_EQ(RunWith(escape,
                    [](TThemedDialog& d) {
                      QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                      QCoreApplication::sendEvent(&d, &key);
                    }),
            1);
}

TEST_F(ThemeTest, DialogGeometryFollowsTheSizingRule) {
  TThemedDialog dialog(nullptr, "ruko", "Коротко.", {"OK"}, 0);
  QFontMetrics metrics(dialog.MessageLabel()->font());
  int line = metrics.height();
  // The text area is 520 wide with 20 on either side, which makes 560. Its height is one line plus
  // half a line in integer division: a line of 15 gives 15 + 7 = 22, and a dialog of 18 + 22 + 84
  // = 124.
  EXPECT_EQ(dialog.MessageLabel()->geometry(), QRect(20, 18, 520, line + line / 2));
  EXPECT_EQ(dialog.width(), 560);
  EXPECT_EQ(dialog.height(), 18 + line + line / 2 + 84);
  TThemedButton* ok = dialog.Buttons()[0];
  // A lone button is centred, at x = 235. Its top is 48 above the bottom edge, so 18 pixels remain
  // below its 30.
  EXPECT_EQ(ok->geometry(), QRect((560 - 90) / 2, dialog.height() - 48, 90, 30));
  // With one button and cancel index 0, the same button serves both Enter and Esc.
  EXPECT_TRUE(ok->isDefault());
  EXPECT_TRUE(ok->Cancel());
}

TEST_F(ThemeTest, LongMessageGrowsInHeightNotWidth) {
  QString text;
  for (int i = 0; i < 60; ++i) text += QStringLiteral("очень длинное сообщение ");
  TThemedDialog small(nullptr, "ruko", "Коротко.", {"OK"}, 0);
  TThemedDialog large(nullptr, "ruko", text, {"OK"}, 0);
  EXPECT_EQ(large.width(), 560);
  EXPECT_GT(large.height(), small.height() + 3 * QFontMetrics(large.font()).height());
  QFontMetrics metrics(large.MessageLabel()->font());
  // The width matches the label's 520, so the text wraps alike; the height of 100000 is just large
  // enough not to limit the result.
  QRect needed = metrics.boundingRect(QRect(0, 0, 520, 100000), Qt::TextWordWrap, text);
  EXPECT_GE(large.MessageLabel()->height(), needed.height());
}

TEST_F(ThemeTest, MessageWithLineBreaksIsNeverCutOff) {
  QString text = "Не хватает:\r\n\r\nlibmpv\r\nffmpeg\r\n\r\nОткрыть его сейчас?";
  TThemedDialog dialog(nullptr, "ruko", text, {"Открыть", "Потом", "Не напоминать"}, 1);
  QFontMetrics metrics(dialog.MessageLabel()->font());
  // The text has six lines, counting the two empty ones; each must get its full height.
  EXPECT_GE(dialog.MessageLabel()->height(), 6 * metrics.height());
  EXPECT_FALSE(dialog.MessageLabel()->text().contains('\r'));
}

TEST_F(ThemeTest, ManyButtonsWidenTheDialog) {
  QStringList buttons;
  for (int i = 0; i < 6; ++i) buttons << QStringLiteral("Кнопка с подписью %1").arg(i);
  TThemedDialog dialog(nullptr, "ruko", "Выбор", buttons, -1);
  QFontMetrics metrics(dialog.font());
  int total = 0;
  for (const QString& caption : buttons)
    total += std::max(90, metrics.horizontalAdvance(caption) + 32);
  // Six buttons have five gaps of 10 between them. Each button is its caption plus 32, but at
  // least 90, and the row has a margin of 20 at both ends.
  total += 10 * 5;
  EXPECT_EQ(dialog.width(), total + 40);
  EXPECT_EQ(dialog.Buttons()[0]->x(), 20);
  // QRect::right() is the last pixel inside the rectangle, so the 1 steps past it and the 10 is
  // the gap.
  EXPECT_EQ(dialog.Buttons()[1]->x(), dialog.Buttons()[0]->geometry().right() + 1 + 10);
}

TEST_F(ThemeTest, ThemedProgressClampsIntoItsRange) {
  TThemedProgress bar;
  bar.SetRange(0, 10000);
  bar.SetPosition(12000);
  EXPECT_EQ(bar.Position(), 10000);
  bar.SetPosition(-5);
  EXPECT_EQ(bar.Position(), 0);
}

TEST_F(ThemeTest, ThemedProgressPaintsTroughAndAccent) {
  TThemedProgress bar;
  bar.resize(100, 10);
  bar.SetRange(0, 100);
  bar.SetPosition(50);
  QImage image = bar.grab().toImage();
  // Half of a 100 pixel bar is filled, so x = 10 lies in the filled part, x = 90 in the empty part
  // and x = 0 on the border.
  EXPECT_EQ(image.pixelColor(10, 5), clThemeAccent);
  EXPECT_EQ(image.pixelColor(90, 5), clThemeTrough);
  EXPECT_EQ(image.pixelColor(0, 5), clThemeBorder);
}

TEST_F(ThemeTest, ButtonShowsDownWithAccentBorder) {
  TThemedButton button;
  button.resize(28, 28);
  button.SetIcon(tiSnap);
  // The middle of the top edge shows the border, away from the icon.
  QColor up = button.grab().toImage().pixelColor(14, 0);
  button.SetDown(true);
  QColor down = button.grab().toImage().pixelColor(14, 0);
  EXPECT_NE(up, down);
  EXPECT_EQ(down, clThemeAccent);
}

TEST_F(ThemeTest, WindowsAreThemedByControlClassWhenFirstShown) {
  QWidget window;
  auto* panel = new TPanel(&window);
  auto* video = new TPanel(&window);
  video->SetOwnColor(Qt::black);
  auto* memo = new QPlainTextEdit(&window);
  auto* label = new QLabel("x", &window);
  panel->SetOwnColor(Qt::black);
  auto* plain = new TPanel(&window);
  // Theming happens at the first show, so colours are compared only after it. A panel given its
  // own colour keeps it; one without takes the theme's.
  window.show();
  EXPECT_EQ(plain->Color(), clThemePanel);
  EXPECT_EQ(video->Color(), QColor(Qt::black));
  EXPECT_EQ(memo->palette().color(QPalette::Base), clThemeField);
  EXPECT_EQ(label->palette().color(QPalette::WindowText), clThemeText);
}

TEST_F(ThemeTest, MenuBarDiagnosticReportsWhatItFound) {
  // The diagnostic describes the latest call, so each check follows its own PaintMenuBarRemainder.
  // A null window is accepted and reported.
  PaintMenuBarRemainder(nullptr);
  EXPECT_EQ(MenuBarDiagnostic(), "полоса: нет окна или кисти");
  QMainWindow bare;
  bare.setMenuWidget(nullptr);
  auto* empty = new TThemedMenuBar(&bare);
  bare.setMenuBar(empty);
  PaintMenuBarRemainder(&bare);
  EXPECT_EQ(MenuBarDiagnostic(), "полоса: пунктов не найдено");
  QMainWindow window;
  auto* bar = new TThemedMenuBar(&window);
  window.setMenuBar(bar);
  bar->addMenu("Файл");
  bar->addMenu("Правка");
  // At 800 pixels, two short menus leave a free strip to their right.
  window.resize(800, 400);
  window.show();
  PaintMenuBarRemainder(&window);
  EXPECT_TRUE(MenuBarDiagnostic().startsWith("полоса: пунктов 2, полоса экрана "));
  EXPECT_FALSE(bar->Remainder().isEmpty());
  // The strip must reach the bar's last column, which is width - 1 as QRect::right() is inclusive.
  EXPECT_EQ(bar->Remainder().right(), bar->width() - 1);
  QImage image = bar->grab().toImage();
  EXPECT_EQ(image.pixelColor(bar->width() - 5, bar->height() / 2), clThemePanel);
}

TEST_F(ThemeTest, LogViewAppendsAndKeepsTheNewestLineInSight) {
  TLogView view;
  view.resize(300, 80);
  view.show();
  // 200 lines far exceed a view 80 pixels high, so the scroll bar has a real range to be at the
  // end of.
  for (int i = 0; i < 200; ++i) view.AddLine(QStringLiteral("строка %1").arg(i));
  EXPECT_EQ(view.LineCount(), 200);
  EXPECT_EQ(view.LineAt(199), "строка 199");
  EXPECT_TRUE(view.isReadOnly());
  EXPECT_EQ(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
  EXPECT_TRUE(QFontInfo(view.font()).fixedPitch());
}

TEST_F(ThemeTest, LogViewCopiesTheSelectionWithCtrlC) {
  TLogView view;
  view.show();
  view.AddLine("первая");
  view.AddLine("вторая");
  view.selectAll();
  // Emptied first, so that the text found below can only come from the key press.
  QGuiApplication::clipboard()->clear();
  QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
  QCoreApplication::sendEvent(&view, &copy);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "первая\nвторая");
}

TEST_F(ThemeTest, ArticleHeadingsAndLinks) {
  QString html = TArticleView::ArticleToHtml(
      "# ruko\nСм. https://ffmpeg.org/ и http://mpv.io.\n<b>не разметка</b>\nftp://нет.ссылки");
  EXPECT_TRUE(html.contains("<h2>ruko</h2>"));
  EXPECT_TRUE(html.contains("<a href=\"https://ffmpeg.org/\">https://ffmpeg.org/</a>"));
  // The full stop that ends the sentence stays outside the link, while the slash ending the
  // address above belongs to it.
  EXPECT_TRUE(html.contains("<a href=\"http://mpv.io\">http://mpv.io</a>."));
  // Tags in the source text are escaped and appear as plain characters.
  EXPECT_TRUE(html.contains("&lt;b&gt;не разметка&lt;/b&gt;"));
  EXPECT_FALSE(html.contains("href=\"ftp"));
  TArticleView view;
  EXPECT_TRUE(view.openExternalLinks());
  EXPECT_TRUE(view.isReadOnly());
}
