// The lock beside an open project: taken and released, reported when another running
// process holds it or another host does, and taken over from a process that has ended.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "model/uProjectLock.h"
#include "platform/uPaths.h"
#include "support/FakeEditor.h"
#include "support/TempDir.h"

namespace {

std::string HostName() {
  char name[256] = {};
  ::gethostname(name, sizeof(name) - 1);
  return name;
}

void WriteLock(const std::string& project, long pid, const std::string& host) {
  std::string error;
  ASSERT_TRUE(
      WriteFileAtomic(ProjectLockPath(project), std::to_string(pid) + "\n" + host + "\n", error));
}

// The id of a process that has ended (and been reaped).
long DeadPid() {
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

}  // namespace

TEST(ProjectLock, TakenBesideTheProjectAndRemovedOnRelease) {
  TempDir dir("ruko-lock");
  std::string project = dir.File("монтаж.ruko");
  EXPECT_EQ(ProjectLockPath(project), dir.File(".монтаж.ruko.lock"));
  {
    TProjectLock lock;
    EXPECT_EQ(lock.Acquire(project), TLockOutcome::Taken);
    EXPECT_TRUE(FileExists(ProjectLockPath(project)));
    // Opening the same project again in this editor keeps the lock.
    EXPECT_EQ(lock.Acquire(project), TLockOutcome::Taken);
  }
  EXPECT_FALSE(FileExists(ProjectLockPath(project)));
}

TEST(ProjectLock, OthersAreReportedAndStaleLocksTakenOver) {
  TempDir dir("ruko-lock");
  std::string project = dir.File("a.ruko");
  TFakeEditor other(dir.Path());
  struct TCase {
    long pid;
    std::string host;
    TLockOutcome expected;
  } cases[] = {{static_cast<long>(other.Pid()), HostName(), TLockOutcome::HeldElsewhere},
               {static_cast<long>(::getppid()), "другой-хост", TLockOutcome::HeldElsewhere},
               {DeadPid(), HostName(), TLockOutcome::TakenOverStale},
               // The id now belongs to a program that is not the editor.
               {static_cast<long>(::getppid()), HostName(), TLockOutcome::TakenOverStale}};
  for (const TCase& c : cases) {
    WriteLock(project, c.pid, c.host);
    TProjectLock lock;
    std::string holder;
    EXPECT_EQ(lock.Acquire(project, &holder), c.expected) << c.pid << "@" << c.host;
    if (c.expected == TLockOutcome::HeldElsewhere) {
      EXPECT_EQ(holder, std::to_string(c.pid) + "@" + c.host);
      EXPECT_FALSE(lock.Held());
      lock.Release();  // never removes another owner's lock
      EXPECT_TRUE(FileExists(ProjectLockPath(project)));
    } else {
      EXPECT_TRUE(lock.Held());
    }
    lock.Release();
    DeleteFileIfExists(ProjectLockPath(project));
  }
  // A lock a crash left half written counts as stale.
  std::string error;
  ASSERT_TRUE(WriteFileAtomic(ProjectLockPath(project), "12", error));
  TProjectLock lock;
  EXPECT_EQ(lock.Acquire(project), TLockOutcome::TakenOverStale);
}
