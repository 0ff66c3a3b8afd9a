// ruko-cli probe FILE: the info object as a project file stores it, then the pool's
// one-line description.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "media/uMediaProbe.h"
#include "model/uProjectJson.h"
#include "platform/uPaths.h"
#include "uCliCommands.h"

namespace {

// Both forms are built from the same two texts, MediaInfoToText and DescribeMedia; --json merely
// wraps them in one object.
int RunProbe(const TCliArgs& args) {
  const bool json = args.Has("--json");
  TMediaInfo info;
  std::string error;
  if (!ProbeMedia(ExpandFileName(args.positional[0]), info, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (json) {
    nlohmann::ordered_json root;
    // Parsed back from text so that info is nested as an object and not as a quoted string. The
    // ordered type keeps the keys in the order the text has them.
    root["info"] = nlohmann::ordered_json::parse(MediaInfoToText(info));
    root["description"] = DescribeMedia(info);
    // The replace handler matters for text that is not valid UTF-8: by default dump throws on it,
    // here the bad bytes become the replacement character.
    std::printf("%s\n", root.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    return 0;
  }
  std::printf("%s\n%s\n", MediaInfoToText(info).c_str(), DescribeMedia(info).c_str());
  return 0;
}

TCliRegistrar reg({"probe",
                   "probe ФАЙЛ [--json]",
                   &RunProbe,
                   "Параметры файла по ffprobe — так, как их хранит проект, — и описание в одну\n"
                   "строку. С --json — один объект JSON с ключами info и description.\n",
                   {{"--json"}},
                   1,
                   1});

}  // namespace
