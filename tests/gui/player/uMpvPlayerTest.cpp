// The embedded player with the real libmpv in a real X window (run under xvfb-run).
#include <gtest/gtest.h>

#include <QWidget>
#include <cmath>

#include "app/uVideoPanel.h"
#include "base/uAppTypes.h"
#include "gui/GuiTestApp.h"
#include "preview/uMpvPlayer.h"
#include "support/RunTool.h"
#include "support/TempDir.h"
#include "tools/uFfmpegCmd.h"

namespace {

// The common switches go in front of the caller's arguments: -nostdin keeps ffmpeg from waiting
// for input and -y lets it overwrite a file. Only exit code 0 counts as success; the error text is
// filled in either way.
bool RunFfmpeg(const TArgs& args, std::string& error) {
  TArgs all = {"-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
  all.insert(all.end(), args.begin(), args.end());
  TToolRun run = RunTool(LocateTool("ffmpeg"), all);
  error = run.ErrorText + run.Err;
  return run.ExitCode == 0;
}

// 2 s of 160x90 test picture with a tone, keyframe every 5 frames.
bool MakeClip(const std::string& path, std::string& error) {
  // At 25 frames per second, -g 5 puts keyframes at most 0.2 s apart, which keeps seeks inside the
  // clip short.
  return RunFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25:duration=2", "-f", "lavfi",
                    "-i", "sine=frequency=440:duration=2", "-c:v", "libx264", "-g", "5", "-pix_fmt",
                    "yuv420p", "-c:a", "aac", "-shortest", path},
                   error);
}

// Writes plain 16-bit PCM. A frequency of 330 is formatted by %g as "330", without trailing zeros.
bool MakeTone(const std::string& path, double frequency, std::string& error) {
  return RunFfmpeg({"-f", "lavfi", "-i", InvariantFormat("sine=frequency=%g:duration=2", frequency),
                    "-c:a", "pcm_s16le", path},
                   error);
}

// Each test gets a fresh chain: the widget gives the window, the host wraps it and polls, and the
// player draws into it. The callbacks only record what arrives, so a test acts on the player,
// pumps Qt events until the record changes, and then checks it.
class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GuiTestApp();
    std::string message;
    if (!LoadMpvLibrary(message))
      GTEST_SKIP() << "libmpv is not installed, the player is not tested: " << message;
    if (LocateTool("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed";
    panel = std::make_unique<QWidget>();
    panel->resize(320, 180);
    panel->show();
    host = std::make_unique<TVideoPanelHost>(panel.get());
    player = std::make_unique<TMpvPlayer>(host.get());
    // Player events are read only when the host polls, so the callbacks below run while a test
    // pumps events. A test that blocked instead of pumping would wait for ever.
    host->OnPoll = [this] { player->PollEvents(); };
    // Lines are stored as "level prefix: text". The closing test compares against exactly this
    // form. The callback is set before StartPlayer so that messages of the start are kept too.
    player->OnLog = [this](TPreviewPlayer*, const std::string& prefix, const std::string& level,
                           const std::string& text) {
      log.push_back(level + " " + prefix + ": " + text);
    };
    player->OnTimePos = [this](TPreviewPlayer*, double t) { positions.push_back(t); };
    player->OnDuration = [this](TPreviewPlayer*, double d) { duration = d; };
    player->OnFileLoaded = [this](TPreviewPlayer*) { ++loads; };
    ASSERT_TRUE(player->StartPlayer(message)) << message;
  }

  // Goes in the reverse order of creation, because the player holds a pointer to the host and the
  // host one to the panel. The player also has to go here rather than with the members: it logs
  // while closing, and log, declared after it, would already be destroyed. After a skipped SetUp
  // the pointers are null and the resets do nothing.
  void TearDown() override {
    player.reset();
    host.reset();
    panel.reset();
  }

  // The name holds a comma, a semicolon, a space and Cyrillic letters on purpose: the first two
  // are separators in an EDL, so every test that loads this clip also checks that the path is
  // passed by length.
  std::string Clip() {
    std::string path = dir.File("a,b;c клип.mp4");
    std::string error;
    EXPECT_TRUE(MakeClip(path, error)) << error;
    return path;
  }

  TempDir dir{"ruko-player"};
  std::unique_ptr<QWidget> panel;
  std::unique_ptr<TVideoPanelHost> host;
  std::unique_ptr<TMpvPlayer> player;
  std::vector<std::string> log;
  std::vector<double> positions;
  // Stays at -1 until mpv reports a duration, so tests can wait for a value above zero.
  double duration = -1;
  int loads = 0;
};

}  // namespace

