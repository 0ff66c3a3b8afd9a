// The dialogs as they look on a real display: each is themed dark when shown. Saves
// pictures (to $RUKO_SCREENSHOT_DIR when set) for a human look.
#include <gtest/gtest.h>

#include <QImage>
#include <QMenu>
#include <cstdlib>

#include "app/uAboutForm.h"
#include "app/uProgressForm.h"
#include "base/uAppTypes.h"
#include "gui/GuiTestApp.h"
#include "platform/uPaths.h"
#include "support/TempDir.h"
#include "ui/uTheme.h"
#include "ui/uThemedDialog.h"

namespace {

// Chooses the folder for a picture. The variable's value gets a trailing delimiter if it lacks
// one; the temporary folder's path is joined to the name as it stands.
std::string ShotPath(const TempDir& dir, const std::string& name) {
  const char* folder = std::getenv("RUKO_SCREENSHOT_DIR");
  return (folder ? IncludeTrailingDelimiter(folder) : dir.Path()) + name;
}

// The event loop runs for 150 ms after show() so that theming done on showing and the first
// painting are in the grabbed picture. A failed save is a non-fatal EXPECT, so the image still
// comes back for the colour checks. The window stays open; the caller closes it.
QImage Shot(QWidget& window, const TempDir& dir, const std::string& name) {
  window.show();
  PumpFor(150);
  QImage image = window.grab().toImage();
  EXPECT_TRUE(image.save(QString::fromStdString(ShotPath(dir, name))));
  return image;
}

}  // namespace

TEST(WindowsLook, DialogsAreDark) {
  GuiTestApp();
  TempDir dir("ruko-look");
  TThemedDialog question(nullptr, "ruko",
                         "Не хватает того, на чём программа работает:\n\nlibmpv — без неё нет "
                         "предпросмотра\n\nОкно «Зависимости» умеет скачать недостающее с "
                         "официальных сайтов.\nОткрыть его сейчас?",
                         {"Открыть", "Потом", "Не напоминать"}, 1, TMsgKind::Confirmation);
  EXPECT_EQ(Shot(question, dir, "dialog.png").pixelColor(4, 4), clThemeForm);
  question.close();

  TProgressForm progress(nullptr);
  progress.SetStage("Режу кусок 3 из 8");
  progress.SetProgress(0.37);
  progress.AddLine("ffmpeg -ss 12.000000 -i clip.mp4 -c copy piece-003.mkv");
  // This point, 200 pixels down the left edge, is expected to have the field colour, not the form
  // colour, so a change of layout can fail the check as well as a change of theme.
  EXPECT_EQ(Shot(progress, dir, "progress.png").pixelColor(4, 200), clThemeField);
  progress.Finish(true, "Готово.");
  progress.close();

  TAboutDialog about(nullptr);
  QImage page = Shot(about, dir, "about.png");
  EXPECT_EQ(page.pixelColor(4, 4), clThemeForm);
  about.SelectPage(1);
  Shot(about, dir, "about-features.png");
  about.close();

  QMenu menu;
  menu.addAction("Новый проект")->setShortcut(QKeySequence("Ctrl+N"));
  menu.addAction("Открыть проект...")->setShortcut(QKeySequence("Ctrl+O"));
  menu.addSeparator();
  menu.addAction("Собрать ролик...")->setEnabled(false);
  // popup() returns at once, whereas exec() would sit in its own loop until the menu closed.
  menu.popup(QPoint(100, 100));
  PumpFor(150);
  QImage list = menu.grab().toImage();
  EXPECT_TRUE(list.save(QString::fromStdString(ShotPath(dir, "menu.png"))));
  // The point is worked out from the menu's real size, 3 pixels in from the right edge at half
  // height, so it holds for different text widths.
  EXPECT_EQ(list.pixelColor(list.width() - 3, list.height() / 2), clThemePanel);
}
