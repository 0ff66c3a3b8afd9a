// ruko-cli: the command-line front end of the core; runs without a display.
#include <clocale>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/uThread.h"
#include "uCliCommands.h"

namespace {

std::vector<TCliCommandEntry>& CommandTable() {
  static std::vector<TCliCommandEntry> table;
  return table;
}

void PrintUsage(FILE* out) {
  std::fprintf(out, "Использование: ruko-cli КОМАНДА [АРГУМЕНТЫ]\n");
  for (const TCliCommandEntry& entry : CliCommands())
    std::fprintf(out, "  ruko-cli %s\n", entry.usage.c_str());
}

}  // namespace

TCliRegistrar::TCliRegistrar(const char* name, const char* usage, TCliCommand run) {
  CommandTable().push_back({name, usage, run});
}

const std::vector<TCliCommandEntry>& CliCommands() { return CommandTable(); }

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  // Over a file-size limit a write must fail with its message (and our files be removed), not
  // kill the program. Children start with the default handling again.
  std::signal(SIGXFSZ, SIG_IGN);
  // Workers hand their calls over to this thread; commands drain the queue while they wait.
  TQueueDispatcher dispatcher;
  InstallGuiDispatcher(&dispatcher);
  int code = 1;
  if (argc < 2 || std::string(argv[1]) == "help" || std::string(argv[1]) == "--help") {
    PrintUsage(argc < 2 ? stderr : stdout);
    code = argc < 2 ? 1 : 0;
  } else {
    bool found = false;
    for (const TCliCommandEntry& entry : CliCommands()) {
      if (entry.name != argv[1]) continue;
      found = true;
      code = entry.run(std::vector<std::string>(argv + 2, argv + argc));
      break;
    }
    if (!found) {
      std::fprintf(stderr, "Неизвестная команда: %s\n", argv[1]);
      PrintUsage(stderr);
    }
  }
  InstallGuiDispatcher(nullptr);
  return code;
}
