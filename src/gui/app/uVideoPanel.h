// Connects the player to the video panel: hands over the panel's X11 window id and runs the
// 25 ms event-poll timer on the GUI thread. Owned by the main window, next to the player.
#pragma once

#include <QTimer>
#include <functional>

#include "preview/uMpvPlayer.h"

class QWidget;

class TVideoPanelHost : public TPlayerPanel {
 public:
  explicit TVideoPanelHost(QWidget* panel);
  // Called by the timer; the owner points it at the player's PollEvents.
  std::function<void()> OnPoll;

  TPanelHandle NativeWindowId(uint64_t& id) override;
  void SetEventTimer(bool enabled) override;
  bool TimerActive() const { return timer_.isActive(); }

 private:
  QWidget* panel_;  // not owned
  QTimer timer_;
};
