#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "tools/uThread.h"

namespace {

// Installs a queue dispatcher on the test's thread for one test.
class GuiQueue {
 public:
  GuiQueue() { InstallGuiDispatcher(&queue); }
  ~GuiQueue() { InstallGuiDispatcher(nullptr); }
  TQueueDispatcher queue;
};

// A worker that hands count calls over to the GUI thread, then ends.
class TSyncWorker : public TWorkerThread {
 public:
  explicit TSyncWorker(int count) : count_(count) {}
  ~TSyncWorker() override { StopAndWait(); }
  int gui_calls = 0;       // written only on the GUI thread (inside hand-overs)
  bool all_on_gui = true;  // written only on the GUI thread
  std::atomic<bool> executed{false};

 protected:
  void Execute() override {
    executed = true;
    for (int i = 0; i < count_; ++i) {
      Synchronize([this] {
        ++gui_calls;
        all_on_gui = all_on_gui && IsGuiThread();
      });
    }
  }

 private:
  int count_;
};

// A worker that runs until asked to terminate. `ended`, when given, outlives the worker and is
// set as the last thing Execute does.
class TLoopWorker : public TWorkerThread {
 public:
  explicit TLoopWorker(std::shared_ptr<std::atomic<bool>> ended = nullptr)
      : ended_(std::move(ended)) {}
  ~TLoopWorker() override { StopAndWait(); }
  std::atomic<int> rounds{0};

