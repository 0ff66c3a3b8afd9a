// A child started ahead of its work and fed through pipes of its own: every byte of inputs
// larger than a pipe comes back, a child that ends without reading fails (and no SIGPIPE ends
// us), a cancel ends a child that reads nothing, and a child never fed is killed and reaped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include "support/TempDir.h"
#include "tools/uProcRunner.h"

namespace {

const std::string kChild = RUKO_TEST_CHILD;

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xff);
  return bytes;
}

bool NoChildLeft() {
  int status = 0;
  return ::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

TEST(FeedProcess, EverySlotGetsItsOwnInputBackWhole) {
  std::string error;
  auto child = StartProcess(kChild, {"slots", "3"}, 3, 3, error);
  ASSERT_TRUE(child) << error;
  // Several times what a pipe holds, an empty one and a short one.
  const std::vector<std::string> inputs = {RandomBytes(5 << 20, 1), "", RandomBytes(1000, 2)};
  std::vector<std::string> outputs;
  const TProcResult result = FeedProcess(*child, inputs, outputs);
  EXPECT_TRUE(result.Started);
  EXPECT_FALSE(result.Cancelled);
  EXPECT_EQ(result.ExitCode, 0);
  ASSERT_EQ(outputs.size(), 3u);
  for (size_t k = 0; k < 3; ++k) EXPECT_TRUE(outputs[k] == inputs[k]) << "slot " << k;
  EXPECT_FALSE(child->Waiting());
  child.reset();
  EXPECT_TRUE(NoChildLeft());
}

TEST(FeedProcess, AChildThatEndsWithoutReadingFails) {
  std::string error;
  auto child = StartProcess(kChild, {"quit"}, 1, 1, error);
  ASSERT_TRUE(child) << error;
  std::vector<std::string> outputs;
  // Exited with 0, but its input was never taken: writing it must not raise SIGPIPE here.
  const TProcResult result = FeedProcess(*child, {RandomBytes(4 << 20, 3)}, outputs);
  EXPECT_TRUE(result.Started);
  EXPECT_NE(result.ExitCode, 0);
  EXPECT_TRUE(outputs.at(0).empty());
}

TEST(FeedProcess, CancelEndsAChildThatReadsNothing) {
  std::string error;
  auto child = StartProcess(kChild, {"sleep"}, 1, 0, error);
  ASSERT_TRUE(child) << error;
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::string> outputs;
  const TProcResult result = FeedProcess(*child, {RandomBytes(4 << 20, 4)}, outputs, {}, [&] {
    return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(100);
  });
  EXPECT_TRUE(result.Cancelled);
  EXPECT_NE(result.ExitCode, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  child.reset();
  EXPECT_TRUE(NoChildLeft());
}

TEST(FeedProcess, StandardErrorComesAsLines) {
  std::string error;
  auto child = StartProcess(kChild, {"both", "4"}, 0, 0, error);
  ASSERT_TRUE(child) << error;
  std::vector<std::string> outputs, lines;
  const TProcResult result =
      FeedProcess(*child, {}, outputs, [&](const std::string& line) { lines.push_back(line); });
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(lines, (std::vector<std::string>{"err1", "err3"}));
}

TEST(FeedProcess, ClosesEachOfItsDescriptorsOnce) {
  std::string error;
  auto child = StartProcess(kChild, {"slots", "2"}, 2, 2, error);
  ASSERT_TRUE(child) << error;
  std::vector<std::string> outputs;
  ASSERT_EQ(FeedProcess(*child, {"a", "b"}, outputs).ExitCode, 0);
  // Files opened now take the numbers the feed freed; ending the child must not close them.
  std::vector<int> opened;
  for (int i = 0; i < 16; ++i) opened.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  child.reset();
  for (int fd : opened) {
    EXPECT_NE(::fcntl(fd, F_GETFD), -1) << "descriptor " << fd << " was closed under us";
    ::close(fd);
  }
}

TEST(StartProcess, AChildNeverFedIsKilledAndReaped) {
  TempDir dir("ruko-feed");
  const std::string pid_file = dir.File("pid");
  std::string error;
  auto child = StartProcess(kChild, {"pidfile", pid_file}, 1, 1, error);
  ASSERT_TRUE(child) << error;
  pid_t pid = 0;
  for (int i = 0; i < 500 && pid <= 0; ++i) {
    std::ifstream in(pid_file);
    if (!(in >> pid)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(child->Waiting());
  child.reset();
  EXPECT_NE(::kill(pid, 0), 0);
  EXPECT_TRUE(NoChildLeft());
}

TEST(StartProcess, AMissingProgramIsNamed) {
  std::string error;
  EXPECT_FALSE(StartProcess("/nonexistent/ffmpeg", {}, 1, 1, error));
  EXPECT_EQ(error, "Не найден исполняемый файл: /nonexistent/ffmpeg");
}

}  // namespace