// The number between the percent signs counts UTF-8 bytes, not letters. This path has 19
// characters, but the four Cyrillic ones take two bytes each, which makes 23. The last number of a
// piece is its length, not its end: 1.25 and 2 cover the source from 1.25 s to 3.25 s.
TEST(PlayerText, EdlPrefixesEveryPathWithItsByteLength) {
  std::string path = "/tmp/a,b;c/клип.mp4";
  std::string url = TMpvPlayer::BuildEdl({{path, 0, 0.5}, {"/x.mkv", 1.25, 2}}, true);
  EXPECT_EQ(url, "edl://!no_chapters;%" + std::to_string(path.size()) + "%" + path +
                     ",start=0.000000,length=0.500000;%6%/x.mkv,start=1.250000,length=2.000000");
  EXPECT_EQ(path.size(), 23u);
  EXPECT_EQ(TMpvPlayer::BuildEdl({}, false), "edl://");
}

// The aid labels use mpv's track ids, while the t labels count from 0, so ids 3, 4 and 5 become
// t0, t1 and t2. Tracks beyond the end of the volume list get volume 1. A single track needs no
// mixing and yields an empty graph.
TEST(PlayerText, TwoTrackGraphMixesWithoutNormalising) {
  EXPECT_EQ(TMpvPlayer::BuildAudioGraph({"1", "2"}, {1.0, 0.5}),
            "[aid1]volume=1.000000[t0];[aid2]volume=0.500000[t1];[t0][t1]"
            "amix=inputs=2:normalize=0[ao]");
  EXPECT_EQ(TMpvPlayer::BuildAudioGraph({"3", "4", "5"}, {2.0}),
            "[aid3]volume=2.000000[t0];[aid4]volume=1[t1];[aid5]volume=1[t2];[t0][t1][t2]"
            "amix=inputs=3:normalize=0[ao]");
  EXPECT_EQ(TMpvPlayer::BuildAudioGraph({"1"}, {0.5}), "");
}

TEST(PlayerText, LibraryNamesAndUnloadedPlayer) {
  EXPECT_EQ(MpvLibraryNames(),
            (std::vector<std::string>{"libmpv.so.2", "libmpv.so.1", "libmpv.so"}));
  // Without a panel and without a start, the commands must return an error code instead of
  // reaching into mpv.
  TMpvPlayer idle(nullptr);
  EXPECT_EQ(idle.SeekTo(1), -3);
  EXPECT_EQ(idle.StopPlayback(), -3);
  EXPECT_EQ(idle.LoadEdit("edl://", ""), -3);
  EXPECT_EQ(idle.HwdecCurrent(), "");
  std::string message;
  // This test does not load the library itself, so the refusal for the absent panel is checked
  // only when the library is already loaded in this process.
  if (MpvLibraryLoaded()) {
    EXPECT_FALSE(idle.StartPlayer(message));
    EXPECT_EQ(message, "Панель предпросмотра ещё не создана.");
  }
}

TEST_F(PlayerTest, StartsWithTheOptionTable) {
  EXPECT_TRUE(player->Started());
  EXPECT_TRUE(host->TimerActive());
  EXPECT_EQ(player->PropertyString("options/vo"), "gpu");
  EXPECT_EQ(player->PropertyString("options/gpu-sw"), "yes");
  EXPECT_EQ(player->PropertyString("options/keep-open"), "always");
  EXPECT_EQ(player->PropertyString("options/hr-seek"), "yes");
  // The id mpv holds must be the panel's own native window id, in decimal; with another one the
  // picture would not be embedded in the panel.
  EXPECT_EQ(player->PropertyString("options/wid"), std::to_string(panel->winId()));
  EXPECT_EQ(player->Hwdec(), "auto-safe");
  EXPECT_FALSE(player->OnWine());
}

TEST_F(PlayerTest, PlaysAnEdlOfTwoPiecesPausedAndSeeks) {
  std::string clip = Clip();
  // The pieces last 0.6 s and 0.8 s, so the edit lasts 1.4 s. The seek to 1.0 s below lands 0.4 s
  // into the second piece, which is 1.4 s in the source clip.
  std::string url = TMpvPlayer::BuildEdl({{clip, 0.0, 0.6}, {clip, 1.0, 0.8}}, true);
  EXPECT_EQ(player->LoadEdit(url, "start=0.200000, pause=yes"), 0);
  ASSERT_TRUE(PumpUntil([&] { return loads > 0 && duration > 0; }));
  EXPECT_NEAR(duration, 1.4, 0.05);
  // Waits for a first reported position, so the seek is made on a file that already plays back its
  // time.
  ASSERT_TRUE(PumpUntil([&] { return player->PositionReceived(); }));
  EXPECT_TRUE(player->Paused());
  EXPECT_EQ(player->SeekTo(1.0), 0);
  // A seek finishes later than the call returns, hence the wait. The tolerance of 0.05 s is just
  // over one frame of 0.04 s.
  ASSERT_TRUE(PumpUntil([&] { return std::fabs(player->Position() - 1.0) < 0.05; }))
      << player->Position();
  EXPECT_FALSE(positions.empty());
  EXPECT_TRUE(player->Paused());
  EXPECT_EQ(player->PropertyString("path"), url);
}

