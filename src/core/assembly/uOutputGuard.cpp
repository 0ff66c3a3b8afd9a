/*
 * Decides whether a path may be written to, or a source read, and answers with a refusal text or
 * an empty string. Files that exist are compared by device and inode through IdOf and RoleOf, so
 * links and other spellings of a name do not matter. A file still to be made has no inode, so
 * SameFuturePath and the cache check compare its resolved folder instead. Nothing is created or
 * changed here, and the answers describe the disk at the moment of the call.
 */
#include "assembly/uOutputGuard.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include "platform/uFileIdentity.h"
#include "platform/uPaths.h"
#include "platform/uSafeFiles.h"

namespace {

// An inode number is unique only within its device, so both are needed to tell files apart.
struct TFileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const TFileId&) const = default;
};

// stat follows symbolic links, so a link yields the id of its target, and hard links share one id.
// False for an empty path or one that cannot be queried; id is then left as it was.
bool IdOf(const std::string& path, TFileId& id) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
  id = {st.st_dev, st.st_ino};
  return true;
}

// The path with every link and "." or ".." resolved; empty when it does not exist.
std::string Resolved(const std::string& path) {
  // Given a null buffer, realpath allocates the result with malloc, so it has to be released with
  // free.
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : std::string();
}

// Both paths must be resolved already, as this compares text only. The trailing delimiter keeps
// /p/cache2 from passing as inside /p/cache, and adding it to path as well makes the folder count
// as inside itself.
bool IsInside(const std::string& path, const std::string& folder) {
  const std::string prefix = IncludeTrailingDelimiter(folder);
  return IncludeTrailingDelimiter(path).rfind(prefix, 0) == 0;
}

// The folder the output would be written into, resolved (its name may not exist yet).
std::string ResolvedOutputFolder(const std::string& output) {
  return Resolved(ExtractFileDir(ExpandFileName(output)));
}

}  // namespace

namespace {

// What of the project the existing file at path is: "" (none), the project file or a source;
// name gets the project's own spelling of it.
enum class TProjectFileRole { None, Project, Source };

// name is set only when the role is not None. The project file is tested before the pool, and for
// a source both its own path and its normalized file are tested, since either may be in use.
TProjectFileRole RoleOf(const TProject& project, const std::string& path, std::string& name) {
  TFileId target;
  if (!IdOf(path, target)) return TProjectFileRole::None;  // a new file is nothing of the edit
  TFileId other;
  if (IdOf(project.FileName, other) && other == target) {
    name = project.FileName;
    return TProjectFileRole::Project;
  }
  for (const auto& item : project.pool)
    for (const std::string& source : {item->path, item->normalized_path})
      if (IdOf(ExpandFileName(source), other) && other == target) {
        name = source;
        return TProjectFileRole::Source;
      }
  return TProjectFileRole::None;
}

// Both paths name one file, made or still to be made (the output exists only after the run).
bool SameFuturePath(const std::string& a, const std::string& b) {
  // Equal text or the same existing file settles it. Otherwise the resolved folders and the bare
  // names must match: if /v/link points to /v/out, then /v/link/a.mp4 and /v/out/a.mp4 are one
  // future file. Folders that do not exist resolve to empty and are not taken as equal.
  if (a == b || IsSameFile(a, b)) return true;
  const std::string folder_a = ResolvedOutputFolder(a), folder_b = ResolvedOutputFolder(b);
  return !folder_a.empty() && folder_a == folder_b && ExtractFileName(a) == ExtractFileName(b);
}

}  // namespace

std::string OutputPathRefusal(const TProject& project, const std::string& output) {
  const std::string path = ExpandFileName(output);
  if (IsSpecialFile(path)) return "Нельзя собирать ролик сюда: " + NotRegularFileMessage(path);
  const std::string cache = Resolved(ExcludeTrailingDelimiter(project.CacheDir()));
  const std::string folder = ResolvedOutputFolder(path);
  // The cache folder and the output's folder are both resolved first, so a link leading into the
  // cache is recognised. A folder that does not exist has nothing to compare, and the check moves
  // on.
  if (!cache.empty() && !folder.empty() && IsInside(folder, cache))
    return "Нельзя собирать ролик в папку кэша проекта: " + project.CacheDir();
  std::string name;
  switch (RoleOf(project, path, name)) {
    case TProjectFileRole::Project:
      return "Нельзя собирать ролик в файл проекта: " + name;
    case TProjectFileRole::Source:
      return "Нельзя собирать ролик в исходный файл монтажа: " + name + ". Выберите другое имя.";
    case TProjectFileRole::None:
      break;
  }
  return {};
}

std::string ReportPathRefusal(const TProject& project, const std::string& output,
                              const std::string& report) {
  const std::string path = ExpandFileName(report);
  // Checked apart from RoleOf, which knows only the project's own files and returns None for a
  // path that does not exist yet.
  if (SameFuturePath(path, ExpandFileName(output)))
    return "Нельзя записать отчёт в файл ролика: " + output;
  std::string name;
  switch (RoleOf(project, path, name)) {
    case TProjectFileRole::Project:
      return "Нельзя записать отчёт в файл проекта: " + name;
    case TProjectFileRole::Source:
      return "Нельзя записать отчёт в исходный файл монтажа: " + name;
    case TProjectFileRole::None:
      break;
  }
  return {};
}

std::string ProjectCopyRefusal(const TProject& project, const std::string& target) {
  std::string name;
  // The Project role passes on purpose: writing over the project's own file is an ordinary save.
  if (RoleOf(project, ExpandFileName(target), name) == TProjectFileRole::Source)
    return "Нельзя записать проект в исходный файл монтажа: " + name;
  return {};
}

namespace {

std::string SpecialSourceMessage(const std::string& path) {
  return "Источник — " + NotRegularFileMessage(path);
}

}  // namespace

// Stops at the first special file. Empty paths are skipped, and the message gives the path as the
// project spells it.
std::string SourceFilesRefusal(const TProject& project) {
  for (const auto& item : project.pool)
    for (const std::string& source : {item->path, item->normalized_path})
      if (!source.empty() && IsSpecialFile(ExpandFileName(source)))
        return SpecialSourceMessage(source);
  return {};
}

// Goes through video before audio, and within a segment through its file and picture before its
// layers; the first special file found is reported.
std::string SegmentFilesRefusal(const TFlatSegmentArray& video, const TFlatSegmentArray& audio) {
  for (const TFlatSegmentArray* list : {&video, &audio})
    for (const TFlatSegment& segment : *list) {
      for (const std::string& path : {segment.File, segment.ImagePath})
        if (IsSpecialFile(path)) return SpecialSourceMessage(path);
      for (const TSegmentLayer& layer : segment.Layers)
        if (IsSpecialFile(layer.File)) return SpecialSourceMessage(layer.File);
    }
  return {};
}
