/*
 * Drives the main window through its life: start with stored or default settings, project
 * commands, log, menu, activity bar and shutdown. Most tests write settings or project files
 * first, call Start, act on the window's public members and then read what it shows. Stop closes
 * the window, after which the settings, log and lock files are read back from disk. Questions are
 * answered from the fixture's queues, which must be filled before the call that asks. The clock
 * and progress functions are tested without a window.
 */
#include <unistd.h>

#include <QLabel>
#include <QListWidget>
#include <QMenu>

#include "MainFormFixture.h"
#include "media/uMediaProbe.h"
#include "model/uProject.h"
#include "model/uProjectLock.h"
#include "platform/uPaths.h"
#include "preview/uMpvPlayer.h"
#include "support/FakeEditor.h"
#include "support/MediaFixtures.h"
#include "tools/uFfmpegCmd.h"
#include "ui/uLogView.h"
#include "ui/uPanel.h"
#include "ui/uTheme.h"
#include "ui/uThemedButton.h"
#include "ui/uThemedProgress.h"

namespace {

// Returns the project's own FileName and not the argument, so later comparisons use the spelling
// the program stores.
std::string SaveEmptyProject(const std::string& path) {
  TProject project;
  project.InitNew();
  std::string error;
  EXPECT_TRUE(project.SaveToFile(path, error)) << error;
  return project.FileName;
}

}  // namespace

TEST(MainFormClock, FormatClockCases) {
  // Rounding to milliseconds comes before the split into fields: 3725.9996 becomes 3726.000, which
  // is 3600 + 2 * 60 + 6, so the carry reaches the seconds. The sign is looked at before rounding,
  // so -0.0001 gives dashes and not zero.
  const std::pair<double, const char*> cases[] = {
      {-1, "--:--:--.---"},
      {-0.0001, "--:--:--.---"},
      {0, "00:00:00.000"},
      {3725.9996, "01:02:06.000"},
      {59.25, "00:00:59.250"},
      {90000.5, "25:00:00.500"},
      {3600, "01:00:00.000"},
      {0.0004, "00:00:00.000"},
      // Frame 989 of 29.97 fps starts a hair before 33 s: rounded, not cut to 32.999.
      {989 * 1001 / 30000.0, "00:00:33.000"}};
  for (const auto& [seconds, text] : cases)
    EXPECT_EQ(TMainForm::FormatClock(seconds), QString::fromUtf8(text)) << seconds;
}

TEST(MainFormClock, EaseProgressCreepsAndNeverCompletes) {
  // A position below the step's start is first lifted to it: 0 becomes 0.2, then moves 0.07 of the
  // way to 0.4, giving 0.214.
  EXPECT_DOUBLE_EQ(EaseProgress(0, 0.2, 0.4, 0.07), 0.2 + 0.07 * 0.2);
  // Already past the step's end at 0.4, the position stays where it is and does not run backwards.
  EXPECT_DOUBLE_EQ(EaseProgress(0.5, 0.2, 0.4, 0.07), 0.5);
  // Half of the remaining 0.7 is added to 0.3.
  EXPECT_DOUBLE_EQ(EaseProgress(0.3, 0.0, 1.0, 0.5), 0.65);
  // Half of the way to 1.0 would be 0.99975; the cap of 0.999 keeps the bar from looking finished.
  EXPECT_DOUBLE_EQ(EaseProgress(0.9995, 0.9995, 1.0, 0.5), 0.999);
}

TEST_F(MainFormTest, CaptionShowsTheNameAndAStarWhenModified) {
  TMainForm& f = Start();
  EXPECT_EQ(f.windowTitle(), "ruko — без имени");
  f.Project()->Modified = true;
  // The fields are written directly here, so the caption has to be refreshed by hand.
  f.UpdateCaption();
  EXPECT_EQ(f.windowTitle(), "ruko — без имени *");
  // The caption shows the file name without its folder, and setting the name needs no file on
  // disk.
  f.Project()->FileName = home->File("клип.ruko");
  f.Project()->Modified = false;
  f.UpdateCaption();
  EXPECT_EQ(f.windowTitle(), "ruko — клип.ruko");
  f.Project()->Modified = false;
}

