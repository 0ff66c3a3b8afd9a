// ruko-cli keyframes FILE: where the index came from ("mp4", "ffprobe" or "all"), then one
// keyframe time per line.
#include <cstdio>

#include "media/uKeyframeIndex.h"
#include "platform/uPaths.h"
#include "uCliCommands.h"

namespace {

const char* SourceText(const TKeyframeIndex& index) {
  if (index.AllFrames) return "all";
  return index.Source == ksMp4Header ? "mp4" : "ffprobe";
}

int RunKeyframes(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "Использование: ruko-cli keyframes ФАЙЛ\n");
    return 1;
  }
  TKeyframeIndex index;
  std::string error;
  if (!BuildKeyframeIndex(ExpandFileName(args[0]), index, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("%s\n", SourceText(index));
  for (double t : index.Times) std::printf("%s\n", SecondsToText(t).c_str());
  return 0;
}

TCliRegistrar reg("keyframes", "keyframes ФАЙЛ", &RunKeyframes);

}  // namespace
