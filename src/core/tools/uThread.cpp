#include "tools/uThread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <exception>

namespace {

TMutex g_dispatch_lock;
TGuiDispatcher* g_dispatcher GUARDED_BY(g_dispatch_lock) = nullptr;
std::thread::id g_gui_thread GUARDED_BY(g_dispatch_lock);

// Posts under the lock so that a dispatcher being removed is never posted to half-way.
bool PostToGui(std::function<void()> fn) {
  TMutexLock lock(g_dispatch_lock);
  if (!g_dispatcher) return false;
  g_dispatcher->Post(std::move(fn));
  return true;
}

// The worker's side of one synchronous hand-over.
struct THandover {
  TMutex lock;
  std::condition_variable wake;
  bool done GUARDED_BY(lock) = false;
  std::exception_ptr error;  // written by the GUI thread before done, read by the worker after

  void MarkDone() {
    TMutexLock guard(lock);
    done = true;
    wake.notify_all();
  }
  void WaitDone() {
    TMutexLock guard(lock);
    while (!done) guard.Wait(wake);
  }
};

// Lives inside the posted call. If the dispatcher drops the call without running it (it was
// removed, or destroyed with calls pending), the destructor still releases the worker.
struct THandoverGuard {
  std::shared_ptr<THandover> state;
  explicit THandoverGuard(std::shared_ptr<THandover> s) : state(std::move(s)) {}
  ~THandoverGuard() { state->MarkDone(); }
  void Run(const std::function<void()>& fn) {
    try {
      fn();
    } catch (...) {
      state->error = std::current_exception();
    }
    state->MarkDone();
  }
};

}  // namespace

void InstallGuiDispatcher(TGuiDispatcher* dispatcher) {
  TMutexLock lock(g_dispatch_lock);
  g_dispatcher = dispatcher;
  g_gui_thread = dispatcher ? std::this_thread::get_id() : std::thread::id();
}

TGuiDispatcher* CurrentGuiDispatcher() {
  TMutexLock lock(g_dispatch_lock);
  return g_dispatcher;
}

bool IsGuiThread() {
  TMutexLock lock(g_dispatch_lock);
  return g_dispatcher && g_gui_thread == std::this_thread::get_id();
}

void TQueueDispatcher::Post(std::function<void()> fn) {
  {
    TMutexLock lock(lock_);
    queue_.push_back(std::move(fn));
  }
  wake_.notify_all();
}

void TQueueDispatcher::RunPending() {
  size_t count;
  {
    TMutexLock lock(lock_);
    count = queue_.size();
  }
  // Only what was pending on entry: a call that posts again cannot keep this loop going.
  for (; count > 0; --count) {
    std::function<void()> fn;
    {
      TMutexLock lock(lock_);
      if (queue_.empty()) break;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    fn();
  }
}

bool TQueueDispatcher::WaitAndRun(int timeout_ms) {
  bool any;
  {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    TMutexLock lock(lock_);
    while (queue_.empty() && std::chrono::steady_clock::now() < deadline)
      lock.WaitUntil(wake_, deadline);
    any = !queue_.empty();
  }
  RunPending();
  return any;
}

// Shared between the object, its waiters and its posted termination notice. alive is cleared
// by the destructor; the recursive lock lets OnTerminate delete the object it is called for.
struct TWorkerThread::TLife {
  std::recursive_mutex lock;
  bool alive = true;  // guarded by lock
  TWorkerThread* self;

  TMutex done_lock;
  std::condition_variable done_wake;                // signals finished and posted hand-overs
  std::atomic<bool> finished{false};                // written by the worker, under done_lock
  bool wake_pending GUARDED_BY(done_lock) = false;  // a hand-over was posted

  explicit TLife(TWorkerThread* s) : self(s) {}
  void Wake() {
    TMutexLock guard(done_lock);
    wake_pending = true;
    done_wake.notify_all();
  }
};

TWorkerThread::TWorkerThread() : life_(std::make_shared<TLife>(this)) {}

TWorkerThread::~TWorkerThread() {
  StopAndWait();
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();  // deleted from its own OnTerminate run without a dispatcher
    else
      thread_.join();
  }
}

bool TWorkerThread::Finished() const { return life_->finished; }

void TWorkerThread::StopAndWait() {
  {
    std::lock_guard<std::recursive_mutex> lock(life_->lock);
    life_->alive = false;
  }
  Terminate();
  WaitFor();
}

void TWorkerThread::Start() {
  if (started_.exchange(true)) return;
  thread_ = std::thread([this] { Run(); });
}

void TWorkerThread::Run() {
  try {
    Execute();
  } catch (...) {
    // Workers report their own failures; an escaped exception must not end the process.
  }
  std::shared_ptr<TLife> life = life_;
  bool posted = PostToGui([life] { DeliverTermination(life); });
  {
    TMutexLock lock(life->done_lock);
    life->finished = true;
    life->done_wake.notify_all();
  }
  // Without a dispatcher the notice runs here; it may delete the object, so nothing of it is
  // touched afterwards.
  if (!posted) DeliverTermination(life);
}

void TWorkerThread::DeliverTermination(const std::shared_ptr<TLife>& life) {
  std::lock_guard<std::recursive_mutex> lock(life->lock);
  if (!life->alive || !life->self->OnTerminate) return;
  std::function<void(TWorkerThread*)> handler = life->self->OnTerminate;
  try {
    handler(life->self);
  } catch (...) {
    // A failing handler must not take the dispatcher's queue down with it.
  }
}

void TWorkerThread::WaitFor() {
  if (!started_ || thread_.get_id() == std::this_thread::get_id()) return;
  // From here on only the shared state is used: a hand-over run below may delete this object.
  std::shared_ptr<TLife> life = life_;
  TGuiDispatcher* dispatcher = IsGuiThread() ? CurrentGuiDispatcher() : nullptr;
  if (!dispatcher) {
    TMutexLock lock(life->done_lock);
    while (!life->finished) lock.Wait(life->done_wake);
    return;
  }
  // On the GUI thread: serve hand-overs while waiting, so a synchronising worker never blocks.
  // This worker's posts wake us at once; other workers' posts are served within 10 ms.
  for (;;) {
    dispatcher->RunPending();
    TMutexLock lock(life->done_lock);
    if (life->finished) break;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
    while (!life->finished && !life->wake_pending && std::chrono::steady_clock::now() < deadline)
      lock.WaitUntil(life->done_wake, deadline);
    life->wake_pending = false;
  }
  dispatcher->RunPending();  // delivers the termination notice posted before finishing
}

void TWorkerThread::Synchronize(const std::function<void()>& fn) {
  if (IsGuiThread()) {
    fn();
    return;
  }
  auto state = std::make_shared<THandover>();
  auto guard = std::make_shared<THandoverGuard>(state);
  if (!PostToGui([guard, &fn] { guard->Run(fn); })) {
    fn();
    return;
  }
  guard.reset();  // only the posted call keeps it now
  life_->Wake();
  state->WaitDone();
  if (state->error) std::rethrow_exception(state->error);
}

void LowerThisThreadPriority() {
  // On Linux the nice value belongs to the thread; children inherit it.
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
}
