// ruko-cli probe FILE: the info object as a project file stores it, then the pool's
// one-line description.
#include <cstdio>

#include "media/uMediaProbe.h"
#include "model/uProjectJson.h"
#include "platform/uPaths.h"
#include "uCliCommands.h"

namespace {

int RunProbe(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "Использование: ruko-cli probe ФАЙЛ\n");
    return 1;
  }
  TMediaInfo info;
  std::string error;
  if (!ProbeMedia(ExpandFileName(args[0]), info, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("%s\n%s\n", MediaInfoToText(info).c_str(), DescribeMedia(info).c_str());
  return 0;
}

TCliRegistrar reg("probe", "probe ФАЙЛ", &RunProbe);

}  // namespace
