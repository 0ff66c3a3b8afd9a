/*
 * Checks that calls handed over by other threads run on the GUI thread, whether they are reached
 * through the event loop, through RunPending or during a wait for a worker.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/uQtDispatcher.h"
#include "gui/GuiTestApp.h"
#include "tools/uThread.h"

namespace {

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GuiTestApp();
    InstallGuiDispatcher(&dispatcher);
  }
  // Clears the installed pointer while the dispatcher still exists, since members are destroyed
  // after TearDown.
  void TearDown() override { InstallGuiDispatcher(nullptr); }
  TQtGuiDispatcher dispatcher;
};

// Hands a few calls to the GUI thread and records where they ran.
class THandingWorker : public TWorkerThread {
 public:
  std::thread::id ran_on;
  int calls = 0;  // written on the GUI thread only, inside Synchronize

 protected:
  void Execute() override {
    for (int i = 0; i < 5; ++i)
      Synchronize([this] {
        ++calls;
        ran_on = std::this_thread::get_id();
      });
  }
};

}  // namespace

TEST_F(DispatcherTest, PostedCallsRunOnTheEventLoopsThread) {
  std::atomic<bool> ran{false};
  std::thread::id where;
  std::thread poster([&] {
    dispatcher.Post([&] {
      where = std::this_thread::get_id();
      ran = true;
    });
  });
  // Joining before pumping requires Post to return without waiting for its call; otherwise both
  // threads would block here.
  poster.join();
  EXPECT_TRUE(PumpUntil([&] { return ran.load(); }));
  EXPECT_EQ(where, std::this_thread::get_id());
}

TEST_F(DispatcherTest, RunPendingDrainsWithoutTheEventLoop) {
  int runs = 0;
  dispatcher.Post([&] { ++runs; });
  dispatcher.Post([&] { ++runs; });
  dispatcher.RunPending();
  EXPECT_EQ(runs, 2);
  // The loop gets a turn after the drain to show that neither call runs twice.
  QCoreApplication::processEvents();
  EXPECT_EQ(runs, 2);
}

TEST_F(DispatcherTest, WaitingOnTheGuiThreadForASynchronisingWorkerNeverDeadlocks) {
  THandingWorker worker;
  worker.Start();
  // This thread sits in WaitFor, so the five synchronised calls must be run from within that wait.
  worker.WaitFor();
  EXPECT_EQ(worker.calls, 5);
  EXPECT_EQ(worker.ran_on, std::this_thread::get_id());
}
