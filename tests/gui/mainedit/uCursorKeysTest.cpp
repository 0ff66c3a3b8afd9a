// The cursor is the editor's, whatever the player says: with a scripted player that reports
// each seek's position a little off the target (half a frame late, as a piece that starts
// early does, or a hair early, as a clock in milliseconds does), the keys still step one frame
// at a time, S cuts at the frame on screen, a rebuild leaves the cursor on its frame, and
// only playback moves the cursor, to the frame shown.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <deque>
#include <string>
#include <vector>

#include "app/uMainForm.h"
#include "app/uPreviewState.h"
#include "gui/CursorKeysKit.h"
#include "gui/EditorKit.h"
#include "gui/GuiTestApp.h"
#include "model/uFrameGrid.h"
#include "model/uProject.h"
#include "preview/uMpvPlayer.h"
#include "preview/uPreviewPlayer.h"
#include "support/MediaFixtures.h"
#include "timeline/uTimelineCtrl.h"
#include "tools/uFfmpegCmd.h"

namespace {

// Stands in for libmpv: remembers what it is told, and answers through PollEvents (the
// panel's timer) as the real player does, with every seek reported lead seconds off.
class TScriptedPlayer : public TPreviewPlayer {
 public:
  explicit TScriptedPlayer(TPlayerPanel* panel) : panel_(panel) {}

  // In seconds, while the tests think in frames: half a frame at 25 fps is 0.02. Report does not
  // add it, so playback positions arrive exactly as given.
  double lead = 0;
  std::vector<double> seeks;  // every seek and load position, in order

  // A position report of playback.
  void Report(double position) { pending_.push_back({TKind::Position, position}); }
  bool Idle() const { return pending_.empty(); }

  bool StartPlayer(std::string&) override {
    started_ = true;
    // The queue is emptied from this timer; without it no event would be delivered and Settle
    // would time out.
    panel_->SetEventTimer(true);
    return true;
  }
  bool Started() const override { return started_; }
  void Shutdown() override {
    if (started_) panel_->SetEventTimer(false);
    started_ = false;
  }
  int LoadEdit(const std::string&, const std::string& options) override {
    // Takes the number after "start=", six characters long; std::stod stops at the first character
    // that is no part of it. "start=1.6,pause=no" gives 1.6, and options without a start give 0.
    const size_t start = options.find("start=");
    const double at = start == std::string::npos ? 0 : std::stod(options.substr(start + 6));
    seeks.push_back(at);
    if (options.find("pause=no") != std::string::npos) SetPaused(false);
    // Delivered in queue order: the unpause if one was asked for, then the load, then the
    // position, so OnFileLoaded runs before the new file's first report.
    pending_.push_back({TKind::Loaded, 0});
    pending_.push_back({TKind::Position, at + lead});
    return 0;
  }
  int SetPaused(bool paused) override {
    // paused_ changes only when PollEvents delivers this, so a test has to settle before it reads
    // Paused().
    pending_.push_back({TKind::Pause, paused ? 1.0 : 0.0});
    return 0;
  }
  int TogglePause() override { return SetPaused(!paused_); }
  int SeekTo(double seconds) override {
    // The exact target is recorded; lead goes only into the report. That lets Hooks compare what
    // the editor asked for, whatever the player answered.
    seeks.push_back(seconds);
    pending_.push_back({TKind::Position, seconds + lead});
    return 0;
  }
  int StopPlayback() override { return 0; }
  void SetSpeed(double speed) override { speed_ = speed; }
  double Speed() const override { return speed_; }
  void SetBackward(bool backward) override { backward_ = backward; }
  bool Backward() const override { return backward_; }
  void SetVideoFilter(const std::string& graph) override { filter_ = graph; }
  void SetAudioFiles(const std::vector<std::string>&) override {}
  void SetAudioVolumes(const std::vector<double>&) override {}
  void SetHwdec(const std::string& mode) override { hwdec_ = mode; }
  void SetSeekRunIn(double seconds) override { run_in_ = seconds; }
  double SeekRunIn() const override { return run_in_; }
  std::string HwdecCurrent() const override { return "scripted"; }
  // There is no picture to save, so these tests judge the frame shown by the last seek target.
  int Screenshot(const std::string&) override { return -1; }
  void PollEvents() override {
    while (!pending_.empty()) {
      // Copied and removed before the callbacks run, because a callback may seek and so append to
      // the queue. Events added that way are delivered by the same loop.
      const TEvent event = pending_.front();
      pending_.pop_front();
      if (event.kind == TKind::Loaded && OnFileLoaded) OnFileLoaded(this);
      if (event.kind == TKind::Position) {
        // Stored before OnTimePos is called, so a handler that asks for Position() or
        // PositionReceived() gets the new state.
        position_ = event.value;
        received_ = true;
        if (OnTimePos) OnTimePos(this, position_);
      }
      if (event.kind == TKind::Pause) {
        paused_ = event.value != 0;
        if (OnPauseChange) OnPauseChange(this, paused_);
      }
    }
  }
  double Position() const override { return position_; }
  bool PositionReceived() const override { return received_; }
  bool Paused() const override { return paused_; }
  const std::string& VideoFilter() const override { return filter_; }
  const std::string& Hwdec() const override { return hwdec_; }
  const std::string& AudioGraph() const override { return empty_; }
  const std::string& AudioStatus() const override { return empty_; }

