// Keyframe indexes made on a worker: for the timeline's keyframe ticks and the edge mode after
// a left trim, so that listing packets with ffprobe (seconds for a long file that is no MP4)
// never holds up the GUI thread. Owned by the timeline control; one batch of files per run.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "model/uMediaTypes.h"
#include "tools/uThread.h"

class TKeyframeThread : public TWorkerThread {
 public:
  TKeyframeThread(const std::string& cache_folder, const std::vector<std::string>& files);
  ~TKeyframeThread() override;

  // Called through Synchronize for each file, in order: its index, or ok false. Set before
  // Start.
  std::function<void(const std::string& file, bool ok, const TKeyframeIndex& index)> OnIndex;

  int Done() const { return done_; }

 protected:
  void Execute() override;

 private:
  const std::string cache_folder_;
  const std::vector<std::string> files_;  // copied at creation, read by the worker only
  std::atomic<int> done_{0};              // written by the worker
};
