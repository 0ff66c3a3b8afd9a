// What the editor asks of its preview player and hears back from it. The program's player is
// the libmpv one (uMpvPlayer); tests give the editor a scripted one in its place. Everything
// runs on the GUI thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

class TPreviewPlayer {
 public:
  virtual ~TPreviewPlayer() = default;

  [[nodiscard]] virtual bool StartPlayer(std::string& message) = 0;
  virtual bool Started() const = 0;
  virtual void Shutdown() = 0;

  // options: "name=value" pairs separated by commas. Commands return the player's error
  // code (0 on success).
  virtual int LoadEdit(const std::string& url, const std::string& options) = 0;
  virtual int SetPaused(bool paused) = 0;
  virtual int TogglePause() = 0;
  // An exact seek: the frame shown is the first one at or after seconds.
  virtual int SeekTo(double seconds) = 0;
  virtual int StopPlayback() = 0;
  virtual void SetSpeed(double speed) = 0;
  virtual double Speed() const = 0;
  virtual void SetBackward(bool backward) = 0;
  virtual bool Backward() const = 0;
  virtual void SetVideoFilter(const std::string& graph) = 0;
  virtual void SetAudioFiles(const std::vector<std::string>& files) = 0;
  virtual void SetAudioVolumes(const std::vector<double>& factors) = 0;
  virtual void SetHwdec(const std::string& mode) = 0;
  // How far before an exact seek's target the player starts reading (0: from the keyframe).
  virtual void SetSeekRunIn(double seconds) = 0;
  virtual double SeekRunIn() const = 0;
  virtual std::string HwdecCurrent() const = 0;
  // Writes the picture now shown to path (PNG by the extension).
  virtual int Screenshot(const std::string& path) = 0;
  // Takes every pending event; the panel's timer calls it every 25 ms.
  virtual void PollEvents() = 0;

  // The last reported position (the shown frame's time) and pause state.
  virtual double Position() const = 0;
  virtual bool PositionReceived() const = 0;
  virtual bool Paused() const = 0;
  virtual const std::string& VideoFilter() const = 0;
  virtual const std::string& Hwdec() const = 0;
  virtual const std::string& AudioGraph() const = 0;
  virtual const std::string& AudioStatus() const = 0;

  std::function<void(TPreviewPlayer*, double)> OnTimePos;
  std::function<void(TPreviewPlayer*, double)> OnDuration;
  std::function<void(TPreviewPlayer*, bool)> OnPauseChange;
  // After a file has loaded and the sound files were attached.
  std::function<void(TPreviewPlayer*)> OnFileLoaded;
  std::function<void(TPreviewPlayer*, const std::string& prefix, const std::string& level,
                     const std::string& text)>
      OnLog;
};