 private:
  enum class TKind { Loaded, Position, Pause };
  // value is seconds for Position and 1 or 0 for Pause; Loaded does not use it.
  struct TEvent {
    TKind kind;
    double value;
  };
  TPlayerPanel* panel_;
  std::deque<TEvent> pending_;
  bool started_ = false;
  bool paused_ = true;
  bool backward_ = false;
  bool received_ = false;
  double position_ = 0;
  double speed_ = 1;
  double run_in_ = 0;
  std::string filter_, hwdec_, empty_;
};

// At 25 and at 29.97 frames per second.
class CursorKeys : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    GuiTestApp();
    if (LocateTool("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed";
    // Must be registered before the kit is created and started, since the maker is what supplies
    // the scripted player. The editor owns the object; player only points at it and is dangling
    // once TearDown resets kit.
    SetPlayerMakerForTests([this](TPlayerPanel* panel) {
      auto made = std::make_unique<TScriptedPlayer>(panel);
      player = made.get();
      return made;
    });
    kit = std::make_unique<TEditorKit>();
    kit->Start();
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(player->Started()) << kit->LogText();
    TVideoSpec spec = H264Spec();
    spec.width = 160;
    spec.height = 90;
    spec.duration = 6;
    // A keyframe every ten frames puts source frame 30, where the second piece starts, on a
    // keyframe.
    spec.gop = 10;
    spec.rate = GetParam();
    const std::string path = kit->dir.File("a.mp4");
    std::string error;
    ASSERT_TRUE(MakeVideo(path, spec, error)) << error;
    TMediaItem* a = kit->Add(path);
    ASSERT_NEAR(Grid().Fps(), std::string(GetParam()) == "25" ? 25 : 30000 / 1001.0, 1e-9)
        << "the source sets the project's rate";
    PlaceTwoPieces(*kit, a);
    kit->Edited();
    Settle();
  }
  void TearDown() override {
    kit.reset();
    // The maker captures this fixture, so it must not remain set for later tests. This also runs
    // when SetUp skipped, where resetting the empty kit does nothing.
    SetPlayerMakerForTests({});
  }

  TMainForm& Form() { return kit->Form(); }
  const TPreviewState& State() { return Form().PreviewState(); }
  TFrameGrid Grid() { return CursorGridOf(*Form().Project()); }

  void Settle() {
    // Waits for the preview's work and for the scripted queue as well: a report left in the queue
    // would be delivered in the middle of the test's next step.
    ASSERT_TRUE(PumpUntil([this] {
      return Form().PreviewLoaded() && !State().generating && !State().facts_worker &&
             !State().builder && !Form().tmrPreview->isActive() && State().plan.Complete &&
             player->Idle() && !State().seeking;
    })) << kit->LogText();
  }

  TCursorHooks Hooks() {
    TCursorHooks hooks;
    hooks.settle = [this] { Settle(); };
    // The player was sent to the start of the cursor's frame.
    hooks.shown = [this](int64_t frame, const char* what) {
      // A failed ASSERT leaves only this lambda, but it does keep back() from being called on an
      // empty vector.
      ASSERT_FALSE(player->seeks.empty());
      EXPECT_NEAR(player->seeks.back(), Grid().TimeOf(frame), 1e-6) << what;
    };
    return hooks;
  }

  std::unique_ptr<TEditorKit> kit;
  TScriptedPlayer* player = nullptr;
};

// How far off each report is, in frames.
struct TLeadCase {
  const char* name;
  double frames;
};
// At 25 fps these are +0.02 s, 0 and -0.0004 s. The last one is the trap for plain rounding down,
// which would land on the previous frame.
const TLeadCase kLeads[] = {
    {"half a frame late", 0.5}, {"on the frame", 0}, {"a hair early", -0.01}};

}  // namespace

