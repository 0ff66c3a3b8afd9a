// Runs the editor's and the minimal Qt program's start-up alternately and prints the median
// time from process start to the window on screen and their ratio (target: at most 1.5), and
// separately the editor's time to its player ready.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "tools/uProcRunner.h"

namespace {

long long NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Milliseconds from starting the child to its window on screen (and to "ready" when it
// reports one); negative on failure.
double StartupMs(const char* child, double* ready_ms = nullptr) {
  long long shown = -1, ready = -1;
  long long start = NowNs();
  TProcResult result = RunProcess(child, {}, [&](const std::string& line) {
    if (line.rfind("shown ", 0) == 0) shown = std::stoll(line.substr(6));
    if (line.rfind("ready ", 0) == 0) ready = std::stoll(line.substr(6));
  });
  if (!result.Started || result.ExitCode != 0 || shown < 0) return -1;
  if (ready_ms) *ready_ms = ready < 0 ? -1 : (ready - start) / 1e6;
  return (shown - start) / 1e6;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  StartupMs(MINIMAL_CHILD);  // warm the file cache for both
  StartupMs(EDITOR_CHILD);
  std::vector<double> editor, minimal, ready;
  for (int i = 0; i < rounds; ++i) {
    double m = StartupMs(MINIMAL_CHILD);
    double r = -1;
    double e = StartupMs(EDITOR_CHILD, &r);
    if (m < 0 || e < 0 || r < 0) {
      std::fprintf(stderr, "a start-up run failed (is there an X display and libmpv?)\n");
      return 1;
    }
    minimal.push_back(m);
    editor.push_back(e);
    ready.push_back(r);
  }
  double e = Median(editor), m = Median(minimal);
  std::printf("editor start to main window shown: %.1f ms (median of %d)\n", e, rounds);
  std::printf("minimal Qt program start to empty window: %.1f ms (median of %d)\n", m, rounds);
  std::printf("ratio: %.2f (target <= 1.5)\n", e / m);
  std::printf("editor start to player ready: %.1f ms (median of %d)\n", Median(ready), rounds);
  return 0;
}
