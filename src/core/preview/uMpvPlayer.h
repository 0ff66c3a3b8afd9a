// The embedded preview: drives libmpv (loaded at run time) to play an edit description in a
// native window the GUI hands over. GUI-free: the window id and the 25 ms poll timer come
// through TPlayerPanel. Owned by the main window; everything runs on the GUI thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "preview/uPreviewPlayer.h"

struct mpv_handle;

// Loads libmpv once per process; true when it is (already) loaded. May run on a thread of its
// own while the GUI thread does not touch the player (the editor loads it after its window
// is on screen).
[[nodiscard]] bool LoadMpvLibrary(std::string& message);
bool MpvLibraryLoaded();
// The file names tried, in order.
const std::vector<std::string>& MpvLibraryNames();
// "libmpv.so.2, API 2.0" — file name and client API version of the loaded library.
std::string MpvLibraryDescription();

// A stretch of a file in seconds.
struct TEdlEntry {
  std::string path;
  double start = 0;
  double length = 0;
};
using EdlEntry = TEdlEntry;

// NoWindow: a panel that shows nothing (a check of the preview without a display); mpv decodes
// and filters as it would for a window, and screenshots hold the picture it would show.
enum class TPanelHandle { Ok, NotCreated, ZeroHandle, Unsupported, NoWindow };

// What the player needs of the video panel; implemented by the GUI.
class TPlayerPanel {
 public:
  virtual ~TPlayerPanel() = default;
  // The panel's native (X11) window id, or NoWindow.
  virtual TPanelHandle NativeWindowId(uint64_t& id) = 0;
  // Starts or stops the 25 ms timer that calls TMpvPlayer::PollEvents on the GUI thread.
  virtual void SetEventTimer(bool enabled) = 0;
};

class TMpvPlayer : public TPreviewPlayer {
 public:
  explicit TMpvPlayer(TPlayerPanel* panel);
  ~TMpvPlayer() override;
  TMpvPlayer(const TMpvPlayer&) = delete;
  TMpvPlayer& operator=(const TMpvPlayer&) = delete;

  // May run on another thread than the owner's; Shutdown waits for a start in progress.
  [[nodiscard]] bool StartPlayer(std::string& message) override;
  bool Started() const override { return started_; }
  // Closes mpv and returns only when its threads have let go of the panel's window; the owner
  // calls it (or destroys the player) before the window goes. Later starts fail.
  void Shutdown() override;

  static std::string BuildEdl(const std::vector<TEdlEntry>& entries, bool no_chapters);
  // The lavfi-complex text for several attached tracks; empty for fewer than two ids.
  static std::string BuildAudioGraph(const std::vector<std::string>& ids,
                                     const std::vector<double>& factors);

  // options: "name=value" pairs separated by commas. Returns mpv's error code (0 on success).
  int LoadEdit(const std::string& url, const std::string& options) override;
  int SetPaused(bool paused) override;
  int TogglePause() override;
  int SeekTo(double seconds) override;
  int StopPlayback() override;
  void SetVolume(double volume);
  // Playback speed (0.25 .. 4) and direction; backwards is mpv's play-dir.
  void SetSpeed(double speed) override;
  double Speed() const override { return speed_; }
  void SetBackward(bool backward) override;
  bool Backward() const override { return backward_; }
  void SetVideoFilter(const std::string& graph) override;
  void SetAudioFiles(const std::vector<std::string>& files) override;
  void SetAudioVolumes(const std::vector<double>& factors) override;
  void SetHwdec(const std::string& mode) override;
  // How far before an exact seek's target the demuxer is sent (mpv's hr-seek-demuxer-offset),
  // so that a container whose seek lands on any packet (MPEG-TS, MPEG-PS) still lets the
  // decoder reach the keyframe before the target; 0 for containers that seek to keyframes.
  void SetSeekRunIn(double seconds) override;
  double SeekRunIn() const override { return seek_run_in_; }
  std::string HwdecCurrent() const override;
  // Writes the decoded picture now shown, at its own size, to path (PNG by the extension).
  int Screenshot(const std::string& path) override;

  // Takes every pending mpv event; the panel's timer calls it every 25 ms.
  void PollEvents() override;

  double Position() const override { return position_; }
  // How often mpv has shown its first picture after a load or a seek: a seek has arrived when
  // this grew.
  int PlaybackRestarts() const { return restarts_; }
  bool PositionReceived() const override { return position_received_; }
  double Duration() const { return duration_; }
  bool Paused() const override { return paused_; }
  const std::string& VideoFilter() const override { return video_filter_; }
  const std::string& Hwdec() const override { return hwdec_; }
  const std::string& AudioGraph() const override { return audio_graph_; }
  const std::vector<std::string>& AudioTrackIds() const { return audio_track_ids_; }
  const std::string& AudioStatus() const override { return audio_status_; }
  bool OnWine() const { return on_wine_; }
  // How often "vf" and "lavfi-complex" were actually sent (repeats are skipped).
  int VideoFilterSends() const { return vf_sends_; }
  int AudioGraphSends() const { return graph_sends_; }
  // Reads a string property; empty without a handle or when mpv has none.
  std::string PropertyString(const std::string& name) const;

 private:
  [[nodiscard]] bool QueryWindow(uint64_t& wid, bool& windowless, std::string& message);
  void SetStartOptions(uint64_t wid, bool windowless);
  int Command(const std::vector<std::string>& args);
  int SetPropertyText(const std::string& name, const std::string& value);
  void AttachAudio();
  void ApplyAudioGraph();
  void HandlePropertyChange(const void* data);
  void Log(const std::string& text);

  std::mutex life_lock_;    // held through StartPlayer and Shutdown
  bool shut_down_ = false;  // guarded by life_lock_
  mpv_handle* handle_ = nullptr;
  TPlayerPanel* panel_;  // not owned
  double position_ = 0;
  bool position_received_ = false;
  double duration_ = 0;
  bool paused_ = true;
  bool started_ = false;
  std::string video_filter_;
  std::string hwdec_;
  std::vector<std::string> audio_files_;
  std::string first_audio_file_;
  std::vector<double> audio_volumes_;
  std::vector<std::string> audio_track_ids_;
  std::string audio_graph_;
  std::string audio_status_;
  bool on_wine_ = false;
  double speed_ = 1;
  double seek_run_in_ = 0;
  bool backward_ = false;
  int vf_sends_ = 0;
  int graph_sends_ = 0;
  int restarts_ = 0;
};
