// Path and file helpers standing in for the Windows/LCL file functions: UTF-8 strings,
// the platform's delimiter, the per-user folders and the "beside the executable" rule.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

inline constexpr char PathDelim = '/';

std::string IncludeTrailingDelimiter(const std::string& path);
std::string ExcludeTrailingDelimiter(const std::string& path);
// Folder part with its trailing delimiter ("" when the path has none).
std::string ExtractFilePath(const std::string& path);
// Folder part without a trailing delimiter.
std::string ExtractFileDir(const std::string& path);
std::string ExtractFileName(const std::string& path);
// Extension with its dot (".mp4"), or "" when the name has none.
std::string ExtractFileExt(const std::string& path);
std::string ChangeFileExt(const std::string& path, const std::string& ext);
std::string ExpandFileName(const std::string& path);
std::string LowerAscii(std::string text);

bool FileExists(const std::string& path);  // a regular file (or a link to one)
bool DirectoryExists(const std::string& path);
bool ForceDirectories(const std::string& path);
bool IsFolderWritable(const std::string& folder);
int64_t FileSizeOf(const std::string& path);      // -1 when missing
int64_t FileAgeSeconds(const std::string& path);  // modification time, whole seconds since 1970; -1
int64_t FileModifiedNs(const std::string& path);  // modification time, nanoseconds since 1970; -1
// Sets the file's modification time to now; false when it cannot (missing, read-only).
bool TouchFile(const std::string& path);
bool DeleteFileIfExists(const std::string& path);

// Closes a C stream on every way out of a scope. For streams that are only read: a written
// stream's fclose reports lost data, so writers close by hand and check it.
struct TFileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using TReadFile = std::unique_ptr<FILE, TFileCloser>;

// Reads the whole file; false and a message from the system on failure.
[[nodiscard]] bool ReadFileText(const std::string& path, std::string& text, std::string& error);
// Writes to a temporary file in the same folder, flushes it and renames it over the target,
// so a failed write never destroys what was there before; the temporary file has no name
// while it is written (a killed run leaves nothing), and the new file keeps the earlier one's
// permissions. A target that exists but is no regular file is refused (uSafeFiles.cpp).
[[nodiscard]] bool WriteFileAtomic(const std::string& path, const std::string& text,
                                   std::string& error);
// Writes bytes as path, without a flush (for a run's own temporary files); a failed write
// removes what it wrote. False when it could not.
[[nodiscard]] bool WriteScratchFile(const std::string& path, const std::string& bytes);

// Folder of the running executable, with a trailing delimiter.
std::string ProgramFolder();
// $XDG_CONFIG_HOME (~/.config), $XDG_STATE_HOME (~/.local/state), $XDG_CACHE_HOME (~/.cache),
// $XDG_DATA_HOME (~/.local/share); each with a trailing delimiter.
std::string UserConfigFolder();
std::string UserStateFolder();
std::string UserCacheFolder();
std::string UserDataFolder();

enum class TBesideKind { Log, Cache, Data };
// The program folder when it is writable, otherwise the per-user folder of that kind + "ruko/".
std::string BesideProgramFolder(TBesideKind kind);

// Overrides ProgramFolder (tests and relocated installs); empty restores the real one.
void SetProgramFolderOverride(const std::string& folder);
