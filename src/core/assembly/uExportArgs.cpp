/*
 * Rewrites ffmpeg command lines held as flat argument lists, building a new list so the caller's
 * stays unchanged. Options are matched by exact text, and one is dropped only together with the
 * argument after it. Output options rely on the output path being last, which is why the frame
 * limit is added through the same insertion step as other output options.
 */
#include "assembly/uExportArgs.h"

#include <algorithm>
#include <cmath>

#include "base/uAppTypes.h"
#include "tools/uFfmpegCmd.h"

namespace {

// Options that take one value and only concern sound.
bool IsSoundOption(const std::string& arg) {
  // VideoOnly also skips the argument after a match, so a flag without a value listed here would
  // swallow the next option.
  return arg == "-af" || arg == "-c:a" || arg == "-ar" || arg == "-ac" || arg == "-b:a";
}

}  // namespace

TArgs VideoOnly(const TArgs& args) {
  TArgs result;
  result.reserve(args.size() + 1);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool has_value = i + 1 < args.size();
    // A prefix test, so "0:a:0" and "0:a:1" both go.
    if (has_value && arg == "-map" && args[i + 1].rfind("0:a", 0) == 0) {
      ++i;
      continue;
    }
    if (has_value && IsSoundOption(arg)) {
      ++i;
      continue;
    }
    result.push_back(arg);
    // The map's value is copied here too, so that "-an" lands after the pair and not inside it.
    if (has_value && arg == "-map" && args[i + 1] == "0:v:0") {
      result.push_back(args[++i]);
      result.push_back("-an");
    }
  }
  return result;
}

TArgs WithOutputOptions(const TArgs& args, const TArgs& extra) {
  if (args.empty()) return extra;
  size_t at = args.size() - 1;
  // For {"-i", "a", "-f", "mp4", "o"} the insertion point moves from 4 to 2, keeping the format
  // next to its output.
  if (args.size() >= 3 && args[args.size() - 3] == "-f") at = args.size() - 3;
  TArgs result(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(at));
  result.insert(result.end(), extra.begin(), extra.end());
  result.insert(result.end(), args.begin() + static_cast<std::ptrdiff_t>(at), args.end());
  return result;
}

std::string ConcatListText(const TSegmentReports& parts) {
  std::string text;
  for (const TSegmentReport& part : parts) {
    text += ConcatListLine(part.PiecePath) + "\n";
    text += "duration " + SecondsToText(part.Slot) + "\n";
  }
  return text;
}

TArgs WithFrameCount(const TArgs& args, int64_t frames, double extra) {
  TArgs result;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool timed = (arg == "-t" || arg == "-to") && i + 1 < args.size();
    // Only a limit directly before "-i" counts as an input's: with extra 0.5, "-t 5 -i a" reads
    // 5.5 seconds. A value that does not parse is kept as it is.
    if (timed && i + 2 < args.size() && args[i + 2] == "-i") {
      double value = 0;
      result.push_back(arg);
      result.push_back(InvariantToDouble(args[i + 1], value) ? SecondsToText(value + extra)
                                                             : args[i + 1]);
      ++i;
      continue;
    }
    // Left in, this limit could end the output before the frame count is reached.
    if (timed && arg == "-t") {
      ++i;
      continue;
    }
    result.push_back(arg);
  }
  return WithOutputOptions(result, {"-frames:v", std::to_string(frames)});
}

TArgs WithInputOptions(const TArgs& args, const TArgs& extra) {
  TArgs result;
  bool done = false;
  for (const std::string& arg : args) {
    // Later inputs get nothing, and a command without "-i" comes back unchanged.
    if (!done && arg == "-i") {
      result.insert(result.end(), extra.begin(), extra.end());
      done = true;
    }
    result.push_back(arg);
  }
  return result;
}

TArgs WithDerivedPts(const TArgs& args, const std::set<std::string>& files) {
  if (files.empty()) return args;
  TArgs result;
  for (size_t i = 0; i < args.size(); ++i) {
    // ffmpeg applies input options to the next input only, so each matching file needs its own
    // pair.
    if (args[i] == "-i" && i + 1 < args.size() && files.count(args[i + 1]))
      result.insert(result.end(), {"-fflags", "+genpts"});
    result.push_back(args[i]);
  }
  return result;
}

// Removes every occurrence; the option must be one that takes a value.
TArgs WithoutOption(const TArgs& args, const std::string& option) {
  TArgs result;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == option && i + 1 < args.size()) {
      ++i;
      continue;
    }
    result.push_back(args[i]);
  }
  return result;
}

double TotalLength(const TFlatSegmentArray& segments) {
  double total = 0;
  for (const TFlatSegment& segment : segments) total += segment.Duration;
  return total;
}
