// ruko-cli remux IN OUT: one file into another container by stream copy, the same run as the
// editor's remux window (temporary file renamed into place, the source never overwritten).
#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "assembly/uRemuxQueue.h"
#include "platform/uPaths.h"
#include "tools/uFfmpegCmd.h"
#include "uCliCommands.h"

namespace {

// Stdout receives just the target path, and only on success, so a script can read it; progress and
// errors go to stderr.
int RunRemux(const TCliArgs& args) {
  std::string message;
  if (!CheckTools(message)) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
  }
  TRemuxEntry entry;
  entry.source = ExpandFileName(args.positional[0]);
  entry.target = ExpandFileName(args.positional[1]);
  const bool terminal = ::isatty(STDERR_FILENO) == 1;
  // The last percentage drawn; -1 means none yet, so that 0% is drawn too.
  int shown = -1;
  TRemuxHooks hooks;
  // Redraws only when the whole percent changes: 0.251 and 0.258 both floor to 25 and give one
  // update. The carriage return rewrites the same line. It captures locals by reference, so hooks
  // must not outlive this function.
  hooks.progress = [&](double fraction) {
    int percent = static_cast<int>(std::floor(fraction * 100));
    if (!terminal || percent == shown) return;
    shown = percent;
    std::fprintf(stderr, "\rПерепаковка: %3d%%", percent);
  };
  // A missing source is not probed and gets duration 0; the call is still made, and its outcome is
  // read from entry.state.
  RemuxFile(entry, FileExists(entry.source) ? ProbeRemuxDuration(entry.source) : 0, hooks);
  // Ends the progress line so that the next message starts on its own; skipped when nothing was
  // drawn.
  if (shown >= 0) std::fprintf(stderr, "\n");
  if (entry.state != rsDone) {
    std::fprintf(stderr, "%s: %s\n", RemuxStateText(entry.state).c_str(), entry.message.c_str());
    return 1;
  }
  std::printf("%s\n", entry.target.c_str());
  return 0;
}

TCliRegistrar reg({"remux",
                   "remux ИСХОДНЫЙ ЦЕЛЕВОЙ",
                   &RunRemux,
                   "Переносит все потоки файла в контейнер, который называет расширение\n"
                   "ЦЕЛЕВОГО (.mp4, .mkv, .mov ...), без перекодирования. Файл пишется под\n"
                   "временным именем и переименовывается, когда готов; целевой путь, который\n"
                   "указывает на сам исходный файл, отвергается. Ход работы — в stderr, когда\n"
                   "это терминал; путь готового файла — в stdout.\n",
                   {},
                   2,
                   2});

}  // namespace