// Timeline frame 5 is also source frame 5. The second piece starts at timeline frame 50, so frame
// 60 is ten frames into it and holds source frame 40.
TEST_P(CursorKeys, StepOneFrameOnEitherPieceWhateverThePlayerReports) {
  for (const TLeadCase& lead : kLeads) {
    SCOPED_TRACE(lead.name);
    player->lead = lead.frames / Grid().Fps();
    for (int64_t start : {5, 60}) {  // inside the piece from 0, inside the one from frame 30
      SCOPED_TRACE(start);
      CheckCursorKeys(*kit, start, Hooks());
    }
  }
}

TEST_P(CursorKeys, TheCutStartsTheRightHalfWithTheFrameOnScreen) {
  struct {
    double lead_frames;
    // Frames 13 and 17 lie in the first piece, 63 and 67 in the second, where they hold source
    // frames 43 and 47. None of the four is a keyframe.
    int64_t frame;
  } cases[] = {{0.5, 13}, {0.5, 63}, {-0.01, 17}, {-0.01, 67}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    player->lead = c.lead_frames / Grid().Fps();
    CheckCutAtFrame(*kit, c.frame, Hooks());
  }
}

TEST_P(CursorKeys, OnlyPlaybackMovesTheCursorToTheFrameShown) {
  const TFrameGrid grid = Grid();
  const double frame = 1 / grid.Fps();
  player->lead = frame / 2;
  TTimelineControl& timeline = *Form().timeline;
  timeline.SetCursorFrame(40);
  Settle();
  // Counted after settling, so the seek to frame 40 is already included and a later one would show
  // up as a difference.
  const size_t seeks = player->seeks.size();
  Form().TogglePlay();
  Settle();
  ASSERT_FALSE(player->Paused());
  const struct {
    double position;
    int64_t frame;
  } reports[] = {{grid.TimeOf(43) + frame / 2, 43},
                 {grid.TimeOf(44) - frame / 100, 44},
                 {grid.TimeOf(45), 45},
                 {grid.TimeOf(45) + frame / 4, 45}};
  for (const auto& r : reports) {
    player->Report(r.position);
    Settle();
    EXPECT_EQ(timeline.CursorFrame(), r.frame) << r.position;
    // Compared exactly: the cursor takes the frame's own grid time, not the raw position reported.
    EXPECT_EQ(timeline.CursorTime, grid.TimeOf(r.frame));
  }
  EXPECT_EQ(player->seeks.size(), seeks) << "the cursor that follows playback seeks nothing";
  Form().TogglePlay();
  Settle();
  ASSERT_TRUE(player->Paused());
  player->Report(grid.TimeOf(47) + frame / 2);  // a late report once paused moves nothing
  Settle();
  EXPECT_EQ(timeline.CursorFrame(), 45);
  // The step starts from the editor's frame 45. Counting from the late report, which lies in frame
  // 47, would end on 48.
  QTest::keyClick(&timeline, Qt::Key_Right);
  Settle();
  EXPECT_EQ(timeline.CursorFrame(), 46);
}

INSTANTIATE_TEST_SUITE_P(Rates, CursorKeys, ::testing::Values("25", "30000/1001"),
                         [](const auto& info) {
                           // Test names allow no slash, so "30000/1001" cannot serve as one. The
                           // names go by index and depend on the order in Values.
                           return std::string(info.index == 0 ? "Pal" : "Ntsc");
                         });
