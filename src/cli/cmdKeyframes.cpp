// ruko-cli keyframes FILE: where the index came from ("mp4", "ffprobe" or "all"), then one
// keyframe time per line.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "media/uKeyframeIndex.h"
#include "platform/uPaths.h"
#include "uCliCommands.h"

namespace {

// AllFrames is tested first because it overrides Source: when it is set, "all" is reported
// wherever the index came from.
const char* SourceText(const TKeyframeIndex& index) {
  if (index.AllFrames) return "all";
  return index.Source == ksMp4Header ? "mp4" : "ffprobe";
}

// The index is built before anything is printed, so a failure leaves stdout empty and puts the
// reason on stderr.
int RunKeyframes(const TCliArgs& args) {
  const bool json = args.Has("--json");
  TKeyframeIndex index;
  std::string error;
  if (!BuildKeyframeIndex(ExpandFileName(args.positional[0]), index, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (json) {
    nlohmann::ordered_json root;
    root["source"] = SourceText(index);
    // Times go out as JSON numbers here, while the plain form below passes them through
    // SecondsToText, so the two outputs may differ in digits.
    root["times"] = index.Times;
    std::printf("%s\n", root.dump().c_str());
    return 0;
  }
  std::printf("%s\n", SourceText(index));
  for (double t : index.Times) std::printf("%s\n", SecondsToText(t).c_str());
  return 0;
}

// The limits 1 and 1 are what makes positional[0] valid in RunKeyframes.
TCliRegistrar reg({"keyframes",
                   "keyframes ФАЙЛ [--json]",
                   &RunKeyframes,
                   "Откуда взят список ключевых кадров (mp4, ffprobe или all — каждый кадр\n"
                   "ключевой) и время каждого ключевого кадра, по строке на кадр. С --json —\n"
                   "объект JSON с ключами source и times.\n",
                   {{"--json"}},
                   1,
                   1});

}  // namespace
