// The worker-thread layer: threads created suspended, a cooperative cancel flag, and the
// synchronous hand-over (Synchronize) that runs a call on the GUI thread and waits for it.
// "The GUI thread" is whichever thread installed the process-wide dispatcher.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/uThreadSafety.h"

// Where hand-overs go. The Qt editor posts them to its event loop; ruko-cli and the tests
// use TQueueDispatcher, drained by the thread that installed it.
class TGuiDispatcher {
 public:
  virtual ~TGuiDispatcher() = default;
  // Queues fn to run on the GUI thread; may be called from any thread.
  virtual void Post(std::function<void()> fn) = 0;
  // Runs whatever hand-overs are pending; called on the GUI thread only (by WaitFor).
  virtual void RunPending() = 0;
};

// Installs the dispatcher and records the calling thread as the GUI thread (nullptr removes).
void InstallGuiDispatcher(TGuiDispatcher* dispatcher);
TGuiDispatcher* CurrentGuiDispatcher();
bool IsGuiThread();

// A plain queue: Post appends and wakes waiters; RunPending drains.
class TQueueDispatcher : public TGuiDispatcher {
 public:
  void Post(std::function<void()> fn) override;
  void RunPending() override;
  // Waits up to timeout_ms for a hand-over, then runs everything pending; true when one ran.
  bool WaitAndRun(int timeout_ms);

 private:
  TMutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_ GUARDED_BY(lock_);
};

// Lowers the calling thread's scheduling priority (nice 10), and so that of the programs it
// starts: background analysis must not slow down the editing the user is doing.
void LowerThisThreadPriority();

// Base of every background worker. Created suspended; the owner (a GUI-thread object) calls
// Start, may call Terminate, waits with WaitFor and deletes it. A derived class whose Execute
// touches its own members must call StopAndWait() in its own destructor, because the base
// destructor runs after the derived members are gone.
class TWorkerThread {
 public:
  TWorkerThread();
  virtual ~TWorkerThread();  // asks to terminate and waits
  TWorkerThread(const TWorkerThread&) = delete;
  TWorkerThread& operator=(const TWorkerThread&) = delete;

  void Start();
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }
  bool Finished() const;
  // Waits for Execute to end; on the GUI thread it keeps running pending hand-overs.
  void WaitFor();

  // Called on the GUI thread after Execute has ended (posted through the dispatcher; never
  // called once the object has been destroyed). Set by the owner before Start.
  std::function<void(TWorkerThread*)> OnTerminate;

 protected:
  virtual void Execute() = 0;
  // For destructors: drops a termination notice not yet delivered, asks to terminate and
  // waits (serving hand-overs on the GUI thread). Safe to call more than once.
  void StopAndWait();
  // Runs fn on the GUI thread and waits until it has run; runs it at once when called
  // on the GUI thread or when no dispatcher is installed.
  void Synchronize(const std::function<void()>& fn);

 private:
  struct TLife;
  void Run();
  static void DeliverTermination(const std::shared_ptr<TLife>& life);

  std::thread thread_;                   // started and joined by the owner's thread
  std::atomic<bool> started_{false};     // written by the owner's thread
  std::atomic<bool> terminated_{false};  // written by the GUI thread, read by the worker
  // The finished flag, the waiter's wake-up and the "still alive" flag for a late
  // termination notice. Shared, so a waiter or a notice whose handler deleted the object
  // never touches freed memory.
  std::shared_ptr<TLife> life_;
};
