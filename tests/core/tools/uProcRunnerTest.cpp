/*
 * Runs real child processes through RunProcess and checks line delivery, exit codes, start
 * failures, cancelling and clean-up. Most tests start one helper program whose first argument
 * selects its behaviour, and collect its two output streams as lines. Checks that no child is left
 * cover the whole test process, so they are valid only when no other thread is running one. The
 * last tests look at what a child inherits and at what happens when its parent is killed.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"
#include "tools/uProcRunner.h"

namespace {

// The path of the helper program comes from a macro that the build must define.
const std::string kChild = RUKO_TEST_CHILD;

struct TCaptured {
  TProcResult result;
  std::vector<std::string> out;
  std::vector<std::string> err;
};

// The handlers write into the local c by reference, which works because RunProcess calls them
// before it returns. Without a cancel argument an empty query is passed on.
TCaptured Capture(const TArgs& args, const TCancelQuery& cancel = {}) {
  TCaptured c;
  c.result = RunProcess(
      kChild, args, [&](const std::string& line) { c.out.push_back(line); },
      [&](const std::string& line) { c.err.push_back(line); }, cancel);
  return c;
}

// True when this process has no child left at all, neither running nor a zombie.
bool NoChildLeft() {
  int status = 0;
  // With WNOHANG, waitpid returns 0 for a child still running and a pid for a zombie, which it
  // also reaps. Only -1 with ECHILD means there is none.
  return ::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

// The numbers 0 to 2000 are split between the streams: the 1001 even ones go to standard output
// and the 1000 odd ones to standard error. Order is checked within each stream, not between them.
TEST(RunProcess, DeliversEveryLineOfBothStreamsInOrder) {
  TCaptured c = Capture({"both", "2001"});
  ASSERT_TRUE(c.result.Started);
  EXPECT_FALSE(c.result.Cancelled);
  EXPECT_EQ(c.result.ExitCode, 0);
  EXPECT_EQ(c.result.ErrorText, "");
  ASSERT_EQ(c.out.size(), 1001u);
  ASSERT_EQ(c.err.size(), 1000u);
  for (size_t i = 0; i < c.out.size(); ++i) EXPECT_EQ(c.out[i], "out" + std::to_string(2 * i));
  for (size_t i = 0; i < c.err.size(); ++i) EXPECT_EQ(c.err[i], "err" + std::to_string(2 * i + 1));
  EXPECT_TRUE(NoChildLeft());
}

TEST(RunProcess, LastLineWithoutLineEndIsFlushed) {
  // The doubled backslashes pass the two characters \r to the child, which turns them into the
  // real control bytes.
  TCaptured c = Capture({"raw", "a\\r\\nb"});
  EXPECT_EQ(c.out, (std::vector<std::string>{"a", "b"}));
  c = Capture({"raw", "\\r\\r\\n"});
  EXPECT_TRUE(c.out.empty());
}

class FloodedStream : public ::testing::TestWithParam<const char*> {};

// One stream gets at least 4 MiB, far more than a pipe holds, while the other gets one line before
// and one after. A runner that drained the pipes one after the other could leave the child blocked
// on a full one.
TEST_P(FloodedStream, NeitherPipeStallsTheChild) {
  const std::string flooded = GetParam();
  TCaptured c = Capture({"flood", flooded, "4"});
  ASSERT_TRUE(c.result.Started);
  EXPECT_EQ(c.result.ExitCode, 0);
  const std::vector<std::string>& quiet = flooded == "out" ? c.err : c.out;
  const std::vector<std::string>& loud = flooded == "out" ? c.out : c.err;
  EXPECT_EQ(quiet, (std::vector<std::string>{"first", "last"}));
  size_t bytes = 0;
  // The 1 stands for the line end that the splitter removed.
  for (const std::string& line : loud) bytes += line.size() + 1;
  EXPECT_GE(bytes, 4u * 1024 * 1024);
  EXPECT_EQ(loud.front(), "flood line 0");
}

INSTANTIATE_TEST_SUITE_P(Streams, FloodedStream, ::testing::Values("out", "err"));

class ExitCodes : public ::testing::TestWithParam<int> {};

TEST_P(ExitCodes, AreReportedWithOutputDelivered) {
  TCaptured c = Capture({"exit", std::to_string(GetParam())});
  EXPECT_TRUE(c.result.Started);
  EXPECT_FALSE(c.result.Cancelled);
  EXPECT_EQ(c.result.ExitCode, GetParam());
  EXPECT_EQ(c.out, (std::vector<std::string>{"stdout line"}));
  EXPECT_EQ(c.err, (std::vector<std::string>{"stderr line"}));
}

// 255 is the largest code a normal exit can report, as only the low eight bits survive.
INSTANTIATE_TEST_SUITE_P(Codes, ExitCodes, ::testing::Values(0, 1, 3, 42, 255));

TEST(RunProcess, MissingExecutableIsNotStarted) {
  bool asked = false;
  // The cancel query only records that it was called; with no child to stop it must not be asked.
  TProcResult r = RunProcess("/nonexistent/folder/ffmpeg", {"-version"}, {}, {}, [&] {
    asked = true;
    return false;
  });
  EXPECT_FALSE(r.Started);
  EXPECT_FALSE(r.Cancelled);
  EXPECT_EQ(r.ExitCode, -1);
  EXPECT_EQ(r.ErrorText, "Не найден исполняемый файл: /nonexistent/folder/ffmpeg");
  EXPECT_FALSE(asked);
}

TEST(RunProcess, FileThatCannotBeExecutedFailsToStart) {
  TempDir dir("ruko-proc");
  std::string path = dir.File("not-a-program");
  std::ofstream(path) << "plain text\n";
  ::chmod(path.c_str(), 0644);
  TProcResult r = RunProcess(path, {});
  EXPECT_FALSE(r.Started);
  EXPECT_EQ(r.ExitCode, -1);
  // Only the beginning of the message is fixed; the reason after the colon has to be there, but
  // its wording is left open.
  const std::string prefix = "Не удалось запустить " + path + ": ";
  ASSERT_GT(r.ErrorText.size(), prefix.size());
  EXPECT_EQ(r.ErrorText.substr(0, prefix.size()), prefix);
  EXPECT_TRUE(NoChildLeft());
}

TEST(RunProcess, ArgumentsReachTheChildUnsplitAndUnquoted) {
  TArgs args = {"args", "/tmp/my folder/clip one.mp4", "it's", "say \"hi\"", "", "*", "$HOME",
                "a;b|c"};
  TCaptured c = Capture(args);
  std::vector<std::string> expected;
  // Starts at 1 because args[0] is the helper's mode. The brackets make an empty argument visible
  // as [] and would expose one that had been split or joined.
  for (size_t i = 1; i < args.size(); ++i) expected.push_back("[" + args[i] + "]");
  EXPECT_EQ(c.out, expected);
  EXPECT_EQ(ShellQuote(args[1]), "'/tmp/my folder/clip one.mp4'");
}

TEST(RunProcess, CancelTrueFromTheStartStopsTheChildInTheFirstPass) {
  int asked = 0;
  TCaptured c = Capture({"sleep"}, [&] {
    ++asked;
    return true;
  });
  EXPECT_TRUE(c.result.Started);
  EXPECT_TRUE(c.result.Cancelled);
  // A cancelled run reports code 1, however the child was actually ended.
  EXPECT_EQ(c.result.ExitCode, 1);
  EXPECT_EQ(asked, 1);  // not asked again once the child was told
  EXPECT_TRUE(NoChildLeft());
}

TEST(RunProcess, CancelOfASleepingChildEndsTheRunQuickly) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  // The default value marks "never said yes" and is checked below before the time difference is
  // taken.
  Clock::time_point first_yes{};
  TProcResult r = RunProcess(kChild, {"sleep"}, {}, {}, [&] {
    if (Clock::now() - start < std::chrono::milliseconds(150)) return false;
    // Keeps the first moment of agreeing only, so the 100 ms limit below covers the whole way from
    // the first yes to the return of RunProcess.
    if (first_yes == Clock::time_point{}) first_yes = Clock::now();
    return true;
  });
  const Clock::time_point end = Clock::now();
  EXPECT_TRUE(r.Started);
  EXPECT_TRUE(r.Cancelled);
  ASSERT_NE(first_yes, Clock::time_point{});
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(end - first_yes).count(), 100);
  EXPECT_TRUE(NoChildLeft());
}

// The exception from the line handler must reach the caller, but only after the child, which still
// has output to write, has been ended and reaped.
TEST(RunProcess, HandlerThatThrowsLeavesNoChildBehind) {
  EXPECT_THROW(RunProcess(kChild, {"flood", "out", "2"},
                          [](const std::string&) { throw std::runtime_error("stop"); }),
               std::runtime_error);
  EXPECT_TRUE(NoChildLeft());
}

TEST(RunProcess, ChildInheritsOnlyItsPipesAndGetsEndOfInput) {
  int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
  ASSERT_GE(leaked, 0);
  TCaptured fds = Capture({"fds"});
  ::close(leaked);
  EXPECT_EQ(fds.result.ExitCode, 0);
  // The helper is expected to print nothing when it finds no extra descriptor. front() is
  // evaluated only if the expectation fails, that is when there is a line to show.
  EXPECT_TRUE(fds.out.empty()) << fds.out.front();
  // Standard input must be at its end at once, or a child that reads it could wait forever.
  EXPECT_EQ(Capture({"stdin"}).out, (std::vector<std::string>{"eof"}));
  EXPECT_EQ(Capture({"pgroup"}).out, (std::vector<std::string>{"own"}));
}

TEST(RunProcess, SixteenThreadsRunProcessesAtOnce) {
  constexpr int kThreads = 16;
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while threads start. The threads share
    // only the atomic counter; each has its own output vector and prefix, so a line from another
    // child would break the comparison.
    threads.emplace_back([t, &good] {
      const std::string prefix = "t" + std::to_string(t) + "-";
      std::vector<std::string> out;
      TProcResult r = RunProcess(kChild, {"lines", "3000", prefix},
                                 [&](const std::string& line) { out.push_back(line); });
      bool ok = r.Started && r.ExitCode == 0 && out.size() == 3000;
      for (size_t i = 0; ok && i < out.size(); ++i) ok = out[i] == prefix + std::to_string(i);
      if (ok) ++good;
    });
  }
  // All threads must be done before the check for leftover children, since waitpid(-1) could
  // otherwise take a child that one of them is still waiting for.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(good.load(), kThreads);
  EXPECT_TRUE(NoChildLeft());
}

// The results in the table are written in the order started, cancelled, exit code, error text.
struct TFailureCase {
  const char* name;
  TProcResult result;
  const char* detail;
  const char* expected;
};

void PrintTo(const TFailureCase& c, std::ostream* os) { *os << c.name; }

class FailureText : public ::testing::TestWithParam<TFailureCase> {};

TEST_P(FailureText, SaysWhatTheChildDid) {
  const TFailureCase& c = GetParam();
  EXPECT_EQ(ProcessFailureText(c.result, "ffprobe", c.detail), c.expected);
}

// The state decides before the code does: a run that did not start gives its own error text, and a
// cancelled one gives the cancel text even with code 1. The detail is added only after a non-zero
// exit code.
INSTANTIATE_TEST_SUITE_P(
    Results, FailureText,
    ::testing::Values(
        TFailureCase{"Success", {true, false, 0, ""}, "", ""},
        TFailureCase{"SuccessIgnoresDetail", {true, false, 0, ""}, "Подробности в журнале.", ""},
        TFailureCase{"NotStarted",
                     {false, false, -1, "Не удалось запустить x: нет файла"},
                     "d",
                     "Не удалось запустить x: нет файла"},
        TFailureCase{"Cancelled", {true, true, 1, ""}, "d", "Отменено."},
        TFailureCase{"ExitCode", {true, false, 3, ""}, "", "ffprobe завершился с кодом 3."},
        TFailureCase{"ExitCodeWithDetail",
                     {true, false, 1, ""},
                     "Подробности в журнале.",
                     "ffprobe завершился с кодом 1. Подробности в журнале."}),
    [](const ::testing::TestParamInfo<TFailureCase>& info) { return info.param.name; });

TEST(ProcessFailureText, OfRealChildren) {
  EXPECT_EQ(ProcessFailureText(RunProcess(kChild, {"exit", "0"}), "child"), "");
  EXPECT_EQ(ProcessFailureText(RunProcess(kChild, {"exit", "7"}), "child"),
            "child завершился с кодом 7.");
  TProcResult missing = RunProcess("/nonexistent/program", {});
  EXPECT_FALSE(missing.ErrorText.empty());
  EXPECT_EQ(ProcessFailureText(missing, "child"), missing.ErrorText);
}

}  // namespace

namespace {

// The state letter of /proc/PID/stat; 0 when the process is gone.
char ProcessState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  // The program name stands in parentheses and may itself hold spaces or parentheses, so the last
  // ')' is the one to search for. In "7 (a) b) S 1" the state S is two characters after it.
  const size_t paren = text.rfind(')');
  return paren == std::string::npos || paren + 2 >= text.size() ? 0 : text[paren + 2];
}

}  // namespace

// Uses three processes: this test forks a runner, and the runner starts the helper, which writes
// its pid to a file. Killing the runner must then end the helper as well.
TEST(RunProcess, ChildDiesWhenTheProcessThatStartedItIsKilled) {
  TempDir folder("ruko-pdeath");
  const std::string pid_file = folder.File("child.pid");
  const pid_t runner = ::fork();
  ASSERT_GE(runner, 0);
  if (runner == 0) {
    // Normally does not return before the runner is killed. If it does, _exit leaves without
    // running the test program's exit handlers a second time.
    RunProcess(kChild, {"pidfile", pid_file});
    ::_exit(0);
  }
  pid_t child = 0;
  // Waits up to about five seconds for the pid. A missing or still empty file makes the read fail
  // and leaves child at 0, so the loop goes on.
  for (int i = 0; i < 500 && child <= 0; ++i) {
    std::ifstream in(pid_file);
    if (!(in >> child)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(runner, SIGKILL);  // no handler, no clean-up: only the kernel can end the child
  int status = 0;
  ::waitpid(runner, &status, 0);
  ASSERT_GT(child, 0) << "the child never started";
  // The helper is not a child of this process, so waitpid cannot report on it and its state is
  // polled from /proc. A zombie counts as dead, because reaping it is up to whichever process
  // inherited it.
  char state = ProcessState(child);
  for (int i = 0; i < 300 && state != 0 && state != 'Z'; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    state = ProcessState(child);
  }
  // Ends a helper that survived, so that a failed test does not leave it running.
  if (state != 0 && state != 'Z') ::kill(child, SIGKILL);
  EXPECT_TRUE(state == 0 || state == 'Z') << "the child outlived its parent, state " << state;
}

TEST(RunProcess, ChildStartsWithDefaultSignalHandling) {
  // ruko-cli ignores SIGXFSZ and handles SIGTERM itself; ffmpeg must not inherit either.
  struct sigaction ignore {
  }, saved_xfsz{}, saved_term{};
  // Ignored signals stay ignored across exec and a blocked mask is inherited too, so the child has
  // default handling only if the runner resets both before starting the program.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &saved_xfsz);
  ::sigaction(SIGTERM, &ignore, &saved_term);
  sigset_t block, saved_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGHUP);
  ::pthread_sigmask(SIG_BLOCK, &block, &saved_mask);
  TCaptured c = Capture({"signals"});
  ::pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr);
  ::sigaction(SIGXFSZ, &saved_xfsz, nullptr);
  ::sigaction(SIGTERM, &saved_term, nullptr);
  // Checked only after this process has its own handlers and mask back, so a failure does not
  // affect later tests.
  EXPECT_EQ(c.out, (std::vector<std::string>{"default"}));
}
