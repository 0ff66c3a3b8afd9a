#include "app/uQtDispatcher.h"

#include <QMetaObject>

void TQtGuiDispatcher::Post(std::function<void()> fn) {
  {
    TMutexLock guard(lock_);
    queue_.push_back(std::move(fn));
  }
  // The wake-up may find the queue already drained by WaitFor; then it does nothing.
  QMetaObject::invokeMethod(
      &wake_target_, [this] { RunPending(); }, Qt::QueuedConnection);
}

void TQtGuiDispatcher::RunPending() {
  for (;;) {
    std::function<void()> fn;
    {
      TMutexLock guard(lock_);
      if (queue_.empty()) return;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    fn();
  }
}

TQtGuiDispatcher::~TQtGuiDispatcher() {
  if (CurrentGuiDispatcher() == this) InstallGuiDispatcher(nullptr);
}
