// Prints how long RunProcess takes to read a child writing 200 MB of lines with a handler that
// only counts, against the same child writing into wc -l through a named pipe, both started
// through RunProcess in this one run. Usage: bench_runner [MEGABYTES] [ROUNDS]
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/uAppTypes.h"
#include "platform/uPaths.h"
#include "tools/uProcRunner.h"

namespace {

// Each round times the same child twice: once with its output lines going to a handler inside this
// process, once with the child writing into a named pipe that wc reads. The program sorts the
// times of each side and compares their medians, and both sides must agree on the number of lines.
// The ratio is only printed, so it does not affect the exit code.
const std::string kChild = RUKO_BENCH_CHILD;

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Resets the count on entry, so the caller sees the lines of this run alone. The time includes
// starting the child; a failed child ends the whole program.
double TimeRunner(const std::string& megabytes, long long& lines) {
  lines = 0;
  auto start = std::chrono::steady_clock::now();
  TProcResult r = RunProcess(kChild, {megabytes}, [&](const std::string&) { ++lines; });
  double took = Seconds(std::chrono::steady_clock::now() - start);
  if (!r.Started || r.ExitCode != 0) {
    std::fprintf(stderr, "child failed: %s (code %d)\n", r.ErrorText.c_str(), r.ExitCode);
    std::exit(1);
  }
  return took;
}

double TimeWc(const std::string& wc, const std::string& megabytes, const std::string& fifo,
              long long& lines) {
  std::string counted;
  auto start = std::chrono::steady_clock::now();
  // Opening a pipe for writing blocks until a reader opens it, so wc has to run on its own thread
  // while the child writes.
  std::thread reader([&] {
    RunProcess(wc, {"-l", fifo}, [&](const std::string& line) { counted = line; });
  });
  TProcResult writer = RunProcess(kChild, {megabytes, fifo});
  // Joining before the clock stops includes the time wc needs to drain the pipe, and makes counted
  // ready to read.
  reader.join();
  double took = Seconds(std::chrono::steady_clock::now() - start);
  if (!writer.Started || writer.ExitCode != 0) {
    std::fprintf(stderr, "child into wc failed (code %d)\n", writer.ExitCode);
    std::exit(1);
  }
  // wc prints the count before the path, and atoll stops at the first character after the digits.
  lines = std::atoll(counted.c_str());
  return took;
}

std::string FindWc() {
  for (const char* path : {"/usr/bin/wc", "/bin/wc"})
    if (FileExists(path)) return path;
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string megabytes = argc > 1 ? argv[1] : "200";
  // Text that is not a number gives 0 and is raised to 1, so the medians have an element to read.
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const std::string wc = FindWc();
  if (wc.empty()) {
    std::fprintf(stderr, "wc not found\n");
    return 1;
  }
  // A writable array, because mkdtemp replaces the X characters in place.
  char folder[] = "/tmp/ruko-bench-XXXXXX";
  if (!::mkdtemp(folder)) return 1;
  const std::string fifo = std::string(folder) + "/lines.fifo";
  if (::mkfifo(fifo.c_str(), 0600) != 0) return 1;

  std::vector<double> ours, reference;
  long long our_lines = 0, wc_lines = 0;
  for (int i = 0; i < rounds; ++i) {  // alternate, so both see the same machine load
    ours.push_back(TimeRunner(megabytes, our_lines));
    reference.push_back(TimeWc(wc, megabytes, fifo, wc_lines));
  }
  ::unlink(fifo.c_str());
  ::rmdir(folder);
  std::sort(ours.begin(), ours.end());
  std::sort(reference.begin(), reference.end());
  // With 5 rounds this is index 2, the middle; with 4 it is also index 2, the upper of the two
  // middle times.
  const double our_median = ours[ours.size() / 2], wc_median = reference[reference.size() / 2];
  std::printf("%s MB of lines, %d rounds, medians\n", megabytes.c_str(), rounds);
  std::printf("RunProcess with a counting handler: %.3f s (%lld lines)\n", our_median, our_lines);
  std::printf("the same child into wc -l:          %.3f s (%lld lines)\n", wc_median, wc_lines);
  std::printf("ratio: %s (limit 1.5)\n", InvariantFormat("%.2f", our_median / wc_median).c_str());
  // Both counts come from the last round, as every call overwrites them.
  if (our_lines != wc_lines) {
    std::fprintf(stderr, "line counts differ\n");
    return 1;
  }
  return 0;
}
