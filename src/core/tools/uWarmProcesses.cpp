/*
 * Hands out child processes that are already running and starts one on the caller's thread when
 * none waits. Keep and KeepWhat only record what should wait and wake one thread, created on first
 * use; Serve, on that thread, works out the requests and starts the children, and Take moves a
 * child out of its kind. The kinds, requests and flags are guarded by lock_, which Serve releases
 * around its slow calls, so a kind has to be looked up again after them. Requests are dropped
 * until SetEnabled(true).
 */
#include "tools/uWarmProcesses.h"

#include <algorithm>
#include <exception>

TWarmProcesses& TWarmProcesses::Shared() {
  static TWarmProcesses pool;
  return pool;
}

// The join happens without lock_, because Serve needs it to leave its wait and see stopping_. The
// kinds moved into ending are destroyed last, after the thread has finished.
TWarmProcesses::~TWarmProcesses() {
  std::vector<TKind> ending;
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
    ending.swap(kinds_);
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// Switching off empties the pool but keeps the thread asleep for a later switch-on. The children
// are destroyed after lock_ is released, and started_ is notified because WaitStarted also returns
// once the pool is off.
void TWarmProcesses::SetEnabled(bool enabled) {
  std::vector<TKind> ending;
  {
    std::lock_guard<std::mutex> hold(lock_);
    enabled_ = enabled;
    if (!enabled) {
      ending.swap(kinds_);
      asked_for_.clear();
    }
  }
  started_.notify_all();
}

bool TWarmProcesses::Enabled() {
  std::lock_guard<std::mutex> hold(lock_);
  return enabled_;
}

// The caller holds lock_. The pointer goes into kinds_, so adding or erasing a kind makes it
// invalid.
TWarmProcesses::TKind* TWarmProcesses::Find(const TShape& shape) {
  for (TKind& kind : kinds_)
    if (kind.Shape == shape) return &kind;
  return nullptr;
}

// Kinds whose last start failed are skipped, otherwise Serve would retry a broken program in an
// endless loop.
TWarmProcesses::TKind* TWarmProcesses::Short() {
  for (TKind& kind : kinds_)
    if (!kind.Failed && kind.Ready.size() < kind.Wanted) return &kind;
  return nullptr;
}

std::unique_ptr<TStartedProcess> TWarmProcesses::Take(const TShape& shape, std::string& error,
                                                      bool* waited) {
  std::unique_ptr<TStartedProcess> taken;
  // Declared outside the locked block, so discarded children are destroyed after lock_ is
  // released.
  std::vector<std::unique_ptr<TStartedProcess>> stale;
  {
    std::lock_guard<std::mutex> hold(lock_);
    TKind* kind = Find(shape);
    TFileStamp now;
    if (kind && !kind->Ready.empty() &&
        (!FileStampOf(shape.Executable, now) || !(now == kind->Stamp))) {
      // The program was replaced since they started: they would run the old one.
      stale.swap(kind->Ready);
      kind->Stamp = now;
    }
    // Children that ended while they waited are passed over until one still waits or the list is
    // empty.
    while (kind && !kind->Ready.empty() && !taken) {
      std::unique_ptr<TStartedProcess> child = std::move(kind->Ready.back());
      kind->Ready.pop_back();
      if (child->Waiting())
        taken = std::move(child);
      else
        stale.push_back(std::move(child));
    }
  }
  if (waited) *waited = taken != nullptr;
  if (taken) return taken;
  return StartProcess(shape.Executable, shape.Args, shape.Inputs, shape.Outputs, error);
}

void TWarmProcesses::Keep(const TShape& shape, size_t count) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!enabled_ || stopping_) return;
    KeepLocked(shape, count);
    if (!thread_.joinable()) thread_ = std::thread([this] { Serve(); });
  }
  wake_.notify_all();
}

void TWarmProcesses::KeepWhat(std::function<TWanted()> wanted) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!enabled_ || stopping_) return;
    // One not worked out yet is stale: the newer one says what the edit needs now.
    asked_for_.clear();
    asked_for_.push_back(std::move(wanted));
    if (!thread_.joinable()) thread_ = std::thread([this] { Serve(); });
  }
  wake_.notify_all();
}

