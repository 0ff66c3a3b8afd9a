/*
 * Turns the raw words after the command name into positionals and a list of name and value pairs,
 * checked against the options the command declares. ParseCliArgs makes one pass from left to right
 * and stops at the first error. The pairs keep repeats in the order given, and the lookups of
 * TCliArgs scan that list, so repeated options and "last one wins" both work from the same data.
 */
#include "uCliArgs.h"

namespace {

// The pointer leads into options and is valid only as long as that vector is unchanged.
const TCliOption* FindOption(const std::vector<TCliOption>& options, const std::string& name) {
  for (const TCliOption& option : options)
    if (option.name == name) return &option;
  return nullptr;
}

// A negative number such as "-5" counts as an option too, so as a positional it has to follow
// "--".
bool IsOptionLike(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

}  // namespace

bool TCliArgs::Has(const std::string& name) const {
  for (const auto& [option, value] : given)
    if (option == name) return true;
  return false;
}

// An option given with an empty value looks the same as an absent one; Has tells them apart.
std::string TCliArgs::Value(const std::string& name) const {
  std::vector<std::string> values = Values(name);
  return values.empty() ? std::string() : values.back();
}

std::vector<std::string> TCliArgs::Values(const std::string& name) const {
  std::vector<std::string> values;
  for (const auto& [option, value] : given)
    if (option == name) values.push_back(value);
  return values;
}

bool ParseCliArgs(const std::vector<std::string>& args, const std::vector<TCliOption>& options,
                  TCliArgs& parsed, std::string& error) {
  parsed = TCliArgs{};
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_ended || !IsOptionLike(arg)) {
      parsed.positional.push_back(arg);  // "-" alone is a file name (standard input) too
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      // Parsing goes on, so a later unknown option still makes the whole call fail.
      parsed.help = true;
      continue;
    }
    // Only the first "=" splits: "--range=1-2" gives "--range" and "1-2". Without one, find
    // returns npos and substr yields the whole word.
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const TCliOption* option = arg.rfind("--", 0) == 0 ? FindOption(options, name) : nullptr;
    if (!option) {
      error = "Неизвестный ключ: " + name;
      return false;
    }
    if (!option->takes_value) {
      if (equals != std::string::npos) {
        error = "Ключ " + name + " не принимает значения";
        return false;
      }
      parsed.given.emplace_back(name, std::string());
      continue;
    }
    if (equals != std::string::npos) {
      parsed.given.emplace_back(name, arg.substr(equals + 1));
    } else if (i + 1 < args.size()) {
      // The next word is taken as it is, even when it starts with a dash, and the increment keeps
      // it from being read again.
      parsed.given.emplace_back(name, args[++i]);
    } else {
      error = "Ключу " + name + " нужно значение";
      return false;
    }
  }
  return true;
}