 protected:
  void Execute() override {
    while (!Terminated()) {
      ++rounds;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (ended_) *ended_ = true;
  }

 private:
  std::shared_ptr<std::atomic<bool>> ended_;
};

TEST(WorkerThread, IsCreatedSuspendedAndRunsAfterStart) {
  GuiQueue gui;
  TSyncWorker worker(0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(worker.executed);
  EXPECT_FALSE(worker.Finished());
  worker.WaitFor();  // not started: returns at once
  worker.Start();
  worker.WaitFor();
  EXPECT_TRUE(worker.executed);
  EXPECT_TRUE(worker.Finished());
}

TEST(WorkerThread, WaitForOnTheGuiThreadServesHandOvers) {
  GuiQueue gui;
  TSyncWorker worker(200);
  worker.Start();
  worker.WaitFor();  // would deadlock if it did not run the worker's hand-overs
  EXPECT_EQ(worker.gui_calls, 200);
  EXPECT_TRUE(worker.all_on_gui);
}

TEST(WorkerThread, WaitForServesOtherWorkersToo) {
  GuiQueue gui;
  TSyncWorker other(50);
  TSyncWorker worker(50);
  other.Start();
  worker.Start();
  worker.WaitFor();
  other.WaitFor();
  EXPECT_EQ(worker.gui_calls, 50);
  EXPECT_EQ(other.gui_calls, 50);
}

TEST(WorkerThread, TerminateEndsACooperativeLoop) {
  GuiQueue gui;
  TLoopWorker worker;
  worker.Start();
  while (worker.rounds < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(worker.Terminated());
  worker.Terminate();
  EXPECT_TRUE(worker.Terminated());
  worker.WaitFor();
  EXPECT_TRUE(worker.Finished());
}

TEST(WorkerThread, DestroyingARunningWorkerStopsAndWaits) {
  GuiQueue gui;
  auto ended = std::make_shared<std::atomic<bool>>(false);
  bool notified = false;
  auto worker = std::make_unique<TLoopWorker>(ended);
  worker->OnTerminate = [&](TWorkerThread*) { notified = true; };
  worker->Start();
  while (worker->rounds < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  worker.reset();
  // The destructor returned only once Execute had ended...
  EXPECT_TRUE(*ended);
  // ...and the termination notice the ending queued never reaches the destroyed worker's owner.
  gui.queue.RunPending();
  EXPECT_FALSE(notified);
}

TEST(WorkerThread, OnTerminateRunsOnceOnTheGuiThread) {
  GuiQueue gui;
  TSyncWorker worker(3);
  int calls = 0;
  bool on_gui = false;
  TWorkerThread* seen = nullptr;
  worker.OnTerminate = [&](TWorkerThread* thread) {
    ++calls;
    on_gui = IsGuiThread();
    seen = thread;
  };
  worker.Start();
  worker.WaitFor();
  gui.queue.RunPending();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(on_gui);
  EXPECT_EQ(seen, &worker);
}

TEST(WorkerThread, OnTerminateArrivesThroughTheQueueWithoutWaitFor) {
  GuiQueue gui;
  TSyncWorker worker(0);
  std::atomic<bool> called{false};
  worker.OnTerminate = [&](TWorkerThread*) { called = true; };
  worker.Start();
  for (int i = 0; i < 500 && !called; ++i) gui.queue.WaitAndRun(10);
  EXPECT_TRUE(called);
}

TEST(WorkerThread, OnTerminateIsNotDeliveredToADestroyedWorker) {
  GuiQueue gui;
  bool called = false;
  auto worker = std::make_unique<TSyncWorker>(0);
  worker->OnTerminate = [&](TWorkerThread*) { called = true; };
  worker->Start();
  while (!worker->Finished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  worker.reset();          // the notice is still queued
  gui.queue.RunPending();  // must not touch the freed object
  EXPECT_FALSE(called);
}

TEST(WorkerThread, OnTerminateMayDeleteTheWorker) {
  GuiQueue gui;
  TSyncWorker* worker = new TSyncWorker(2);
  bool deleted = false;
  worker->OnTerminate = [&](TWorkerThread* thread) {
    delete thread;
    deleted = true;
  };
  worker->Start();
  for (int i = 0; i < 500 && !deleted; ++i) gui.queue.WaitAndRun(10);
  EXPECT_TRUE(deleted);
}

TEST(WorkerThread, OnTerminateMayDeleteTheWorkerWhileTheGuiWaitsForIt) {
  GuiQueue gui;
  TSyncWorker* worker = new TSyncWorker(20);
  bool deleted = false;
  worker->OnTerminate = [&](TWorkerThread* thread) {
    delete thread;
    deleted = true;
  };
  worker->Start();
  worker->WaitFor();  // the notice runs inside and frees the worker; WaitFor must not touch it
  EXPECT_TRUE(deleted);
}

TEST(WorkerThread, SynchronizeWithoutDispatcherRunsAtOnce) {
  TSyncWorker worker(5);
  worker.Start();
  worker.WaitFor();
  EXPECT_EQ(worker.gui_calls, 5);
  EXPECT_FALSE(worker.all_on_gui);  // there is no GUI thread
}

// A dispatcher that keeps what is posted until the test drops it unrun.
class TDroppingDispatcher : public TGuiDispatcher {
 public:
  void Post(std::function<void()> fn) override {
    std::lock_guard<std::mutex> lock(lock_);
    posted_.push_back(std::move(fn));
  }
  void RunPending() override {}
  size_t Count() {
    std::lock_guard<std::mutex> lock(lock_);
    return posted_.size();
  }
  void DropAll() {
    std::deque<std::function<void()>> gone;
    {
      std::lock_guard<std::mutex> lock(lock_);
      gone.swap(posted_);
    }
  }

 private:
  std::mutex lock_;
  std::deque<std::function<void()>> posted_;
};

TEST(WorkerThread, HandOverDroppedUnrunReleasesTheWorker) {
  TDroppingDispatcher dispatcher;
  InstallGuiDispatcher(&dispatcher);
  TSyncWorker worker(1);
  worker.Start();
  while (dispatcher.Count() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  InstallGuiDispatcher(nullptr);
  dispatcher.DropAll();
  worker.WaitFor();
  EXPECT_EQ(worker.gui_calls, 0);
}

class TThrowingWorker : public TWorkerThread {
 public:
  ~TThrowingWorker() override { StopAndWait(); }
  std::atomic<bool> caught{false};

 protected:
  void Execute() override {
    try {
      Synchronize([] { throw std::runtime_error("from the GUI side"); });
    } catch (const std::runtime_error&) {
      caught = true;
    }
    throw std::logic_error("escapes Execute");  // must not end the process
  }
};

TEST(WorkerThread, ExceptionInAHandOverReachesTheWorker) {
  GuiQueue gui;
  TThrowingWorker worker;
  worker.Start();
  worker.WaitFor();
  EXPECT_TRUE(worker.caught);
  EXPECT_TRUE(worker.Finished());
}

TEST(GuiDispatcher, IsGuiThreadOnlyOnTheInstallingThread) {
  EXPECT_FALSE(IsGuiThread());
  GuiQueue gui;
  EXPECT_TRUE(IsGuiThread());
  EXPECT_EQ(CurrentGuiDispatcher(), &gui.queue);
  bool other = true;
  std::thread([&] { other = IsGuiThread(); }).join();
  EXPECT_FALSE(other);
}

TEST(GuiDispatcher, QueueRunsPostedCallsInOrderAndNotWhatTheyPost) {
  TQueueDispatcher queue;
  std::vector<int> order;
  queue.Post([&] { order.push_back(1); });
  queue.Post([&] {
    order.push_back(2);
    queue.Post([&] { order.push_back(3); });
  });
  queue.RunPending();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_TRUE(queue.WaitAndRun(0));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(queue.WaitAndRun(5));
}

}  // namespace
