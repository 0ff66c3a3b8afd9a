// ruko-cli: the command-line front end of the core; runs without a display.
#include <clocale>
#include <csignal>
#include <cstdio>
#include <string>
#include <utility>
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

// What is wrong with the command's arguments, with its usage line (empty when they fit).
std::string ArgumentsRefusal(const TCliCommandEntry& entry, const TCliArgs& args,
                             const std::string& parse_error) {
  std::string reason = parse_error;
  const size_t count = args.positional.size();
  if (reason.empty() && (count < entry.min_positional || count > entry.max_positional))
    reason = count < entry.min_positional ? "Не хватает аргументов"
                                          : "Лишний аргумент: " + args.positional.back();
  if (reason.empty()) return reason;
  return "ruko-cli " + entry.name + ": " + reason + "\nИспользование: ruko-cli " + entry.usage;
}

int RunCommand(const TCliCommandEntry& entry, const std::vector<std::string>& raw) {
  TCliArgs args;
  std::string error;
  const bool parsed = ParseCliArgs(raw, entry.options, args, error);
  if (parsed && args.help) {
    PrintCommandHelp(entry);
    return 0;
  }
  const std::string refusal = ArgumentsRefusal(entry, args, error);
  if (!refusal.empty()) {
    std::fprintf(stderr, "%s\n", refusal.c_str());
    return 1;
  }
  return entry.run(args);
}

}  // namespace

const char* const kCliExitCodesHelp =
    "\nКоды выхода: 0 — готово; 1 — ошибка или неверные аргументы (причина в stderr);\n"
    "2 — (assemble, cut) нужен ответ на вопрос, а ключа --yes нет; 130 — (assemble, cut)\n"
    "прервано Ctrl+C.\n";

TCliRegistrar::TCliRegistrar(TCliCommandEntry entry) { CommandTable().push_back(std::move(entry)); }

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
  } else if (argc < 2 || std::string(argv[1]) == "help" || std::string(argv[1]) == "--help" ||
             std::string(argv[1]) == "-h") {
    PrintUsage(argc < 2 ? stderr : stdout);
    code = argc < 2 ? 1 : 0;
  } else {
    bool found = false;
    for (const TCliCommandEntry& entry : CliCommands()) {
      if (entry.name != argv[1]) continue;
      found = true;
      code = RunCommand(entry, std::vector<std::string>(argv + 2, argv + argc));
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
