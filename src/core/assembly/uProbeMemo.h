// ffprobe's answers about a source's format and streams, remembered for the process: the
// editor assembles the same sources again and again, and what ffprobe says of a file's streams
// does not change while neither the file nor ffprobe does. An answer is kept with the stamps
// (platform/uFileIdentity.h) of the files it was read from, and asked again once one differs.
// Only answers that depend on nothing else belong here, never one that depends on the edit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/uFileIdentity.h"
#include "platform/uThreadSafety.h"
#include "tools/uProcRunner.h"

// Runs ffprobe with the arguments and hands back its standard output; false when it failed.
using TProbeRun = std::function<bool(const TArgs& args, std::string& answer)>;

// A bounded memo of probe answers, each to one argument list about the files it reads. Any
// thread may use it; the lock is never held while a probe runs (two threads asking the same
// question at once may both run it).
class TProbeMemo {
 public:
  explicit TProbeMemo(size_t capacity) : capacity_(capacity) {}

  // probe's answer to args, which reads nothing but the files named in sources (the program
  // and the file it asks about): the remembered one when args were answered while each of them
  // was as it is now, else probe's, kept when it succeeded and no source changed while it ran.
  // The answer used least recently goes when the memo is full.
  bool Answer(const TArgs& args, const std::vector<std::string>& sources, const TProbeRun& probe,
              std::string& answer);
  size_t Size() const;

 private:
  using TKey = std::pair<std::vector<std::string>, TArgs>;
  struct TEntry {
    std::vector<TFileStamp> Stamps;
    std::string Answer;
    uint64_t LastUse = 0;
  };
  bool Recall(const TKey& key, const std::vector<TFileStamp>& stamps, std::string& answer);
  void Keep(const TKey& key, const std::vector<TFileStamp>& stamps, const std::string& answer);

  const size_t capacity_;
  mutable TMutex lock_;
  std::map<TKey, TEntry> entries_ GUARDED_BY(lock_);
  uint64_t uses_ GUARDED_BY(lock_) = 0;
};

// The process's memo (256 answers) asked about file, as ffprobe (FfprobePath) answers it.
bool ProbeUnchangedFile(const std::string& file, const TArgs& args, const TProbeRun& probe,
                        std::string& answer);