TEST_F(MainFormTest, ConfirmSaveIfModifiedAnswers) {
  TMainForm& f = Start();
  EXPECT_TRUE(f.ConfirmSaveIfModified());
  EXPECT_TRUE(boxes.empty());
  struct TCase {
    int answer;
    QString chosen;  // what the save-as dialog returns ("" = cancelled)
    bool result;
  };
  // "No" goes on without saving. "Cancel" and a box closed without a choice both stop the caller,
  // and so does "Yes" when the file dialog that follows is cancelled.
  const TCase cases[] = {{1, "", true}, {2, "", false}, {-1, "", false}, {0, "", false}};
  for (const TCase& c : cases) {
    f.Project()->Modified = true;
    boxes.clear();
    answers = {c.answer};
    // Assigned anew each round, because the rounds that open no file dialog leave their entry in
    // the queue.
    chosen_files = {c.chosen};
    EXPECT_EQ(f.ConfirmSaveIfModified(), c.result) << c.answer;
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "ruko");
    EXPECT_EQ(boxes[0].text, "Проект изменён. Сохранить?");
    EXPECT_EQ(boxes[0].buttons, (QStringList{"Да", "Нет", "Отмена"}));
  }
  // Yes on an unsaved project asks for a file and saves there.
  answers = {0};
  chosen_files = {QString::fromStdString(home->File("новый.ruko"))};
  EXPECT_TRUE(f.ConfirmSaveIfModified());
  EXPECT_TRUE(FileExists(home->File("новый.ruko")));
  EXPECT_FALSE(f.Project()->Modified);
  EXPECT_EQ(f.windowTitle(), "ruko — новый.ruko");
  EXPECT_EQ(dialogs.back().default_suffix, "ruko");
  EXPECT_TRUE(dialogs.back().save);
}

TEST_F(MainFormTest, CancelOnCloseKeepsTheWindowNoClosesWithoutSaving) {
  TMainForm& f = Start();
  f.Project()->Modified = true;
  // Button 2 is "Cancel": close() is refused and the window stays on screen.
  answers = {2};
  EXPECT_FALSE(f.close());
  EXPECT_TRUE(f.isVisible());
  // "Yes" followed by a cancelled file dialog must also keep the window, or the unsaved work would
  // be lost.
  answers = {0};
  chosen_files = {""};
  EXPECT_FALSE(f.close());
  EXPECT_TRUE(f.isVisible());
  answers = {1};
  EXPECT_TRUE(f.close());
  EXPECT_FALSE(FileExists(home->File("новый.ruko")));
}

TEST_F(MainFormTest, FirstRunUsesTheDesignedLayout) {
  // The temporary home holds no settings file yet, so these are the built-in defaults.
  TMainForm& f = Start();
  EXPECT_EQ(f.size(), QSize(1600, 900));
  EXPECT_EQ(f.pnlVideo->height(), 400);
  EXPECT_TRUE(f.memoLog->isVisible());
  EXPECT_TRUE(f.btnLog->Down());
  EXPECT_TRUE(f.Settings()->deps_reminder);
  EXPECT_EQ(f.lblTime->text(), "00:00:00.000 / 00:00:00.000");
  EXPECT_EQ(f.lblPoolInfo->text(), "0 файлов в проекте");
  EXPECT_EQ(f.pnlLeft->width(), 420);
  EXPECT_EQ(f.pnlBottom->height(), 40);
  EXPECT_EQ(f.memoLog->height(), 130);
  EXPECT_EQ(f.btnSnap->geometry(), QRect(290, 6, 28, 28));
  EXPECT_TRUE(f.btnSnap->Down());
  EXPECT_EQ(f.btnLog->geometry(), QRect(388, 6, 28, 28));
  // The activity indicator is hidden while idle: the status line takes its room too.
  EXPECT_EQ(f.lblStatus->geometry(), QRect(428, 10, f.pnlBottom->width() - 428 - 12, 20));
  // The hidden bar keeps its place, 342 from the right edge, so showing it later needs no move.
  EXPECT_EQ(f.pbActivity->x(), f.pnlBottom->width() - 342);
  EXPECT_FALSE(f.lblActivity->isVisible());
  EXPECT_EQ(f.Project()->tracks.size(), 4u);
  // Looked up by object name, which shows that the timeline sits inside its host panel.
  EXPECT_NE(f.pnlTimelineHost->findChild<QWidget*>("timeline"), nullptr);
  Stop();
  TSettings saved = SavedSettings();
  EXPECT_EQ(saved.window_width, 1600);
  EXPECT_EQ(saved.window_height, 900);
  EXPECT_EQ(saved.video_panel_height, 400);
  EXPECT_TRUE(saved.log_visible);
  EXPECT_TRUE(saved.deps_reminder);
}

