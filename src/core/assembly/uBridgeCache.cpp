/*
 * Turns a bridge job into an MD5 key, the key into a file path, and reads or writes the ADTS bytes
 * kept there. The key hashes the scheme, the tool, the encode's arguments and what each piece
 * reads, with run-specific names neutralised first. The functions share no state but a counter for
 * temporary names.
 */
#include "assembly/uBridgeCache.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/uAppTypes.h"
#include "media/uAdtsFrames.h"
#include "platform/uFileIdentity.h"
#include "platform/uPaths.h"

namespace {

// Bumped when what a key covers changes, so that old entries are never taken.
constexpr const char* kKeyScheme = "ruko-bridge-1";

std::atomic<unsigned> g_part_counter{0};

std::string SystemMessage() { return std::strerror(errno); }

// What piece j reads, beyond its place in the argument list.
std::string PieceContent(const TBridgeJob& job, size_t j) {
  const TSoundPiece& piece = job.Encode.Pieces[j];
  if (piece.Source == TSoundPiece::Silence) return "silence";
  if (piece.Source == TSoundPiece::Adts && j < job.Snippets.size())
    return "adts " + Md5Hex(job.Snippets[j]);
  return "file " + FileIdentity(piece.Path);
}

}  // namespace

std::string FileIdentity(const std::string& path) {
  // Either a new size or a new time changes the key, without reading the file's contents.
  return path + '\0' + std::to_string(FileSizeOf(path)) + '\0' +
         std::to_string(FileModifiedNs(path));
}

std::string BridgeCacheKey(const TBridgeJob& job, const TBridgeFormat& format) {
  TBridgeEncode alone = job.Encode;
  // A fixed output name keeps the run's own path out of the arguments, and so out of the key.
  alone.Out = "out";
  // A snippet's name differs from run to run; its bytes stand in for it below.
  for (TSoundPiece& piece : alone.Pieces)
    if (piece.Source == TSoundPiece::Adts) piece.Path = "snippet";
  std::string text = kKeyScheme;
  // The NUL keeps neighbours apart: "ab", "c" and "a", "bc" would otherwise hash alike.
  text += '\0' + format.Tool;
  for (const std::string& arg :
       BridgeEncodeArgs({alone}, format.SampleRate, format.Channels, format.Encoder, format.Kbps))
    text += '\0' + arg;
  for (size_t j = 0; j < alone.Pieces.size(); ++j) text += '\0' + PieceContent(job, j);
  return Md5Hex(text);
}

std::string BridgeCacheFolder(const std::string& project_cache) {
  if (project_cache.empty()) return "";
  return IncludeTrailingDelimiter(project_cache) + "bridges" + PathDelim;
}

std::string BridgeCachePath(const std::string& folder, const std::string& key) {
  // Plain concatenation, so folder must already end with its delimiter.
  return folder + key + ".aac";
}

bool ReadCachedBridge(const std::string& path, std::string& bytes) {
  std::string error;
  // On false, bytes may still hold the rejected contents.
  return ReadFileText(path, bytes, error) && CountAdtsFrames(bytes) > 0;
}

bool StoreCachedBridge(const std::string& path, const std::string& bytes, std::string& error) {
  // The PID separates processes, the counter stores within one process.
  const std::string part = path + ".part-" + std::to_string(::getpid()) + "-" +
                           std::to_string(g_part_counter.fetch_add(1));
  FILE* out = std::fopen(part.c_str(), "wb");
  if (!out) {
    error = part + ": " + SystemMessage();
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  // Closed even after a short write; buffered bytes may fail to reach the disk only here.
  const bool closed = std::fclose(out) == 0;
  if (!written || !closed) {
    error = part + ": " + SystemMessage();
    std::remove(part.c_str());
    return false;
  }
  if (!RenameOver(part, path, error)) {
    error = path + ": " + error;
    std::remove(part.c_str());
    return false;
  }
  return true;
}