// The caller holds lock_. Asking again for a known shape replaces its count, renews its age and
// allows another start after a failure.
void TWarmProcesses::KeepLocked(const TShape& shape, size_t count) {
  TKind* kind = Find(shape);
  if (!kind) {
    kind = &kinds_.emplace_back();
    kind->Shape = shape;
    FileStampOf(shape.Executable, kind->Stamp);
  }
  kind->Wanted = std::min(count, kMaxWaiting);
  kind->Asked = ++asked_;
  kind->Failed = false;
  TrimToLimit();
}

void TWarmProcesses::TrimToLimit() {
  size_t wanted = 0;
  for (const TKind& kind : kinds_) wanted += kind.Wanted;
  // With 5 wanted by the older kind and 6 by the newer, the total is 11, so the older one loses 3
  // and keeps 2.
  while (wanted > kMaxWaiting) {
    auto oldest =
        std::min_element(kinds_.begin(), kinds_.end(),
                         [](const TKind& a, const TKind& b) { return a.Asked < b.Asked; });
    const size_t drop = std::min(oldest->Wanted, wanted - kMaxWaiting);
    oldest->Wanted -= drop;
    wanted -= drop;
    while (oldest->Ready.size() > oldest->Wanted) oldest->Ready.pop_back();
    if (oldest->Wanted == 0) kinds_.erase(oldest);
  }
}

void TWarmProcesses::Serve() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    wake_.wait(hold,
               [this] { return stopping_ || (enabled_ && (!asked_for_.empty() || Short())); });
    if (stopping_) return;
    if (!asked_for_.empty()) {
      const std::function<TWanted()> wanted = std::move(asked_for_.front());
      asked_for_.erase(asked_for_.begin());
      // Set before unlocking, so that WaitStarted does not take a request already removed from the
      // list for finished work.
      starting_ = true;
      hold.unlock();
      TWanted kinds;
      try {
        kinds = wanted();
      } catch (const std::exception&) {
        // Nothing started ahead: the job starts its children itself.
      }
      hold.lock();
      starting_ = false;
      if (enabled_ && !stopping_)
        for (const auto& [shape, count] : kinds) KeepLocked(shape, count);
      started_.notify_all();
      continue;
    }
    // A copy, since kinds_ can change while the lock is released.
    const TShape shape = Short()->Shape;
    starting_ = true;
    hold.unlock();
    std::string error;
    std::unique_ptr<TStartedProcess> child =
        StartProcess(shape.Executable, shape.Args, shape.Inputs, shape.Outputs, error);
    hold.lock();
    starting_ = false;
    // The kind may have been trimmed away or the pool switched off during the start; the new child
    // is then not kept and ends with this turn of the loop.
    TKind* kind = Find(shape);
    if (kind && enabled_ && !stopping_) {
      if (child)
        kind->Ready.push_back(std::move(child));
      else
        kind->Failed = true;
    }
    started_.notify_all();
  }
}

void TWarmProcesses::WaitStarted() {
  std::unique_lock<std::mutex> hold(lock_);
  started_.wait(hold, [this] {
    return stopping_ || !enabled_ || (!starting_ && asked_for_.empty() && !Short());
  });
}

size_t TWarmProcesses::Waiting(const TShape& shape) {
  std::lock_guard<std::mutex> hold(lock_);
  TKind* kind = Find(shape);
  if (!kind) return 0;
  size_t waiting = 0;
  for (const std::unique_ptr<TStartedProcess>& child : kind->Ready)
    if (child->Waiting()) ++waiting;
  return waiting;
}

size_t TWarmProcesses::WaitingInAll() {
  std::lock_guard<std::mutex> hold(lock_);
  size_t waiting = 0;
  for (TKind& kind : kinds_)
    for (const std::unique_ptr<TStartedProcess>& child : kind.Ready)
      if (child->Waiting()) ++waiting;
  return waiting;
}