TEST_F(MainFormTest, SettingsAreAppliedAtStartAndCapturedAtShutdown) {
  TSettings stored;
  stored.window_left = 30;
  stored.window_top = 40;
  stored.window_width = 1000;
  stored.window_height = 700;
  stored.video_panel_height = 250;
  stored.log_visible = false;
  stored.ripple_all_tracks = true;
  stored.ripple_enabled = true;
  stored.wave_gain = 2.5;
  stored.track_height = 90;
  stored.last_project_dir = home->Path() + "projects";
  // Written before Start, since the window reads its settings as it starts.
  ASSERT_TRUE(stored.SaveTo(TSettings::SettingsPath()));
  TMainForm& f = Start();
  EXPECT_EQ(f.size(), QSize(1000, 700));
  EXPECT_EQ(f.pnlVideo->height(), 250);
  EXPECT_FALSE(f.memoLog->isVisible());
  EXPECT_FALSE(f.btnLog->Down());
  // The settings hold a yes/no for rippling all tracks, while the project holds a mode; true has
  // to become All.
  EXPECT_EQ(f.Project()->ripple_mode, TRippleMode::All);
  EXPECT_TRUE(f.Project()->ripple_enabled);
  EXPECT_TRUE(f.btnRipple->Down());
  EXPECT_EQ(f.OpenProjectDialog.initial_dir.toStdString(), stored.last_project_dir);
  EXPECT_EQ(f.SaveProjectDialog.initial_dir.toStdString(), stored.last_project_dir);
  f.resize(1100, 750);
  f.ShowLog(true);
  // While the window runs the project owns the ripple switch, so the value saved at shutdown has
  // to come from there and not from the settings read at start.
  f.Project()->ripple_enabled = false;
  Stop();
  TSettings saved = SavedSettings();
  EXPECT_EQ(saved.window_width, 1100);
  EXPECT_EQ(saved.window_height, 750);
  // Not touched during the run: resizing the window leaves the video panel's height alone, so the
  // stored 250 comes back.
  EXPECT_EQ(saved.video_panel_height, 250);
  EXPECT_TRUE(saved.log_visible);
  EXPECT_TRUE(saved.ripple_all_tracks);
  EXPECT_FALSE(saved.ripple_enabled);
  EXPECT_DOUBLE_EQ(saved.wave_gain, 2.5);
  EXPECT_EQ(saved.track_height, 90);
}

TEST_F(MainFormTest, MaximisedWindowKeepsItsNormalBounds) {
  TSettings stored;
  stored.window_left = 10;
  stored.window_top = 20;
  stored.window_width = 1000;
  stored.window_height = 700;
  stored.window_maximized = true;
  ASSERT_TRUE(stored.SaveTo(TSettings::SettingsPath()));
  TMainForm& f = Start();
  EXPECT_TRUE(f.isMaximized());
  // Closed while still maximised. The saved size must be the normal 1000x700 and not the size that
  // fills the screen, or leaving the maximised state in a later run would have nothing to go back
  // to.
  Stop();
  TSettings saved = SavedSettings();
  EXPECT_TRUE(saved.window_maximized);
  EXPECT_EQ(saved.window_left, 10);
  EXPECT_EQ(saved.window_top, 20);
  EXPECT_EQ(saved.window_width, 1000);
  EXPECT_EQ(saved.window_height, 700);
}

