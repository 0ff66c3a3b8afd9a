// The whole main window on a real X display: the preview starts embedded in pnlVideo and
// shows a frame. Saves a screenshot (to $RUKO_SCREENSHOT_DIR when set) for a human look.
#include <gtest/gtest.h>

#include <QImage>
#include <QListWidget>
#include <QScreen>
#include <cstdlib>

#include "app/uMainForm.h"
#include "app/uMessageBox.h"
#include "app/uPreviewState.h"
#include "base/uAppTypes.h"
#include "gui/GuiTestApp.h"
#include "model/uProject.h"
#include "model/uSettings.h"
#include "platform/uPaths.h"
#include "preview/uMpvPlayer.h"
#include "support/RunTool.h"
#include "support/TempDir.h"
#include "tools/uFfmpegCmd.h"
#include "ui/uLogView.h"
#include "ui/uPanel.h"
#include "ui/uTheme.h"

namespace {

// Compares whole lines, so a log line that only contains the wanted words among others does not
// count.
bool LogHas(const TMainForm& form, const QString& line) {
  for (int i = 0; i < form.memoLog->LineCount(); ++i)
    if (form.memoLog->LineAt(i) == line) return true;
  return false;
}

// Window id 0 stands for the whole screen. The video is drawn by mpv into a native window of its
// own, so grabbing the widget through Qt would not contain the frame; only the screen does.
QImage GrabScreen() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }

}  // namespace

TEST(MainWindowPreview, StartsThePlayerInThePanelAndShowsTheEdit) {
  GuiTestApp();
  std::string message;
  if (!LoadMpvLibrary(message)) GTEST_SKIP() << "libmpv is not installed: " << message;
  if (LocateTool("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed";
  TempDir home("ruko-shot");
  // The config and state folders are redirected before the form is built, so the test does not
  // depend on the settings of whoever runs it.
  setenv("XDG_CONFIG_HOME", (home.Path() + "config").c_str(), 1);
  setenv("XDG_STATE_HOME", (home.Path() + "state").c_str(), 1);
  SetProgramFolderOverride(home.Path());
  SetMessageBoxHandler([](QWidget*, const QString&, const QString&, TMsgKind, const QStringList&,
                          int) { return -1; });
  std::string clip = home.File("clip.mp4");
  TToolRun made =
      RunTool(LocateTool("ffmpeg"), {"-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-f",
                                     "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=2",
                                     "-c:v", "libx264", "-pix_fmt", "yuv420p", clip});
  ASSERT_EQ(made.ExitCode, 0) << made.Err;
  {
    // The form lives in an inner block, so it is destroyed before the message box handler and the
    // program folder are put back below.
    TMainForm form;
    form.SetCommandLine({});
    form.show();
    ASSERT_TRUE(PumpUntil([&] { return form.PreviewCheckDone(); }));
    // The first rebuild of the empty project stops the player; load after it.
    ASSERT_TRUE(PumpUntil(
        [&] { return form.PreviewState().rebuilds >= 1 && !form.PreviewState().builder; }));
    PumpFor(50);
    ASSERT_TRUE(LogHas(form, "Предпросмотр готов.")) << form.memoLog->toPlainText().toStdString();
    bool loaded = false;
    // The callback is set before LoadEdit, so the load event cannot arrive unnoticed.
    form.Player()->OnFileLoaded = [&](TPreviewPlayer*) { loaded = true; };
    form.Player()->LoadEdit(TMpvPlayer::BuildEdl({{clip, 0.5, 1.0}}, true), "pause=yes");
    ASSERT_TRUE(PumpUntil([&] { return loaded; }));
    form.AddLog("Открыт проект: /home/user/Видео/отпуск.ruko");
    form.SetStatus("Предпросмотр: 1 кусок, 1.000000 с");
    QPoint centre = form.pnlVideo->mapToGlobal(form.pnlVideo->rect().center());
    // Polls one pixel in the middle of the panel. Black sums to 0, and even a dark grey of 20, 20,
    // 20 gives exactly 60, which is not enough, so a theme-dark or empty panel is less likely to
    // pass for a frame.
    bool drawn = PumpUntil([&] {
      QColor c = GrabScreen().pixelColor(centre);
      return c.red() + c.green() + c.blue() > 60;
    });
    PumpFor(300);
    QImage shot = GrabScreen();
    const char* folder = std::getenv("RUKO_SCREENSHOT_DIR");
    std::string path =
        (folder ? IncludeTrailingDelimiter(folder) : home.Path()) + "main-window.png";
    EXPECT_TRUE(shot.save(QString::fromStdString(path)));
    EXPECT_TRUE(drawn) << "the video panel stayed black";
    // No media was added to the project, so a point 20 pixels inside the bottom right corner of
    // the list shows bare background, which must have the theme's field colour.
    QPoint pool =
        form.lstPool->mapToGlobal(QPoint(form.lstPool->width() - 20, form.lstPool->height() - 20));
    EXPECT_EQ(shot.pixelColor(pool), clThemeField);
    form.Project()->Modified = false;
  }
  SetMessageBoxHandler({});
  SetProgramFolderOverride("");
}
