// ruko-cli's command table: each command lives in a file of its own and registers itself
// with a static TCliRegistrar, so adding a command never touches main.
#pragma once

#include <string>
#include <vector>

// Receives the arguments after the command name; returns the process exit code.
using TCliCommand = int (*)(const std::vector<std::string>& args);

struct TCliCommandEntry {
  std::string name;
  std::string usage;  // one line shown by "ruko-cli help"
  TCliCommand run = nullptr;
  std::string help;  // what "ruko-cli COMMAND --help" adds below the usage line
};

struct TCliRegistrar {
  TCliRegistrar(const char* name, const char* usage, TCliCommand run, const char* help = "");
};

// The exit codes every command's help ends with.
extern const char* const kCliExitCodesHelp;

const std::vector<TCliCommandEntry>& CliCommands();
