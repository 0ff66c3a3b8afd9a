/*
 * Copies /bin/sleep to a file named ruko, forks and executes it, and polls /proc for that name
 * before the constructor returns.
 */
#include "support/FakeEditor.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

TFakeEditor::TFakeEditor(const std::string& folder) {
  const std::string copy = folder + "/ruko";
  std::filesystem::copy_file("/bin/sleep", copy, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  pid_ = ::fork();
  if (pid_ == 0) {
    char* const argv[] = {const_cast<char*>("ruko"), const_cast<char*>("60"), nullptr};
    ::execv(copy.c_str(), argv);
    ::_exit(127);
  }
  // Wait until the child runs under its new name.
  for (int i = 0; i < 200; ++i) {
    // Before execv takes effect, comm still shows the parent's name; 200 tries of 5 ms bound the
    // wait to about a second.
    std::ifstream comm("/proc/" + std::to_string(pid_) + "/comm");
    std::string name;
    if (std::getline(comm, name) && name == "ruko") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TFakeEditor::~TFakeEditor() {
  // After a failed fork pid_ is -1, and kill(-1) would signal every process this user may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}