TEST_F(MainFormTest, RecentEntryGoneFromDiskWarnsAndIsRemoved) {
  std::string kept = SaveEmptyProject(home->File("первый.ruko"));
  std::string gone = SaveEmptyProject(home->File("второй.ruko"));
  TSettings stored;
  stored.AddRecent(kept);
  // The newest entry goes to the front, so the project added last is number 1 in the menu.
  stored.AddRecent(gone);
  ASSERT_TRUE(stored.SaveTo(TSettings::SettingsPath()));
  TMainForm& f = Start();
  ASSERT_EQ(f.mnuRecent->actions().size(), 2);
  EXPECT_EQ(f.mnuRecent->actions()[0]->text(), "1. второй.ruko");
  EXPECT_EQ(f.mnuRecent->actions()[0]->toolTip().toStdString(), gone);
  EXPECT_EQ(f.mnuRecent->actions()[1]->text(), "2. первый.ruko");
  // Deleted after the menu was built, so the entry is still there to be chosen.
  ASSERT_TRUE(DeleteFileIfExists(gone));
  f.OpenRecent(0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, TMsgKind::Warning);
  EXPECT_EQ(boxes[0].text.toStdString(), "Файл больше не существует:\n" + gone);
  ASSERT_EQ(f.mnuRecent->actions().size(), 1);
  EXPECT_EQ(f.mnuRecent->actions()[0]->text(), "1. первый.ruko");
  EXPECT_EQ(f.Settings()->recent_projects, std::vector<std::string>{kept});
  // The removal moved the remaining project up, so the same index now opens a file that exists.
  f.OpenRecent(0);
  EXPECT_EQ(f.windowTitle(), "ruko — первый.ruko");
  // The file goes while its project is open, and choosing it again removes the last entry; an
  // empty menu is then disabled.
  ASSERT_TRUE(DeleteFileIfExists(kept));
  f.OpenRecent(0);
  EXPECT_TRUE(f.mnuRecent->actions().isEmpty());
  EXPECT_FALSE(f.mnuRecent->isEnabled());
}

TEST_F(MainFormTest, LogFileHoldsOnlyTheSecondRunsLines) {
  Start().AddLog("строка первого запуска");
  std::string path = form->LogFilePath().toStdString();
  EXPECT_EQ(path, home->Path() + "prog/ruko.log");
  Stop();
  // The first run's text is checked before the second Start, which begins the same file afresh.
  EXPECT_NE(ReadText(path).find("строка первого запуска"), std::string::npos);
  Start().AddLog("строка второго запуска");
  Stop();
  std::string text = ReadText(path);
  EXPECT_EQ(text.find("строка первого запуска"), std::string::npos);
  EXPECT_NE(text.find("строка второго запуска\n"), std::string::npos);
}

TEST_F(MainFormTest, LogFallsBackToTheStateFolderWhenTheProgramFolderIsNotWritable) {
  // This replaces the folder set by the fixture with one that does not exist, so the log cannot be
  // created there. It must come before Start, where the log's place is chosen.
  SetProgramFolderOverride(home->Path() + "нет-такой-папки/");
  Start().AddLog("в запасной папке");
  std::string path = form->LogFilePath().toStdString();
  EXPECT_EQ(path, home->Path() + "state/ruko/ruko.log");
  // Read while the window is still open: an added line reaches the disk without waiting for
  // shutdown.
  EXPECT_NE(ReadText(path).find("в запасной папке"), std::string::npos);
  EXPECT_FALSE(form->LogFileBroken());
}

TEST_F(MainFormTest, StartAndShutdownAreLoggedInOrder) {
  TMainForm& f = Start();
  EXPECT_TRUE(f.memoLog->LineAt(0).startsWith("полоса: "));
  // Either line is right, as it depends on whether libmpv is installed on the machine running the
  // test.
  EXPECT_TRUE(f.memoLog->LineAt(1).startsWith("libmpv загружена: ") ||
              f.memoLog->LineAt(1).startsWith("ОШИБКА: "));
  if (MpvLibraryLoaded()) {
    // No X11 window ids on the offscreen platform: the window runs on without a preview.
    EXPECT_EQ(f.memoLog->LineAt(2),
              "ОШИБКА: Не удалось получить окно для встраивания видео: "
              "виджетсет не поддерживается.");
    // What the checks found, then what to do first in an empty project.
    EXPECT_EQ(f.lblStatus->text(),
              "Предпросмотр недоступен. Начните с файлов: «Файл → Добавить "
              "файлы в проект...» (Ctrl+I).");
  }
  // Taken before Stop, which frees the window that f refers to.
  std::string path = f.LogFilePath().toStdString();
  Stop();
  std::string text = ReadText(path);
  const char* steps[] = {"Закрытие: останавливаю предпросмотр.", "Закрытие: сохраняю настройки.",
                         "Закрытие: закрываю плеер.", "Закрытие: освобождаю проект.",
                         "Закрытие завершено."};
  size_t at = 0;
  for (const char* step : steps) {
    // Each search begins where the step before was found, so a step logged too early is missed and
    // the test fails on it. The line break after the text rules out longer lines with the same
    // beginning.
    size_t found = text.find(std::string(step) + "\n", at);
    ASSERT_NE(found, std::string::npos) << step;
    at = found;
  }
}

