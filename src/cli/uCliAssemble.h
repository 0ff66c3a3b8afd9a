// The assembly run of ruko-cli: refusals, plan, questions, inserts, export, check and report.
// "assemble" runs it on a project file, "cut" on a project it builds in memory, so a cut is
// planned, written, checked and reported exactly as an assembly is.
#pragma once

#include <string>
#include <vector>

#include "assembly/uEncodeProfile.h"
#include "uCliArgs.h"

class TProject;

struct TAssembleOptions {
  std::string output;
  bool yes = false;
  bool keep_temp = false;
  bool encode_sound = false;  // the whole sound encoded, none of the sources' frames copied
  TEncodeProfile profile;
  std::string report_json;  // empty: no JSON report
};

inline constexpr int kExitUnanswered = 2;

// The switches every assembling command takes (--yes, --keep-temp, --encode-sound,
// --report-json), and their values read from parsed arguments.
const std::vector<TCliOption>& AssemblyRunOptions();
void ReadAssemblyRunOptions(const TCliArgs& args, TAssembleOptions& options);

// Assembles the project into options.output; the exit code (0 done, 1 failed or the check
// found a mismatch, 2 a question unanswered, 128 + the signal when stopped).
int AssembleProject(const TProject& project, const TAssembleOptions& options);

// 128 + the signal once a stop signal has been caught during an assembly of this process
// (the handler stays installed), else 0: a batch starts no further file then.
int AssemblyStopExitCode();