TEST_F(PlayerTest, AttachesTheSoundFilesAndSendsTheSameGraphOnlyOnce) {
  std::string clip = Clip();
  std::string first = dir.File("a1.wav"), second = dir.File("a2.wav"), error;
  ASSERT_TRUE(MakeTone(first, 330, error)) << error;
  ASSERT_TRUE(MakeTone(second, 550, error)) << error;
  player->SetAudioFiles({first, second});
  player->LoadEdit(TMpvPlayer::BuildEdl({{clip, 0.0, 1.5}}, true), "pause=yes");
  ASSERT_TRUE(PumpUntil([&] { return loads > 0; }));
  ASSERT_EQ(player->AudioTrackIds().size(), 2u) << player->AudioStatus();
  EXPECT_EQ(player->AudioStatus(), "Звук: дорожек монтажа 2.");
  // No volumes were set, so the expected graph is built with an empty list and each track is at
  // volume 1.
  EXPECT_EQ(player->AudioGraph(), TMpvPlayer::BuildAudioGraph(player->AudioTrackIds(), {}));
  EXPECT_EQ(player->AudioGraphSends(), 1);
  EXPECT_EQ(player->PropertyString("lavfi-complex"), player->AudioGraph());
  // Changed volumes make a new graph and a second send; repeating the same values must leave the
  // count at 2.
  player->SetAudioVolumes({1.0, 0.5});
  EXPECT_EQ(player->AudioGraphSends(), 2);
  EXPECT_NE(player->AudioGraph().find("volume=0.500000[t1]"), std::string::npos);
  player->SetAudioVolumes({1.0, 0.5});
  EXPECT_EQ(player->AudioGraphSends(), 2);
}

TEST_F(PlayerTest, OneSoundFileIsScaledByVolumeWithoutAGraph) {
  std::string clip = Clip();
  std::string tone = dir.File("a1.wav"), error;
  ASSERT_TRUE(MakeTone(tone, 330, error)) << error;
  player->SetAudioFiles({tone});
  // The volume is set before the load and must still apply to it. With one track it goes to mpv's
  // own volume property, in percent, so 0.5 reads back as 50.
  player->SetAudioVolumes({0.5});
  // No sound device here: the null output keeps the track selected.
  player->LoadEdit(TMpvPlayer::BuildEdl({{clip, 0.0, 1.5}}, false), "pause=yes, ao=null");
  ASSERT_TRUE(PumpUntil([&] { return loads > 0; }));
  ASSERT_EQ(player->AudioTrackIds().size(), 1u);
  EXPECT_EQ(player->AudioGraph(), "");
  EXPECT_EQ(player->PropertyString("aid"), player->AudioTrackIds()[0]);
  EXPECT_EQ(player->PropertyString("volume"), "50.000000");
}

TEST_F(PlayerTest, TheSameVideoFilterIsSentOnlyOnce) {
  std::string clip = Clip();
  player->LoadEdit(TMpvPlayer::BuildEdl({{clip, 0.0, 1.0}}, true), "pause=yes");
  ASSERT_TRUE(PumpUntil([&] { return loads > 0; }));
  player->SetVideoFilter("scale=80:45");
  player->SetVideoFilter("scale=80:45");
  EXPECT_EQ(player->VideoFilterSends(), 1);
  EXPECT_NE(player->PropertyString("vf").find("lavfi"), std::string::npos);
  // Clearing the filter is a change and counts as the second send; clearing it again is not.
  player->SetVideoFilter("");
  player->SetVideoFilter("");
  EXPECT_EQ(player->VideoFilterSends(), 2);
  EXPECT_EQ(player->PropertyString("vf"), "");
}

TEST_F(PlayerTest, ClosingLogsItsSteps) {
  // Destroying the player does the closing. The host stays alive until TearDown, so its timer can
  // still be checked afterwards.
  player.reset();
  // Stops the test on a short log, since size() - 2 is unsigned and would wrap round to a huge
  // index.
  ASSERT_GE(log.size(), 2u);
  // Always the waiting close: a detached mpv may still draw into a window that is gone.
  EXPECT_EQ(log[log.size() - 2], "info ruko: плеер: закрываю mpv с ожиданием");
  EXPECT_EQ(log.back(), "info ruko: плеер: закрыт");
  EXPECT_FALSE(host->TimerActive());
}
