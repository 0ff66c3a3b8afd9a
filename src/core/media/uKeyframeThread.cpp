/*
 * Loads the files' keyframe indexes one by one on the worker and reports each through OnIndex.
 */
#include "media/uKeyframeThread.h"

#include "media/uKeyframeIndex.h"

TKeyframeThread::TKeyframeThread(const std::string& cache_folder,
                                 const std::vector<std::string>& files)
    : cache_folder_(cache_folder), files_(files) {}

// Stops the worker while the members that Execute reads still exist.
TKeyframeThread::~TKeyframeThread() { StopAndWait(); }

void TKeyframeThread::Execute() {
  for (const std::string& file : files_) {
    if (Terminated()) return;
    TKeyframeIndex index;
    std::string error;
    bool ok = LoadKeyframeIndex(cache_folder_, file, index, error);
    // A stop requested during a long load suppresses its report.
    if (Terminated()) return;
    if (OnIndex) Synchronize([&] { OnIndex(file, ok, index); });
    ++done_;
  }
}
