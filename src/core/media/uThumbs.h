// Thumbnails of the media pool: one 160x90 letterboxed PNG per source in the project's cache
// folder, made by ffmpeg on a worker thread.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "tools/uThread.h"

struct TThumbRequest {
  std::string Source;     // the media file
  std::string ThumbFile;  // the PNG to produce
  double Time = 0;        // where in the source, seconds
  std::string ItemId;     // the pool item it is for; only the main window reads it
};
using TThumbRequests = std::vector<TThumbRequest>;

inline constexpr int kThumbWidth = 160;
inline constexpr int kThumbHeight = 90;

// <cache>/thumbs/<md5 of key>.png
std::string ThumbPath(const std::string& cache_folder, const std::string& key);
// 0 for no duration, else a tenth of it but at most 5 s.
double ThumbTime(double duration);

// Makes the missing thumbnails of its requests. Created suspended and owned by the main
// window, which starts it, may terminate it, waits for it and deletes it.
class TThumbThread : public TWorkerThread {
 public:
  explicit TThumbThread(const TThumbRequests& requests);
  ~TThumbThread() override;

  // Called on the GUI thread (the worker waits) for each request whose thumbnail exists.
  // Set before Start.
  std::function<void(TThumbThread*, const std::string& source, const std::string& thumb)> OnThumb;

  int Handled() const { return handled_; }
  int CurrentIndex() const { return current_; }

 protected:
  void Execute() override;

 private:
  bool MakeThumb(const TThumbRequest& request);

  const TThumbRequests requests_;  // copied at creation, read by the worker only
  std::atomic<int> handled_{0};    // written by the worker, read by the GUI timer
  std::atomic<int> current_{-1};   // written by the worker, read by the GUI timer
};
