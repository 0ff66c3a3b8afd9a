// Runs a program through the process runner and collects what it printed, for tests that
// need a tool's answer (ffprobe of a produced file, ffmpeg generating a fixture).
#pragma once

#include <string>

#include "tools/uProcRunner.h"

struct TToolRun {
  bool Started = false;
  int ExitCode = -1;      // -1 when it did not start
  std::string ErrorText;  // why it did not start
  std::string Out;        // standard output lines, each followed by '\n'
  std::string Err;        // standard error lines, each followed by '\n'
  std::string Output;     // both streams' lines in the order they were read
};

TToolRun RunTool(const std::string& executable, const TArgs& args);
