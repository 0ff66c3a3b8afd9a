// Children started ahead of the work they will be fed, so that the job that needs them does
// not wait for the program to load: ffmpeg links some 200 libraries before it reads a byte,
// about 0.1 s of a processor, each time. The editor turns the pool on; a command-line run
// leaves it off, since children started after its last job would only be killed.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/uFileIdentity.h"
#include "tools/uProcRunner.h"

class TWarmProcesses {
 public:
  static constexpr size_t kMaxWaiting = 8;  // children waiting in all

  static TWarmProcesses& Shared();
  TWarmProcesses() = default;
  ~TWarmProcesses();
  TWarmProcesses(const TWarmProcesses&) = delete;
  TWarmProcesses& operator=(const TWarmProcesses&) = delete;

  // Off: the waiting children are ended and Keep asks for none.
  void SetEnabled(bool enabled);
  bool Enabled();
  // What a child is: its program, arguments and slots (StartProcess).
  struct TShape {
    std::string Executable;
    TArgs Args;
    size_t Inputs = 0;
    size_t Outputs = 0;
    bool operator==(const TShape&) const = default;
  };
  // A started child of exactly that shape: one that waits when the pool has it (and its
  // program file is the one it was started from), else one started now on this thread.
  // waited says which of the two it was.
  std::unique_ptr<TStartedProcess> Take(const TShape& shape, std::string& error,
                                        bool* waited = nullptr);
  // Asks that count children of these arguments wait; the pool's own thread starts them (a
  // child dies with the thread that started it, and a worker's thread ends with its job). When
  // more than kMaxWaiting are asked for, the kinds asked for longest ago give way.
  void Keep(const TShape& shape, size_t count);
  // The same for what wanted() names, worked out on the pool's thread (it may have to ask a
  // program something first); it replaces a request not worked out yet. Nothing while off.
  using TWanted = std::vector<std::pair<TShape, size_t>>;
  void KeepWhat(std::function<TWanted()> wanted);
  // Blocks until every child asked for is started (or could not be).
  void WaitStarted();
  // How many children of that shape wait now; of every shape.
  size_t Waiting(const TShape& shape);
  size_t WaitingInAll();

 private:
  struct TKind {
    TShape Shape;
    size_t Wanted = 0;
    uint64_t Asked = 0;   // when it was last asked for
    bool Failed = false;  // the last start failed: not tried again until asked again
    TFileStamp Stamp;
    std::vector<std::unique_ptr<TStartedProcess>> Ready;
  };
  TKind* Find(const TShape& shape);
  TKind* Short();  // a kind with fewer ready than wanted
  void KeepLocked(const TShape& shape, size_t count);
  void TrimToLimit();
  void Serve();

  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable started_;
  std::vector<TKind> kinds_;
  std::vector<std::function<TWanted()>> asked_for_;
  uint64_t asked_ = 0;
  bool enabled_ = false;
  bool stopping_ = false;
  bool starting_ = false;
  std::thread thread_;
};
