// The lock file an editor keeps beside the project it has open, so a second editor opening
// the same project can say so. It holds the process id and host name of its owner; a lock
// whose owner no longer runs on this host (or whose process id now belongs to a program
// that is not the editor) is stale and taken over, so a crash never leaves a project locked. Owned
// by the main window; one per open project.
#pragma once

#include <string>

enum class TLockOutcome {
  Taken,           // the lock is ours
  TakenOverStale,  // a lock of a process that no longer runs was replaced by ours
  HeldElsewhere,   // another running editor (or one on another host) has the project open
  Failed           // no lock could be written (e.g. a read-only folder); nothing is held
};

// Folder of the project + "." + its file name + ".lock".
std::string ProjectLockPath(const std::string& project);

class TProjectLock {
 public:
  TProjectLock() = default;
  ~TProjectLock() { Release(); }
  TProjectLock(const TProjectLock&) = delete;
  TProjectLock& operator=(const TProjectLock&) = delete;

  // Releases what was held, then tries to lock project. holder gets "pid@host" of the other
  // owner when it is held elsewhere.
  TLockOutcome Acquire(const std::string& project, std::string* holder = nullptr);
  // Removes the lock file when it is still ours.
  void Release();
  bool Held() const { return held_; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;  // the lock file held; empty when none
  bool held_ = false;
};
