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
  std::fprintf(out, "  ruko-cli --version\n\nСправка по команде: ruko-cli КОМАНДА --help\n%s",
               kCliExitCodesHelp);
}

void PrintCommandHelp(const TCliCommandEntry& entry) {
  std::printf("Использование: ruko-cli %s\n", entry.usage.c_str());
  if (!entry.help.empty()) std::printf("\n%s", entry.help.c_str());
  std::printf("%s", kCliExitCodesHelp);
}

bool WantsHelp(const std::vector<std::string>& args) {
  for (const std::string& arg : args)
    if (arg == "--help" || arg == "-h") return true;
  return false;
}

}  // namespace

const char* const kCliExitCodesHelp =
    "\nКоды выхода: 0 — готово; 1 — ошибка или неверные аргументы (причина в stderr);\n"
    "2 — (assemble) нужен ответ на вопрос, а ключа --yes нет; 130 — (assemble) прервано Ctrl+C.\n";

TCliRegistrar::TCliRegistrar(const char* name, const char* usage, TCliCommand run,
                             const char* help) {
  CommandTable().push_back({name, usage, run, help});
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
  if (argc >= 2 && std::string(argv[1]) == "--version") {
    std::printf("ruko-cli %s\n", RUKO_VERSION);
    code = 0;
  } else if (argc < 2 || std::string(argv[1]) == "help" || std::string(argv[1]) == "--help") {
    PrintUsage(argc < 2 ? stderr : stdout);
    code = argc < 2 ? 1 : 0;
  } else {
    bool found = false;
    for (const TCliCommandEntry& entry : CliCommands()) {
      if (entry.name != argv[1]) continue;
      found = true;
      std::vector<std::string> args(argv + 2, argv + argc);
      if (WantsHelp(args)) {
        PrintCommandHelp(entry);
        code = 0;
      } else {
        code = entry.run(args);
      }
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
