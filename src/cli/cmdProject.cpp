// ruko-cli info PROJECT and ruko-cli resave IN OUT.
#include <cstdio>

#include "assembly/uOutputGuard.h"
#include "base/uAppTypes.h"
#include "media/uRateRepair.h"
#include "media/uRotationRefresh.h"
#include "model/uProject.h"
#include "platform/uPaths.h"
#include "uCliCommands.h"

namespace {

// A clip whose media id finds no item in the project prints as "-", which keeps the number of
// columns the same.
std::string MediaFileName(const TProject& project, const TClip& clip) {
  const TMediaItem* item = project.FindMediaById(clip.media);
  return item ? ExtractFileName(item->path) : std::string("-");
}

// One line for the track, then one indented line per clip. Kinds other than Audio are shown as
// "video"; the mute and solo marks are appended only when set.
void PrintTrack(const TProject& project, const TTrack& track) {
  std::printf("%s %s (%s)%s%s\n", track.id.c_str(), track.name.c_str(),
              track.kind == TTrackKind::Audio ? "audio" : "video", track.muted ? " muted" : "",
              track.solo ? " solo" : "");
  for (const auto& clip : track.clips)
    std::printf("  %s %s %s src_in=%s tl_start=%s duration=%s\n", clip->id.c_str(),
                ClipKindName(clip->kind), MediaFileName(project, *clip).c_str(),
                SecondsToText(clip->src_in).c_str(), SecondsToText(clip->tl_start).c_str(),
                SecondsToText(clip->duration).c_str());
}

// Reads the project and changes nothing on disk; the total duration comes last, after the tracks.
int RunInfo(const TCliArgs& args) {
  TProject project;
  std::string error;
  if (!project.LoadFromFile(args.positional[0], error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  for (const auto& track : project.tracks) PrintTrack(project, *track);
  std::printf("duration=%s\n", SecondsToText(project.Duration()).c_str());
  return 0;
}

// Load, refuse, repair, save, in that order: the output path is written to only after the load
// succeeded and the refusal came back empty.
int RunResave(const TCliArgs& args) {
  TProject project;
  std::string error;
  if (!project.LoadFromFile(args.positional[0], error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // Has to come before the repairs and the save, since it judges the target path while nothing has
  // been written yet.
  const std::string refusal = ProjectCopyRefusal(project, args.positional[1]);
  if (!refusal.empty()) {
    std::fprintf(stderr, "%s\n", refusal.c_str());
    return 1;
  }
  // Both calls work on the loaded project in memory, so they must precede SaveToFile for their
  // changes to reach the new file.
  ReprobeUnknownRates(project);
  RefreshRotations(project);
  if (!project.SaveToFile(args.positional[1], error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}

TCliRegistrar g_info(
    {"info", "info ПРОЕКТ", &RunInfo, "Дорожки и клипы проекта и его длительность.\n", {}, 1, 1});
// Exactly two positionals, which RunResave indexes without checking.
TCliRegistrar g_resave({"resave",
                        "resave ВХОД ВЫХОД",
                        &RunResave,
                        "Читает проект (исправляя старые файлы, неизвестные частоты кадров\n"
                        "читая из самих файлов) и записывает его заново.\n",
                        {},
                        2,
                        2});

}  // namespace
