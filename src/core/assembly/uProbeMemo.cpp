/*
 * Answers a probe from memory while the files behind it keep their stamps, and runs it otherwise.
 * Answer stamps the sources, tries Recall, and on a miss runs the probe and passes a successful
 * result to Keep. The lock is taken inside Recall, Keep and Size, so neither stamping nor probing
 * blocks other threads.
 */
#include "assembly/uProbeMemo.h"

#include "tools/uFfmpegCmd.h"

namespace {

constexpr size_t kProcessMemoAnswers = 256;

bool StampsOf(const std::vector<std::string>& files, std::vector<TFileStamp>& stamps) {
  stamps.assign(files.size(), TFileStamp{});
  for (size_t i = 0; i < files.size(); ++i)
    if (!FileStampOf(files[i], stamps[i])) return false;
  return true;
}

}  // namespace

bool TProbeMemo::Answer(const TArgs& args, const std::vector<std::string>& sources,
                        const TProbeRun& probe, std::string& answer) {
  const TKey key{sources, args};
  std::vector<TFileStamp> before;
  // A file that cannot be stamped is probed every time and never remembered.
  const bool stamped = StampsOf(sources, before);
  if (stamped && Recall(key, before, answer)) return true;
  answer.clear();
  if (!probe(args, answer)) return false;
  // Stamped a second time because a file changed during the probe would tie the answer to a state
  // it may not describe.
  std::vector<TFileStamp> after;
  if (stamped && StampsOf(sources, after) && after == before) Keep(key, before, answer);
  return true;
}

size_t TProbeMemo::Size() const {
  TMutexLock hold(lock_);
  return entries_.size();
}

bool TProbeMemo::Recall(const TKey& key, const std::vector<TFileStamp>& stamps,
                        std::string& answer) {
  TMutexLock hold(lock_);
  auto found = entries_.find(key);
  if (found == entries_.end()) return false;
  if (found->second.Stamps != stamps) {
    entries_.erase(found);  // about a file that has changed since
    return false;
  }
  found->second.LastUse = ++uses_;
  answer = found->second.Answer;
  return true;
}

void TProbeMemo::Keep(const TKey& key, const std::vector<TFileStamp>& stamps,
                      const std::string& answer) {
  if (capacity_ == 0) return;
  TMutexLock hold(lock_);
  entries_[key] = TEntry{stamps, answer, ++uses_};
  if (entries_.size() <= capacity_) return;
  // Each call adds at most one entry, so one eviction restores the bound. The new entry has the
  // highest LastUse and is never the one removed.
  auto oldest = entries_.begin();
  for (auto it = entries_.begin(); it != entries_.end(); ++it)
    if (it->second.LastUse < oldest->second.LastUse) oldest = it;
  entries_.erase(oldest);
}

bool ProbeUnchangedFile(const std::string& file, const TArgs& args, const TProbeRun& probe,
                        std::string& answer) {
  static TProbeMemo memo(kProcessMemoAnswers);
  // The program's path is a source as well, so a replaced ffprobe makes its old answers stale.
  return memo.Answer(args, {FfprobePath(), file}, probe, answer);
}
