// The editor's GUI dispatcher: worker hand-overs are queued here and run on the Qt event
// loop's thread, either from the loop (a posted wake-up) or from WaitFor through RunPending.
// Created (on the GUI thread) and installed by main for the whole run.
#pragma once

#include <QObject>
#include <deque>
#include <functional>

#include "platform/uThreadSafety.h"
#include "tools/uThread.h"

class TQtGuiDispatcher : public TGuiDispatcher {
 public:
  void Post(std::function<void()> fn) override;
  void RunPending() override;
  ~TQtGuiDispatcher() override;

 private:
  // Receives the wake-ups; wake-ups still queued when the dispatcher goes are dropped with it.
  QObject wake_target_;  // lives on the GUI thread
  TMutex lock_;
  std::deque<std::function<void()>> queue_ GUARDED_BY(lock_);  // filled by any thread
};
