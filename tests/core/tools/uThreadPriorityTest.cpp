// A worker that lowers its priority runs at nice 10 while the thread that started it keeps
// its own.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "tools/uThread.h"

namespace {

int NiceOfThisThread() {
  errno = 0;
  return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
}

class TLowWorker : public TWorkerThread {
 public:
  ~TLowWorker() override { StopAndWait(); }
  std::atomic<int> nice{-100};

 protected:
  void Execute() override {
    LowerThisThreadPriority();
    nice = NiceOfThisThread();
  }
};

}  // namespace

TEST(ThreadPriority, OnlyTheWorkerIsLowered) {
  int before = NiceOfThisThread();
  TLowWorker worker;
  worker.Start();
  worker.WaitFor();
  EXPECT_GE(worker.nice.load(), 10);
  EXPECT_EQ(NiceOfThisThread(), before);
}