TEST_F(MainFormTest, ReminderNeverAgainIsKeptAfterANormalClose) {
  std::string path = getenv("PATH") ? getenv("PATH") : "";
  // With the search path pointing at a folder without programs, ffmpeg cannot be found. The tool
  // paths are reset after each change so that an earlier lookup does not stand.
  setenv("PATH", home->Path().c_str(), 1);
  ResetToolPaths();
  // Index 2 is the "do not remind" button of the three checked below; the answer is queued first
  // because the question comes up during Start.
  answers = {2};
  TMainForm& f = Start();
  // Put back before the first assertion: a failed ASSERT leaves the test at once, and the changed
  // environment would carry over to later tests in the same process.
  setenv("PATH", path.c_str(), 1);
  ResetToolPaths();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].text.startsWith("Не хватает того, на чём программа работает:\n\n"));
  EXPECT_TRUE(boxes[0].text.contains("ffmpeg — без него не собрать ролик"));
  EXPECT_TRUE(
      boxes[0].text.endsWith("Окно «Зависимости» умеет скачать недостающее с "
                             "официальных сайтов.\nОткрыть его сейчас?"));
  EXPECT_EQ(boxes[0].buttons, (QStringList{"Открыть", "Потом", "Не напоминать"}));
  EXPECT_EQ(f.lblStatus->text(),
            "ffmpeg не найден — сборка и генерация работать не будут. Начните "
            "с файлов: «Файл → Добавить файлы в проект...» (Ctrl+I).");
  EXPECT_FALSE(f.Settings()->deps_reminder);
  Stop();
  EXPECT_FALSE(SavedSettings().deps_reminder);
  Start();
  // The list of boxes belongs to the fixture and spans both windows, so one entry means the second
  // start asked nothing.
  EXPECT_TRUE(boxes.size() == 1u);
}

TEST_F(MainFormTest, CommandLineOpensTheProjectAndKeepsMediaForThePool) {
  std::string project = SaveEmptyProject(home->File("из командной строки.ruko"));
  std::string media = home->File("clip.mp4");
  std::string error;
  // The content is not video, which does not matter here: the file exists, so it waits for the
  // pool, while the missing third argument is dropped.
  ASSERT_TRUE(WriteFileAtomic(media, "not really video", error)) << error;
  TMainForm& f = Start({QString::fromStdString(project), QString::fromStdString(media),
                        QString::fromStdString(home->File("нет.mp4"))});
  EXPECT_EQ(f.windowTitle(), "ruko — из командной строки.ruko");
  EXPECT_EQ(f.PendingMediaFiles(), QStringList{QString::fromStdString(media)});
  bool logged = false;
  for (int i = 0; i < f.memoLog->LineCount(); ++i)
    logged |= f.memoLog->LineAt(i).toStdString() == "Открыт проект: " + project;
  EXPECT_TRUE(logged);
}

TEST_F(MainFormTest, OpenFailureShowsAnErrorBox) {
  TMainForm& f = Start();
  EXPECT_FALSE(f.OpenProjectFile(QString::fromStdString(home->File("нет.ruko"))));
  ASSERT_EQ(boxes.size(), 1u);
  // A path that cannot be opened gives an error, unlike a recent entry gone from disk, which gives
  // a warning.
  EXPECT_EQ(boxes[0].kind, TMsgKind::Error);
  EXPECT_EQ(boxes[0].caption, "ruko");
  EXPECT_TRUE(boxes[0].text.startsWith("Файл проекта не найден: "));
}

TEST_F(MainFormTest, NewProjectAsksAndStartsAfresh) {
  TMainForm& f = Start();
  f.Project()->AddTrack("V3", TTrackKind::Video);
  f.Project()->Modified = true;
  // "Cancel" keeps the changed project, seen by its fifth track; "No" below drops it and brings
  // back the four tracks of a new one.
  answers = {2};
  f.NewProjectCommand();
  EXPECT_EQ(f.Project()->tracks.size(), 5u);
  answers = {1};
  f.NewProjectCommand();
  EXPECT_EQ(f.Project()->tracks.size(), 4u);
  EXPECT_EQ(f.memoLog->LineAt(f.memoLog->LineCount() - 1), "Новый проект.");
  EXPECT_EQ(f.windowTitle(), "ruko — без имени");
}

