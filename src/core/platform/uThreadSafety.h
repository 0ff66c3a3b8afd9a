// A mutex and its scoped lock that clang's thread-safety analysis understands, and the macros
// that mark what a lock guards. Under clang (-Wthread-safety) a field marked GUARDED_BY(m) read
// or written without holding m is a compile warning; other compilers see plain std::mutex code
// and macros that expand to nothing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define RUKO_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define RUKO_THREAD_ATTRIBUTE(x)
#endif

#define CAPABILITY(x) RUKO_THREAD_ATTRIBUTE(capability(x))
#define SCOPED_CAPABILITY RUKO_THREAD_ATTRIBUTE(scoped_lockable)
#define GUARDED_BY(x) RUKO_THREAD_ATTRIBUTE(guarded_by(x))
#define PT_GUARDED_BY(x) RUKO_THREAD_ATTRIBUTE(pt_guarded_by(x))
#define REQUIRES(...) RUKO_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) RUKO_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) RUKO_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define EXCLUDES(...) RUKO_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS RUKO_THREAD_ATTRIBUTE(no_thread_safety_analysis)

// std::mutex as a capability the analysis can follow.
class CAPABILITY("mutex") TMutex {
 public:
  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }
  std::mutex& Native() { return mutex_; }

 private:
  std::mutex mutex_;
};

// Holds a TMutex for its scope. Wait waits on a condition variable with the lock released
// meanwhile. (A function that must drop the lock for slow work is marked REQUIRES(m) and calls
// m.unlock() / m.lock() itself, waiting, if it must, on a std::condition_variable_any of m.)
class SCOPED_CAPABILITY TMutexLock {
 public:
  explicit TMutexLock(TMutex& mutex) ACQUIRE(mutex) : lock_(mutex.Native()) {}
  ~TMutexLock() RELEASE() {}
  TMutexLock(const TMutexLock&) = delete;
  TMutexLock& operator=(const TMutexLock&) = delete;

  // Call in a loop that re-tests its condition: wake-ups may be spurious.
  void Wait(std::condition_variable& cv) { cv.wait(lock_); }
  template <class Clock, class Duration>
  void WaitUntil(std::condition_variable& cv,
                 const std::chrono::time_point<Clock, Duration>& deadline) {
    cv.wait_until(lock_, deadline);
  }

 private:
  std::unique_lock<std::mutex> lock_;
};
