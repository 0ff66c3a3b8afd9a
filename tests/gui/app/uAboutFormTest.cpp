/*
 * Opens the About dialog without a parent, switches its two pages by clicking their buttons and
 * checks the layout after a resize. The article texts are checked apart from the dialog, through
 * the functions that return them.
 */
#include <gtest/gtest.h>

#include "app/uAboutForm.h"
#include "gui/GuiTestApp.h"
#include "ui/uArticleView.h"
#include "ui/uThemedButton.h"

TEST(AboutForm, OpensOnTheResourcesPageAndSwitches) {
  GuiTestApp();
  TAboutDialog dialog(nullptr);
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "О программе");
  EXPECT_EQ(dialog.size(), QSize(720, 560));
  EXPECT_EQ(dialog.minimumSize(), QSize(420, 300));
  EXPECT_EQ(dialog.Page(), 0);
  EXPECT_TRUE(dialog.btnResources->Down());
  EXPECT_FALSE(dialog.btnFeatures->Down());
  EXPECT_TRUE(dialog.viewAbout->isVisible());
  EXPECT_FALSE(dialog.viewFeatures->isVisible());
  dialog.btnFeatures->click();
  EXPECT_EQ(dialog.Page(), 1);
  EXPECT_TRUE(dialog.viewFeatures->isVisible());
  EXPECT_FALSE(dialog.viewAbout->isVisible());
  EXPECT_TRUE(dialog.btnFeatures->Down());
  dialog.resize(900, 700);
  // At 900x700 the margins are 12: 900 - 2 * 12 gives the width 876, and the page ends at 48 + 600
  // = 648, 12 above the button. The button ends at 788 + 100 = 888 and 660 + 28 = 688.
  EXPECT_EQ(dialog.viewFeatures->geometry(), QRect(12, 48, 876, 600));
  EXPECT_EQ(dialog.btnClose->geometry(), QRect(788, 660, 100, 28));
  dialog.btnClose->click();
  EXPECT_FALSE(dialog.isVisible());
}

TEST(AboutForm, ArticlesHaveTheirHeadingsCreditsAndClosingLine) {
  QString about = AboutArticle();
  EXPECT_TRUE(about.startsWith("# ruko\n"));
  // The line breaks on both sides require each address to stand alone on its line.
  for (const char* address : {"https://ffmpeg.org/", "https://mpv.io/", "https://www.openssl.org/",
                              "https://www.qt.io/", "https://github.com/nlohmann/json"})
    EXPECT_TRUE(about.contains(QString("\n") + address + "\n")) << address;
  EXPECT_TRUE(
      about.endsWith("ffmpeg и libmpv в состав программы не входят: ffmpeg запускается "
                     "отдельной программой, libmpv ставится отдельно."));
  QString features = FeaturesArticle();
  for (const char* heading :
       {"# Монтаж", "# На дорожках", "# Предпросмотр", "# Кадрирование", "# Сборка", "# Прочее"})
    EXPECT_TRUE(features.contains(QString(heading) + "\n")) << heading;
}