TEST_F(MainFormTest, MenuHoldsEveryEntryWithItsShortcut) {
  TMainForm& f = Start();
  const std::pair<QAction*, QKeySequence> shortcuts[] = {
      {f.actNewProject, QKeySequence("Ctrl+N")},
      {f.actOpenProject, QKeySequence("Ctrl+O")},
      {f.actSaveProject, QKeySequence("Ctrl+S")},
      {f.actAddFiles, QKeySequence("Ctrl+I")},
      {f.actExport, QKeySequence("Ctrl+E")},
      {f.actExportEncoded, QKeySequence("Ctrl+Shift+E")},
      {f.actExit, QKeySequence("Ctrl+Q")},
      {f.actUndo, QKeySequence("Ctrl+Z")},
      {f.actRedo, QKeySequence("Ctrl+Y")},
      {f.actSplit, QKeySequence("S")},
      {f.actSplitPrecise, QKeySequence("Shift+S")},
      {f.actDeleteSelected, QKeySequence("Del")},
      {f.actSelectAll, QKeySequence("Ctrl+A")},
      {f.actCloseGap, QKeySequence("Ctrl+Shift+R")},
      {f.actAutoRipple, QKeySequence("Ctrl+K")},
      {f.actGoToStart, QKeySequence("Home")},
      {f.actGoToEnd, QKeySequence("End")},
      {f.actZoomToFit, QKeySequence("Ctrl+0")},
      {f.actShowLog, QKeySequence("Ctrl+L")}};
  for (const auto& [action, keys] : shortcuts)
    EXPECT_EQ(action->shortcut(), keys) << action->text().toStdString();
  // The zoom keys carry the keypad modifier, so they are checked by parts of the first key
  // combination and not by a key text.
  EXPECT_EQ(f.actZoomIn->shortcut()[0].keyboardModifiers(),
            Qt::ControlModifier | Qt::KeypadModifier);
  EXPECT_EQ(f.actZoomOut->shortcut()[0].key(), Qt::Key_Minus);
  EXPECT_TRUE(f.actAddFiles->isEnabled());
  EXPECT_TRUE(f.actDependencies->isEnabled());
  EXPECT_TRUE(f.actRemux->isEnabled());
  EXPECT_TRUE(f.actAbout->isEnabled());
  EXPECT_EQ(f.MainMenu->actions().size(), 5);
  EXPECT_FALSE(f.mnuRecent->isEnabled());
}

TEST_F(MainFormTest, LogButtonAndMenuToggleTheLog) {
  TMainForm& f = Start();
  // The log is visible on a first run, so one trigger hides it; the button must follow the menu,
  // and the menu's effect must be undone by the button.
  f.actShowLog->trigger();
  EXPECT_FALSE(f.memoLog->isVisible());
  EXPECT_FALSE(f.btnLog->Down());
  EXPECT_EQ(f.btnLog->toolTip(), "Журнал спрятан. Нажмите, чтобы показать.");
  f.btnLog->click();
  EXPECT_TRUE(f.memoLog->isVisible());
  EXPECT_EQ(f.btnLog->toolTip(), "Журнал виден. Нажмите, чтобы спрятать.");
}

TEST_F(MainFormTest, ActivityShowsTheFirstBusySourceAndHidesWhenIdle) {
  TMainForm& f = Start();
  TActivityReport busy{2, 1, 4, "Разбор звука: 2 из 4"};
  // The first source reports no text and counts as idle, so the second is shown. It returns busy
  // through a reference, which lets the test change the report between ticks.
  f.ActivitySources = {[] { return TActivityReport{}; }, [&] { return busy; }};
  f.ActivityTick();
  EXPECT_TRUE(f.lblActivity->isVisible());
  EXPECT_EQ(f.lblActivity->text(), "Разбор звука: 2 из 4");
  EXPECT_EQ(f.lblStatus->width(), f.pnlBottom->width() - 428 - 354);  // leaves the room to it
  int first = f.pbActivity->Position();
  // One of four parts done is 250 on a scale of 1000 and the next part ends at 500; the bar creeps
  // between the two and rises again on the next tick.
  EXPECT_GE(first, 250);
  EXPECT_LT(first, 500);
  f.ActivityTick();
  EXPECT_GT(f.pbActivity->Position(), first);
  // Emptying the text alone makes the source idle, whatever its numbers say, and the status line
  // takes back the room.
  busy.text.clear();
  f.ActivityTick();
  EXPECT_FALSE(f.lblActivity->isVisible());
  EXPECT_FALSE(f.pbActivity->isVisible());
  EXPECT_EQ(f.lblStatus->width(), f.pnlBottom->width() - 428 - 12);
}

