/*
 * Builds an assembly plan through a chain of checks that returns at the first refusal and sets Ok
 * only at the chain's end. Flattening comes first because the segments, requests and lengths used
 * later are all read from its result. A project without picture then leaves for its own branch,
 * with its own length and container rules. Fields filled before a refusal stay in the plan, so Ok
 * tells whether to go on. The container question and the start log only read the plan.
 */
#include "assembly/uExportCommand.h"

#include <algorithm>

#include "assembly/uExportSound.h"
#include "assembly/uFlatten.h"
#include "base/uAppTypes.h"
#include "platform/uPaths.h"

namespace {

// Reads the clips themselves, not the flattened segments, so a precise edge counts even where
// another clip covers it.
bool AnyPreciseClip(const TProject& project) {
  for (const auto& track : project.tracks)
    for (const auto& clip : track->clips)
      if (clip->edge_in == TEdgeMode::Precise || clip->edge_out == TEdgeMode::Precise) return true;
  return false;
}

// The files of the clips on the timeline that are not there, each name once.
std::vector<std::string> MissingClipFiles(const TProject& project) {
  std::vector<std::string> names;
  std::vector<const TMediaItem*> seen;
  for (const auto& track : project.tracks)
    for (const auto& clip : track->clips) {
      const TMediaItem* item = project.FindMediaById(clip->media);
      if (!item || std::find(seen.begin(), seen.end(), item) != seen.end()) continue;
      // Marked before the disk check, so an item used by many clips is looked up on disk once,
      // present or not.
      seen.push_back(item);
      if (!FileExists(item->EffectivePath())) names.push_back(ExtractFileName(item->path));
    }
  return names;
}

// A project without picture writes its sound alone: the black of its gaps is not needed, and
// a picture on its video tracks has no frame to be shown in.
bool PlanSoundOnly(const TProject& project, TAssemblyPlan& plan) {
  plan.SoundOnly = true;
  for (const TFlatSegment& segment : plan.Video)
    if (segment.Kind != fsGap) {
      plan.Refusal = kNoPictureParameters;
      return false;
    }
  TGenRequests needed;
  // Requests for black are dropped here, or they would trip the refusal below; any other kind
  // still stops the command.
  for (const TGenRequest& request : plan.Requests)
    if (request.Kind != grBlack) needed.push_back(request);
  plan.Requests = needed;
  for (const TFlatSegment& segment : plan.Audio) plan.TotalLength += segment.Duration;
  // The container that holds the project's sound as it is, so that it is copied.
  const bool mp4 = ContainerHoldsSound("ролик.mp4", project.master.audio_codec);
  // Replaces the extension PlanAssembly proposed: a precise clip gives .mkv even when MP4 could
  // hold the sound.
  plan.ProposedExtension = mp4 && !plan.HasPreciseClips ? ".mp4" : ".mkv";
  plan.ProposedName = std::string("ролик") + plan.ProposedExtension;
  if (!plan.Requests.empty()) {
    plan.Refusal = kInsertsNotReady;
    return false;
  }
  plan.Ok = true;
  return true;
}

}  // namespace

std::string MissingFilesRefusal(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  return InvariantFormat("Нет %s проекта: %s. Найдите их: «Файл → Найти пропавшие файлы...».",
                         names.size() == 1 ? "файла" : "файлов", list.c_str());
}

TAssemblyPlan PlanAssembly(const TProject& project, const std::function<bool()>& cancelled) {
  TAssemblyPlan plan;
  plan.HasPreciseClips = AnyPreciseClip(project);
  plan.ProposedExtension = plan.HasPreciseClips ? ".mkv" : ".mp4";
  plan.ProposedName = std::string("ролик") + plan.ProposedExtension;
  if (!FlattenTimeline(project, plan.Video, plan.Audio, plan.Requests, cancelled)) {
    plan.Refusal = kNothingToAssemble;
    return plan;
  }
  // Checked before the requests, so a project with both problems is told of its files first.
  if (std::vector<std::string> missing = MissingClipFiles(project); !missing.empty()) {
    plan.Refusal = MissingFilesRefusal(missing);
    return plan;
  }
  if (!project.master.has_video) {
    // The result can be ignored: Ok or Refusal is already in the plan.
    PlanSoundOnly(project, plan);
    return plan;
  }
  for (const TFlatSegment& segment : plan.Video) {
    plan.TotalLength += segment.Duration;
    // A segment that meets both conditions counts once: 10 s copied, 4 s rendered and 6 s layered
    // give 10 of 20 s.
    if (segment.NeedsRender || !segment.Layers.empty()) plan.ReencodedLength += segment.Duration;
  }
  // At exactly 0.5 s nothing is asked, though ReencodedLength keeps its value.
  if (plan.ReencodedLength > 0.5)
    plan.ReencodeQuestion =
        "Часть ролика придётся пересобрать: " + SecondsToText(plan.ReencodedLength) + " с из " +
        SecondsToText(plan.TotalLength) +
        ".\r\n\r\nПересобираются участки с наложением, переходами, прозрачностью и куски "
        "файлов, не совпадающих с параметрами проекта. Остальное копируется без потерь и почти "
        "мгновенно.\r\n\r\nПродолжить?";
  if (!plan.Requests.empty()) {
    plan.Refusal = kInsertsNotReady;
    return plan;
  }
  plan.Ok = true;
  return plan;
}

std::string ContainerQuestion(const TAssemblyPlan& plan, const std::string& path) {
  // Lowercased first, so "A.MKV" raises no question.
  if (!plan.HasPreciseClips || LowerAscii(ExtractFileExt(path)) == ".mkv") return {};
  return "В монтаже есть точные резы. В MP4 перекодированный стык может воспроизводиться "
         "неправильно — надёжнее MKV.\r\n\r\nВсё равно собрать в выбранный контейнер?";
}

std::vector<std::string> AssemblyStartLog(const TAssemblyPlan& plan, const std::string& path) {
  const int count = static_cast<int>(plan.SoundOnly ? plan.Audio.size() : plan.Video.size());
  return {"Сборка в " + path, InvariantFormat("%d %s, длительность %s с", count,
                                              PluralRu(count, "кусок", "куска", "кусков").c_str(),
                                              SecondsToText(plan.TotalLength).c_str())};
}
