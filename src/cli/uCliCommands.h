// ruko-cli's command table: each command lives in a file of its own and registers itself
// with a static TCliRegistrar, so adding a command never touches main. Main parses every
// command's arguments with the same parser and checks their count before the command runs.
#pragma once

#include <string>
#include <vector>

#include "uCliArgs.h"

// Receives the parsed arguments after the command name; returns the process exit code.
using TCliCommand = int (*)(const TCliArgs& args);

struct TCliCommandEntry {
  std::string name;
  std::string usage;  // one line shown by "ruko-cli help"
  TCliCommand run = nullptr;
  std::string help;  // what "ruko-cli COMMAND --help" adds below the usage line
  std::vector<TCliOption> options;
  size_t min_positional = 0;
  size_t max_positional = 0;  // kAnyCount: no limit
};

inline constexpr size_t kAnyCount = static_cast<size_t>(-1);

struct TCliRegistrar {
  explicit TCliRegistrar(TCliCommandEntry entry);
};

// The exit codes every command's help ends with.
extern const char* const kCliExitCodesHelp;

const std::vector<TCliCommandEntry>& CliCommands();
