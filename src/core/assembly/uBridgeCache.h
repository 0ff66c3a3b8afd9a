// The encoded bridges of a copied sound, kept in the project's cache folder so that assembling
// the same edit again (or one changed at a few cuts) encodes only the bridges whose inputs
// changed. A bridge is found by the MD5 of everything that decides its sound: its own part of
// the encode's argument list, what each of its pieces reads (a snippet's bytes, a source
// file's path, size and modification time) and the ffmpeg binary that encodes it. (Its bytes
// may also depend on the bridges encoded before it in the same run; any of those encodes of
// the same sound will do.)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "assembly/uExportSound.h"

// The bridges' cache keeps between 48 and 64 MB after an assembly.
inline constexpr int64_t kBridgeCacheHigh = 64ll << 20;
inline constexpr int64_t kBridgeCacheLow = 48ll << 20;

// One bridge of an assembly: its encode, and how it is got.
struct TBridgeJob {
  TBridgeEncode Encode;
  // Per piece: the ADTS bytes of a snippet piece (written to its Path only when the bridge is
  // encoded), empty for other pieces.
  std::vector<std::string> Snippets;
  // Per piece: what a snippet piece becomes when its file cannot be written (the source
  // decoded by ffmpeg); unused for other pieces.
  std::vector<TSoundPiece> Fallbacks;
  std::string Key;         // of the cache; empty: the bridge is not cached
  bool FromCache = false;  // Encode.Out was taken from the cache
};

// How the bridges of an assembly are encoded, and by which ffmpeg (ToolIdentity of it).
struct TBridgeFormat {
  int SampleRate = 48000;
  int Channels = 2;
  std::string Encoder;
  int Kbps = 0;
  std::string Tool;
};

// A file as a cache key sees it: path, size and modification time in nanoseconds.
std::string FileIdentity(const std::string& path);

// The cache key of a job's bridge (32 hex digits).
std::string BridgeCacheKey(const TBridgeJob& job, const TBridgeFormat& format);

// The cache's subfolder of a project's cache folder ("" without one), with its delimiter.
std::string BridgeCacheFolder(const std::string& project_cache);
std::string BridgeCachePath(const std::string& folder, const std::string& key);

// The cached bridge's bytes; false when the file is missing, unreadable, empty or not whole
// ADTS frames from start to end (a truncated write).
bool ReadCachedBridge(const std::string& path, std::string& bytes);

// Stores bytes as path: written under a name of its own (".part-PID-N") and renamed, so that
// a reader never sees half a file. False with a message.
bool StoreCachedBridge(const std::string& path, const std::string& bytes, std::string& error);
