/*
 * Gathers a program's output through two line callbacks, each adding to its own stream's text and
 * to the joint Output, then copies the outcome of the run.
 */
#include "support/RunTool.h"

TToolRun RunTool(const std::string& executable, const TArgs& args) {
  TToolRun run;
  TProcResult result = RunProcess(
      executable, args,
      [&](const std::string& line) {
        run.Out += line + '\n';
        run.Output += line + '\n';
      },
      [&](const std::string& line) {
        run.Err += line + '\n';
        run.Output += line + '\n';
      });
  run.Started = result.Started;
  run.ExitCode = result.ExitCode;
  run.ErrorText = result.ErrorText;
  return run;
}
