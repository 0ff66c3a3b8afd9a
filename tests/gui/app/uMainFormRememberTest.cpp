// What the window keeps between runs and tells about a project it cannot open: the snap
// switch, the sound copy switch, a project opened from the command line in the recent list, and a
// broken project file's Russian message with its line and column, shown and logged.
#include <QMenu>

#include "gui/app/MainFormFixture.h"
#include "model/uProject.h"
#include "platform/uPaths.h"
#include "preview/uMpvPlayer.h"
#include "timeline/uTimelineCtrl.h"
#include "ui/uLogView.h"
#include "ui/uThemedButton.h"

namespace {

// Compares whole lines, so a message with extra text before or after it does not count.
bool LogHas(const TMainForm& form, const QString& line) {
  for (int i = 0; i < form.memoLog->LineCount(); ++i)
    if (form.memoLog->LineAt(i) == line) return true;
  return false;
}

}  // namespace

TEST_F(MainFormTest, SnapSwitchIsRememberedBetweenRuns) {
  TMainForm& f = Start();
  ASSERT_TRUE(f.timeline->SnapEnabled);
  f.btnSnap->click();
  EXPECT_FALSE(f.timeline->SnapEnabled);
  // Settings are saved as the window closes, so the file is read after Stop.
  Stop();
  EXPECT_FALSE(SavedSettings().snap_enabled);
  TMainForm& again = Start();
  EXPECT_FALSE(again.timeline->SnapEnabled);
  EXPECT_FALSE(again.btnSnap->Down());
  EXPECT_TRUE(again.btnSnap->toolTip().startsWith("Прилипание: выключено."));
}

TEST_F(MainFormTest, SoundCopySwitchIsRememberedBetweenRuns) {
  TMainForm& f = Start();
  ASSERT_TRUE(f.actSoundCopy->isCheckable());
  ASSERT_TRUE(f.actSoundCopy->isChecked());
  f.actSoundCopy->trigger();
  EXPECT_FALSE(f.Settings()->sound_copy);
  Stop();
  EXPECT_FALSE(SavedSettings().sound_copy);
  TMainForm& again = Start();
  EXPECT_FALSE(again.actSoundCopy->isChecked());
  // Starting from the stored "off", a second trigger has to turn the switch on again.
  again.actSoundCopy->trigger();
  EXPECT_TRUE(again.Settings()->sound_copy);
}

TEST_F(MainFormTest, AProjectFromTheCommandLineEntersTheRecentList) {
  TProject project;
  project.InitNew();
  std::string error;
  ASSERT_TRUE(project.SaveToFile(home->File("из строки.ruko"), error)) << error;
  // The path is taken from FileName, which SaveToFile has filled in, and the recent list must hold
  // that same spelling.
  TMainForm& f = Start({QString::fromStdString(project.FileName)});
  ASSERT_EQ(f.Settings()->recent_projects.size(), 1u);
  EXPECT_EQ(f.Settings()->recent_projects[0], project.FileName);
  ASSERT_EQ(f.mnuRecent->actions().size(), 1);
  EXPECT_EQ(f.mnuRecent->actions()[0]->text(), "1. из строки.ruko");
}

TEST_F(MainFormTest, ABrokenProjectIsShownAndLoggedInRussianWithItsPlace) {
  std::string path = home->File("сломан.ruko");
  std::string error;
  // The stray brace is on the third line: two spaces, "pool" in columns 3 to 8, the colon in 9, a
  // space in 10, the bracket in 11 and the brace in 12. The message below names that place.
  ASSERT_TRUE(WriteFileAtomic(path, "{\n  \"next_id\": 3,\n  \"pool\": [}\n", error));
  TMainForm& f = Start();
  // A snapshot of the current project, compared after the failed open: a file that cannot be read
  // must not replace or alter what is loaded.
  std::string before = f.Project()->ToJson();
  EXPECT_FALSE(f.OpenProjectFile(QString::fromStdString(path)));
  const QString message = QStringLiteral(
      "Не удалось прочитать проект: ошибка в JSON в строке 3, столбце 12: неожиданный знак «}»");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, TMsgKind::Error);
  EXPECT_EQ(boxes[0].text, message);
  EXPECT_TRUE(LogHas(f, QStringLiteral("ОШИБКА: ") + message));
  EXPECT_EQ(f.Project()->ToJson(), before);
  // A project that failed to open must not enter the recent list either.
  EXPECT_TRUE(f.Settings()->recent_projects.empty());
}

TEST_F(MainFormTest, MpvsSoftwareRendererWarningIsExplainedOnceInRussian) {
  TMainForm& f = Start();
  // The hook is called by hand in mpv's place, so no video has to be drawn; it must be set before
  // that.
  ASSERT_TRUE(f.Player()->OnLog);
  for (int i = 0; i < 2; ++i)
    f.Player()->OnLog(f.Player(), "vo/gpu/opengl", "warn",
                      "Suspected software renderer or indirect context.\n");
  int explained = 0;
  for (int i = 0; i < f.memoLog->LineCount(); ++i)
    explained += f.memoLog->LineAt(i).startsWith("Это значит: предпросмотр рисует процессор");
  EXPECT_EQ(explained, 1);
}
