// The assembly command without its windows: what the editor's "Собрать ролик..." (and
// ruko-cli assemble) decide before the export thread starts — flatten, refuse, how much will be
// re-encoded and the question about it, the container to propose and the question about a
// precise cut in another container, and the two log lines. Pure functions of the project (they
// only look at the file system to see which inserts exist); GUI thread. After the save dialog
// the command refuses what OutputPathRefusal and SourceFilesRefusal (uOutputGuard) name.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "assembly/uFlatTypes.h"
#include "model/uProject.h"

inline constexpr const char* kNothingToAssemble = "На монтаже нечего собирать.";
inline constexpr const char* kInsertsNotReady =
    "Ещё не готовы вставки для картинок или пустых мест. Подождите, пока они создадутся, и "
    "повторите.";

inline constexpr const char* kNoPictureParameters =
    "В проекте нет видеофайла, и картинке на видеодорожках не из чего взять размер и частоту "
    "кадров. Добавьте видеофайл — параметры картинки возьмутся из него.";

// "Нет файлов проекта: a.mp4, b.mp4. Найдите их: …" for files of clips that are gone.
std::string MissingFilesRefusal(const std::vector<std::string>& names);

struct TAssemblyPlan {
  bool Ok = false;
  // Why the command stops (kNothingToAssemble, the missing files, kInsertsNotReady); empty
  // when Ok.
  std::string Refusal;
  TFlatSegmentArray Video;
  TFlatSegmentArray Audio;
  // The inserts still to make (a refusal when not empty; the lengths and the question are
  // known already, so they can be asked before anything is made).
  TGenRequests Requests;
  double ReencodedLength = 0;  // picture segments that need rendering or have layers
  double TotalLength = 0;      // of the picture segments (of the sound when SoundOnly)
  // The project has no picture: the output is its sound alone.
  bool SoundOnly = false;
  std::string ReencodeQuestion;  // to answer Yes when more than 0.5 s is re-encoded; else empty
  bool HasPreciseClips = false;  // a clip with a precise in- or out-edge
  // ".mkv" with precise clips, else ".mp4"; without picture ".mp4" only when it holds the sound
  std::string ProposedExtension;
  std::string ProposedName;  // "ролик.mkv" or "ролик.mp4"
};

// cancelled (optional) is asked now and then while a long timeline is flattened; a
// cancelled plan is refused as having nothing to assemble.
TAssemblyPlan PlanAssembly(const TProject& project, const std::function<bool()>& cancelled = {});

// With precise clips and a chosen file whose extension is not ".mkv": the question to answer
// Yes before assembling; otherwise empty.
std::string ContainerQuestion(const TAssemblyPlan& plan, const std::string& path);

// "Сборка в " + path and the count of pieces with the total length.
std::vector<std::string> AssemblyStartLog(const TAssemblyPlan& plan, const std::string& path);
