// The pool of children started ahead of their work: it starts what it is asked for on its own
// thread, hands out a waiting child (which then does its job), stays within its limit, starts
// nothing while off, and never hands out a child of a program file replaced since it started.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "support/TempDir.h"
#include "tools/uWarmProcesses.h"

namespace {

const std::string kChild = RUKO_TEST_CHILD;

TWarmProcesses::TShape Copier(const std::string& program = kChild) {
  return {program, {"slots", "1"}, 1, 1};
}

TEST(WarmProcesses, StartsWhatIsAskedForAndHandsItOut) {
  TWarmProcesses pool;
  pool.SetEnabled(true);
  pool.Keep(Copier(), 2);
  pool.WaitStarted();
  EXPECT_EQ(pool.Waiting(Copier()), 2u);
  std::string error;
  std::unique_ptr<TStartedProcess> child = pool.Take(Copier(), error);
  ASSERT_TRUE(child) << error;
  EXPECT_EQ(pool.Waiting(Copier()), 1u);
  // Started on the pool's thread, the child still does its job on this one.
  std::vector<std::string> outputs;
  EXPECT_EQ(FeedProcess(*child, {"bytes"}, outputs).ExitCode, 0);
  EXPECT_EQ(outputs, std::vector<std::string>{"bytes"});
}

TEST(WarmProcesses, AnotherShapeIsStartedOnDemand) {
  TWarmProcesses pool;
  pool.SetEnabled(true);
  pool.Keep(Copier(), 1);
  pool.WaitStarted();
  std::string error;
  const TWarmProcesses::TShape two = {kChild, {"slots", "2"}, 2, 2};
  std::unique_ptr<TStartedProcess> child = pool.Take(two, error);
  ASSERT_TRUE(child) << error;
  EXPECT_EQ(pool.Waiting(Copier()), 1u);
  std::vector<std::string> outputs;
  EXPECT_EQ(FeedProcess(*child, {"a", "b"}, outputs).ExitCode, 0);
  EXPECT_EQ(outputs, (std::vector<std::string>{"a", "b"}));
}

TEST(WarmProcesses, OffItStartsNothingAndEndsWhatWaits) {
  TWarmProcesses pool;
  pool.Keep(Copier(), 2);
  pool.WaitStarted();
  EXPECT_EQ(pool.Waiting(Copier()), 0u);
  pool.SetEnabled(true);
  pool.Keep(Copier(), 2);
  pool.WaitStarted();
  EXPECT_EQ(pool.Waiting(Copier()), 2u);
  pool.SetEnabled(false);
  EXPECT_EQ(pool.Waiting(Copier()), 0u);
}

TEST(WarmProcesses, TheKindAskedForLongestAgoGivesWay) {
  TWarmProcesses pool;
  pool.SetEnabled(true);
  const TWarmProcesses::TShape other = {kChild, {"slots", "2"}, 2, 2};
  pool.Keep(Copier(), TWarmProcesses::kMaxWaiting);
  pool.Keep(other, 3);
  pool.WaitStarted();
  EXPECT_EQ(pool.Waiting(other), 3u);
  EXPECT_EQ(pool.Waiting(Copier()), TWarmProcesses::kMaxWaiting - 3);
}

TEST(WarmProcesses, AReplacedProgramFileIsStartedAfresh) {
  TempDir dir("ruko-warm");
  const std::string program = dir.File("child");
  std::filesystem::copy_file(kChild, program);
  TWarmProcesses pool;
  pool.SetEnabled(true);
  pool.Keep(Copier(program), 2);
  pool.WaitStarted();
  ASSERT_EQ(pool.Waiting(Copier(program)), 2u);
  // An update writes the program anew: the waiting children run the old one.
  std::filesystem::remove(program);
  std::filesystem::copy_file(kChild, program);
  std::string error;
  std::unique_ptr<TStartedProcess> child = pool.Take(Copier(program), error);
  ASSERT_TRUE(child) << error;
  EXPECT_EQ(pool.Waiting(Copier(program)), 0u);
  std::vector<std::string> outputs;
  EXPECT_EQ(FeedProcess(*child, {"new"}, outputs).ExitCode, 0);
  EXPECT_EQ(outputs, std::vector<std::string>{"new"});
}

TEST(WarmProcesses, WhatToKeepIsWorkedOutOnThePoolsThread) {
  TWarmProcesses pool;
  pool.SetEnabled(true);
  std::thread::id asked_on;
  pool.KeepWhat([&] {
    asked_on = std::this_thread::get_id();
    return TWarmProcesses::TWanted{{Copier(), 2}};
  });
  pool.WaitStarted();
  EXPECT_NE(asked_on, std::this_thread::get_id());
  EXPECT_EQ(pool.Waiting(Copier()), 2u);
  TWarmProcesses off;
  bool asked = false;
  off.KeepWhat([&] {
    asked = true;
    return TWarmProcesses::TWanted{};
  });
  off.WaitStarted();
  EXPECT_FALSE(asked);
}

}  // namespace
