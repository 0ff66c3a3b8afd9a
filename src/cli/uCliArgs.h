// The one option parser of every ruko-cli command, by the usual rules: options before,
// between or after the positional arguments, "--name=value" or "--name value", "--" ends the
// options, "-h" and "--help" ask for the command's help. Errors name the option at fault.
#pragma once

#include <string>
#include <vector>

struct TCliOption {
  std::string name;  // with its leading "--"
  bool takes_value = false;
};

struct TCliArgs {
  std::vector<std::string> positional;
  // Every option given, in order, with its value (empty for a switch).
  std::vector<std::pair<std::string, std::string>> given;
  bool help = false;

  bool Has(const std::string& name) const;
  // The last value given (empty when the option was not given).
  std::string Value(const std::string& name) const;
  // Every value given, in order (an option that may repeat).
  std::vector<std::string> Values(const std::string& name) const;
};

// False with a Russian message naming the unknown option, the missing value or the value
// given to a switch.
[[nodiscard]] bool ParseCliArgs(const std::vector<std::string>& args,
                                const std::vector<TCliOption>& options, TCliArgs& parsed,
                                std::string& error);
