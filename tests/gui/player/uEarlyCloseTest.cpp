// Closing the main window at once after it appears, with the real libmpv on a real X display:
// the player must be shut down and waited for before its window goes, whatever the order of
// start and close. Each round is a fresh window, as a user who starts and closes at once.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "app/uMainForm.h"
#include "app/uMessageBox.h"
#include "base/uAppTypes.h"
#include "gui/GuiTestApp.h"
#include "platform/uPaths.h"
#include "preview/uMpvPlayer.h"
#include "support/TempDir.h"

namespace {

class EarlyClose : public ::testing::Test {
 protected:
  void SetUp() override {
    GuiTestApp();
    std::string message;
    if (!LoadMpvLibrary(message)) GTEST_SKIP() << "libmpv is not installed: " << message;
    home = std::make_unique<TempDir>("ruko-close");
    setenv("XDG_CONFIG_HOME", (home->Path() + "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (home->Path() + "state").c_str(), 1);
    SetProgramFolderOverride(home->Path());
    SetMessageBoxHandler([](QWidget*, const QString&, const QString&, TMsgKind, const QStringList&,
                            int) { return -1; });
  }
  void TearDown() override {
    SetMessageBoxHandler({});
    SetProgramFolderOverride("");
  }
  std::unique_ptr<TempDir> home;
};

// A panel whose window id was taken on the GUI thread, so a start may run on another thread.
class TFixedPanel : public TPlayerPanel {
 public:
  explicit TFixedPanel(uint64_t id) : id_(id) {}
  TPanelHandle NativeWindowId(uint64_t& id) override {
    id = id_;
    return TPanelHandle::Ok;
  }
  void SetEventTimer(bool) override {}

 private:
  uint64_t id_;
};

}  // namespace

TEST_F(EarlyClose, TwentyWindowsClosedRightAfterTheyAppear) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    auto form = std::make_unique<TMainForm>();
    form->SetCommandLine({});
    form->show();
    // 0 .. 57 ms of events: the player's threads are starting or have just started.
    PumpFor((round * 3) % 60);
    form->close();
    form.reset();
  }
}

TEST_F(EarlyClose, ClosedBeforeTheFirstShowAndHiddenWhileStarting) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    auto form = std::make_unique<TMainForm>();
    form.reset();  // never shown: no player was started
    form = std::make_unique<TMainForm>();
    form->SetCommandLine({});
    form->show();
    form->hide();
    form.reset();  // destroyed while hidden, without a close
  }
}

TEST_F(EarlyClose, AStartOnAnotherThreadNeverOverlapsTheShutdown) {
  QWidget window;
  window.resize(320, 180);
  window.setAttribute(Qt::WA_NativeWindow);
  window.show();
  PumpFor(50);
  TFixedPanel panel(static_cast<uint64_t>(window.winId()));
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    TMpvPlayer player(&panel);
    std::atomic<bool> started{false};
    std::string message;
    std::thread starter([&] { started = player.StartPlayer(message); });
    std::this_thread::sleep_for(std::chrono::milliseconds(round * 7));
    player.Shutdown();  // waits for a start in progress, or refuses a later one
    starter.join();
    EXPECT_FALSE(player.Started());
    if (!started) {
      EXPECT_EQ(message, "Плеер уже закрыт.");
    }
  }
  std::string message;
  TMpvPlayer closed(&panel);
  closed.Shutdown();
  EXPECT_FALSE(closed.StartPlayer(message));
}

// J and L reach mpv as a playback speed and direction.
TEST_F(EarlyClose, SpeedAndDirectionReachMpv) {
  QWidget window;
  window.resize(320, 180);
  window.setAttribute(Qt::WA_NativeWindow);
  window.show();
  PumpFor(50);
  TFixedPanel panel(static_cast<uint64_t>(window.winId()));
  TMpvPlayer player(&panel);
  std::string message;
  ASSERT_TRUE(player.StartPlayer(message)) << message;
  player.SetSpeed(2);
  EXPECT_EQ(player.PropertyString("speed").rfind("2.0", 0), 0u) << player.PropertyString("speed");
  player.SetSpeed(10);  // never faster than four times
  EXPECT_DOUBLE_EQ(player.Speed(), 4);
  player.SetBackward(true);
  EXPECT_EQ(player.PropertyString("play-dir"), "backward");
  player.SetBackward(false);
  EXPECT_EQ(player.PropertyString("play-dir"), "forward");
  player.Shutdown();
}
