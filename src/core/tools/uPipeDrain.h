// Reading what a child's pipe holds now, for the process runner's two forms (uProcRunner.cpp,
// uProcFeed.cpp): they differ only in where the bytes go.
#pragma once

#include <cstddef>

#include "platform/uChildProcess.h"

// Reads what the pipe reports available, at most size bytes per read into buffer, handing
// each read to take(bytes, count); the bytes read in all.
template <typename TTake>
size_t DrainPipe(int fd, char* buffer, size_t size, TTake&& take) {
  size_t total = 0;
  for (;;) {
    const size_t available = PipeBytesAvailable(fd);
    if (available == 0) break;
    const size_t n = PipeRead(fd, buffer, available < size ? available : size);
    if (n < 1) break;
    take(buffer, n);
    total += n;
  }
  return total;
}
