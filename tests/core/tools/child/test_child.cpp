// The child program of the process-runner tests. One mode per run, chosen by argv[1]:
//   lines N PREFIX   N lines "PREFIX<i>" on standard output
//   both N           N lines alternating "out<i>" (stdout) and "err<i>" (stderr)
//   flood STREAM MB  one line on the other stream, MB megabytes of lines on STREAM (out|err),
//                    then "last" on the other stream: a reader that waits on one pipe stalls
//   exit CODE        exits with CODE after one line on each stream
//   raw TEXT         writes TEXT as is, with \r and \n escapes decoded, and no line end
//   args ...         one line per argument, each between '[' and ']'
//   fds              one line per open descriptor other than 0, 1 and 2
//   pgroup           "own" when the process leads its own process group, else "shared"
//   stdin            "eof" when standard input is at end of file at once
//   sleep            sleeps until killed
//   pidfile PATH     writes its process id to PATH, then sleeps until killed
//   slots N          copies what each of the N descriptors 3 .. 2 + N holds to the
//                    descriptor N after it (3 + N ..), one after another, then ends
//   quit             ends at once with 0, reading nothing
//   signals          "default" when SIGPIPE, SIGXFSZ, SIGTERM and SIGHUP have their default
//                    handling and none is blocked, else "changed"
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) std::exit(3);
    done += static_cast<size_t>(n);
  }
}

void Flood(int fd, long megabytes) {
  std::string block;
  for (int i = 0; block.size() < 65536; ++i) block += "flood line " + std::to_string(i) + "\n";
  long total = megabytes * 1024 * 1024, written = 0;
  while (written < total) {
    WriteAll(fd, block);
    written += static_cast<long>(block.size());
  }
}

std::string Decode(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (p[0] == '\\' && p[1] == 'r') {
      out += '\r';
      ++p;
    } else if (p[0] == '\\' && p[1] == 'n') {
      out += '\n';
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

int ListDescriptors() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return 2;
  int own = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    int fd = std::atoi(entry->d_name);
    if (fd > 2 && fd != own) WriteAll(1, std::string("fd ") + entry->d_name + "\n");
  }
  ::closedir(dir);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "lines" && argc > 3) {
    long n = std::atol(argv[2]);
    for (long i = 0; i < n; ++i) WriteAll(1, std::string(argv[3]) + std::to_string(i) + "\n");
  } else if (mode == "both" && argc > 2) {
    long n = std::atol(argv[2]);
    for (long i = 0; i < n; ++i)
      WriteAll(i % 2 ? 2 : 1, (i % 2 ? "err" : "out") + std::to_string(i) + "\n");
  } else if (mode == "flood" && argc > 3) {
    int flooded = std::strcmp(argv[2], "err") == 0 ? 2 : 1, other = 3 - flooded;
    WriteAll(other, "first\n");
    Flood(flooded, std::atol(argv[3]));
    WriteAll(other, "last\n");
  } else if (mode == "exit" && argc > 2) {
    WriteAll(1, "stdout line\n");
    WriteAll(2, "stderr line\n");
    return std::atoi(argv[2]);
  } else if (mode == "raw" && argc > 2) {
    WriteAll(1, Decode(argv[2]));
  } else if (mode == "args") {
    for (int i = 2; i < argc; ++i) WriteAll(1, std::string("[") + argv[i] + "]\n");
  } else if (mode == "fds") {
    return ListDescriptors();
  } else if (mode == "pgroup") {
    WriteAll(1, ::getpgrp() == ::getpid() ? "own\n" : "shared\n");
  } else if (mode == "stdin") {
    char c;
    WriteAll(1, ::read(0, &c, 1) == 0 ? "eof\n" : "data\n");
  } else if (mode == "slots" && argc > 2) {
    const int n = std::atoi(argv[2]);
    char buffer[65536];
    for (int k = 0; k < n; ++k) {
      ssize_t got;
      while ((got = ::read(3 + k, buffer, sizeof buffer)) > 0)
        WriteAll(3 + n + k, std::string(buffer, static_cast<size_t>(got)));
      ::close(3 + n + k);
    }
    return 0;
  } else if (mode == "quit") {
    return 0;
  } else if (mode == "sleep") {
    for (;;) ::pause();
  } else if (mode == "pidfile" && argc > 2) {
    const std::string temp = std::string(argv[2]) + ".part";
    FILE* out = std::fopen(temp.c_str(), "w");
    if (!out) return 3;
    std::fprintf(out, "%d\n", static_cast<int>(::getpid()));
    std::fclose(out);
    std::rename(temp.c_str(), argv[2]);
    for (;;) ::pause();
  } else if (mode == "signals") {
    sigset_t blocked;
    ::sigprocmask(SIG_SETMASK, nullptr, &blocked);
    bool plain = true;
    for (int sig : {SIGPIPE, SIGXFSZ, SIGTERM, SIGHUP}) {
      struct sigaction action {};
      ::sigaction(sig, nullptr, &action);
      plain = plain && action.sa_handler == SIG_DFL && !sigismember(&blocked, sig);
    }
    WriteAll(1, plain ? "default\n" : "changed\n");
  } else {
    std::fprintf(stderr, "unknown mode\n");
    return 2;
  }
  return 0;
}