TEST_F(MainFormTest, ProjectHeldByAnotherRunningEditorIsReported) {
  std::string project = home->Path() + "общий.ruko";
  std::string error;
  TProject saved;
  ASSERT_TRUE(saved.SaveToFile(project, error)) << error;
  // Zeroed and filled up to one byte less than its size, so the name is terminated even when it is
  // cut.
  char host[256] = {};
  ::gethostname(host, sizeof(host) - 1);
  TFakeEditor other(home->Path());
  // A lock file holds the owner's process number and then the host name, a line each. The number
  // has to belong to a running process on this host for the lock to count as held.
  ASSERT_TRUE(WriteFileAtomic(ProjectLockPath(project),
                              std::to_string(other.Pid()) + "\n" + host + "\n", error));
  TMainForm& f = Start({QString::fromStdString(project)});
  EXPECT_TRUE(f.memoLog->toPlainText().contains("проект уже открыт в другом окне"));
  DeleteFileIfExists(ProjectLockPath(project));
  // A lock whose owner has ended is taken over, and released when the window goes.
  ASSERT_TRUE(
      WriteFileAtomic(ProjectLockPath(project), "999999999\n" + std::string(host) + "\n", error));
  // 999999999 lies above the process numbers Linux gives out, so that owner cannot be running and
  // opening takes the lock over.
  ASSERT_TRUE(f.OpenProjectFile(QString::fromStdString(project)));
  std::string text;
  ASSERT_TRUE(ReadFileText(ProjectLockPath(project), text, error));
  // The first line now names this process, which proves the old lock was replaced and not just
  // ignored.
  EXPECT_EQ(text.substr(0, text.find('\n')), std::to_string(::getpid()));
  Stop();
  EXPECT_FALSE(FileExists(ProjectLockPath(project)));
}

// An older version gave a variable-rate file its time base (90000/1) as its rate: the project
// opens, its rates read again from the file, and says so.
TEST_F(MainFormTest, AnOlderProjectOfAVariableRateFileOpensWithTheFilesRate) {
  std::string error;
  const std::string video = home->Path() + "vfr.mp4";
  // Frames come in pairs at 0 and 0.03, then 0.08 and 0.11, and so on: the gaps alternate between
  // 0.03 and 0.05 seconds. The average is 0.04, which is the 25 frames a second expected below.
  // Passing timestamps through keeps ffmpeg from evening them out.
  ASSERT_TRUE(RunFixtureFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=160x90:r=25:d=2", "-vf",
                                "settb=1/90000,setpts='(floor(N/2)*0.08+mod(N\\,2)*0.03)/TB'",
                                "-fps_mode", "passthrough", "-c:v", "libx264", video},
                               error))
      << error;
  TMediaInfo info;
  ASSERT_TRUE(ProbeMedia(video, info, error)) << error;
  // The probed rate is overwritten to imitate the older project; the remaining fields stay as
  // probed.
  info.fps_num = 90000;
  info.fps_den = 1;
  TProject old;
  old.InitNew();
  old.AddMedia(video, info);
  // The wrong rate goes into both the pool entry and the master, which makes the two records
  // counted in the log line.
  old.master = info;
  old.master.duration = 0;
  const std::string project = home->Path() + "старый.ruko";
  ASSERT_TRUE(WriteFileAtomic(project, old.ToJson(), error)) << error;
  TMainForm& f = Start();
  ASSERT_TRUE(f.OpenProjectFile(QString::fromStdString(project)));
  EXPECT_EQ(f.Project()->master.fps_num, 25);
  EXPECT_EQ(f.Project()->master.fps_den, 1);
  // The corrected rates are in memory while the file still holds the old ones, so the project has
  // to count as changed.
  EXPECT_TRUE(f.Project()->Modified);
  EXPECT_TRUE(f.memoLog->toPlainText().contains(
      "Частота кадров заново прочитана из файлов (записей: 2); сохраните проект"));
}
