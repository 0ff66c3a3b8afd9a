// TExportThread: the encoded bridges of a copied sound taken from the project's cache and
// stored there (uBridgeCache). The cache only saves work: a bridge it cannot give is encoded,
// and a bridge it cannot keep costs one log line, never the assembly.
#include <algorithm>

#include "assembly/uBridgeCache.h"
#include "assembly/uExport.h"
#include "platform/uFolderTrim.h"
#include "platform/uPaths.h"

void TExportThread::SetCacheFolder(const std::string& folder) {
  bridge_cache_ = BridgeCacheFolder(folder);
}

size_t TExportThread::TakeCachedBridges(std::vector<TBridgeJob>& jobs) {
  size_t taken = 0;
  std::string bytes;
  for (TBridgeJob& job : jobs) {
    if (job.Key.empty()) continue;
    const std::string cached = BridgeCachePath(bridge_cache_, job.Key);
    if (!ReadCachedBridge(cached, bytes) || !WriteScratchFile(job.Encode.Out, bytes)) continue;
    // The trim keeps what was used last.
    TouchFile(cached);
    job.FromCache = true;
    ++taken;
  }
  return taken;
}

bool TExportThread::WriteBridgeSnippets(TBridgeJob& job) {
  bool all = true;
  for (size_t j = 0; j < job.Encode.Pieces.size(); ++j) {
    TSoundPiece& piece = job.Encode.Pieces[j];
    if (piece.Source != TSoundPiece::Adts) continue;
    if (WriteScratchFile(piece.Path, job.Snippets[j])) continue;
    // Without its snippet the part is decoded from the source itself.
    piece = job.Fallbacks[j];
    job.Snippets[j].clear();
    all = false;
  }
  return all;
}

void TExportThread::StoreNewBridges(const std::vector<TBridgeJob>& jobs) {
  const auto is_new = [](const TBridgeJob& job) { return !job.Key.empty() && !job.FromCache; };
  if (std::none_of(jobs.begin(), jobs.end(), is_new)) return;
  std::string error;
  if (!ForceDirectories(ExcludeTrailingDelimiter(bridge_cache_)))
    error = "не удалось создать папку " + bridge_cache_;
  for (const TBridgeJob& job : jobs) {
    if (!error.empty()) break;
    if (!is_new(job)) continue;
    std::string bytes;
    if (!ReadFileText(job.Encode.Out, bytes, error))
      error = job.Encode.Out + ": " + error;
    else
      StoreCachedBridge(BridgeCachePath(bridge_cache_, job.Key), bytes, error);
  }
  if (!error.empty()) Log("ВНИМАНИЕ: стыки звука не сохранены в кэше проекта (" + error + ").");
  TrimFolderToSize(bridge_cache_, kBridgeCacheHigh, kBridgeCacheLow);
}
