// Writes at least MEGABYTES of text lines to standard output, or to PATH when given (a named
// pipe that wc -l reads): bench_runner_child MEGABYTES [PATH]
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const long long total = std::atoll(argv[1]) * 1000 * 1000;
  int fd = 1;
  if (argc > 2 && (fd = ::open(argv[2], O_WRONLY | O_CLOEXEC)) < 0) return 3;
  std::string block;
  char line[96];
  for (int i = 0; block.size() < 65536 - sizeof(line); ++i) {
    int n = std::snprintf(line, sizeof(line),
                          "frame=%8d fps=25.0 q=28.0 size=%10d kB time=00:00:01.00\n", i, i * 7);
    block.append(line, static_cast<size_t>(n));
  }
  long long written = 0;
  while (written < total) {
    size_t want = block.size();  // whole blocks of whole lines, so every line has its end
    size_t done = 0;
    while (done < want) {
      ssize_t n = ::write(fd, block.data() + done, want - done);
      if (n <= 0) return 4;
      done += static_cast<size_t>(n);
    }
    written += static_cast<long long>(want);
  }
  return 0;
}
