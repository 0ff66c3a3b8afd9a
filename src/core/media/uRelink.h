// Missing media and finding it again: which pool items' files are gone, a search of a folder
// the user names for files of the same name and size (and duration, where several remain),
// and the relink itself, which moves the derived files of the cache along with the path.
// The search runs on a worker; marking and applying run on the owner's thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "model/uProject.h"
#include "tools/uThread.h"

// Checks every pool item's file: sets `missing` and, for files present whose size is not
// known yet, records it. Returns how many are missing.
int MarkMissingMedia(TProject& project);
// The file names of the missing items, in pool order.
std::vector<std::string> MissingMediaNames(const TProject& project);

// What the search needs of one missing item (a copy, so it can run on a worker).
struct TRelinkWanted {
  std::string item_id;
  std::string path;       // the path the project holds
  int64_t file_size = 0;  // 0: not known
  double duration = 0;    // 0: not known
};
using TRelinkWantedList = std::vector<TRelinkWanted>;

struct TRelinkMatch {
  std::string item_id;
  std::string old_path;
  std::string new_path;
};
using TRelinkMatches = std::vector<TRelinkMatch>;

TRelinkWantedList MissingMediaWanted(const TProject& project);

// Looks through folder and its sub-folders (links not followed) for each wanted file: same
// name; same size when it is known; among several left, the one whose probed duration is
// within 0.05 s of the known one. A file that fits no single candidate is left out. cancelled,
// when given, is polled between entries.
TRelinkMatches FindRelinkMatches(const std::string& folder, const TRelinkWantedList& wanted,
                                 const std::function<bool()>& cancelled = {});

// Points the items at their new files (one undo step, pushed here when anything changes) and
// copies the keyframe index, peaks and thumbnail of the old path to the new path's names in
// the cache folder, so nothing has to be computed again. Returns how many items changed.
int ApplyRelink(TProject& project, const TRelinkMatches& matches);

// The search on a worker thread; the owner reads Matches() after it has finished.
class TRelinkThread : public TWorkerThread {
 public:
  TRelinkThread(const std::string& folder, const TRelinkWantedList& wanted);
  ~TRelinkThread() override;
  const TRelinkMatches& Matches() const { return matches_; }  // after the end only

 protected:
  void Execute() override;

 private:
  const std::string folder_;
  const TRelinkWantedList wanted_;
  TRelinkMatches matches_;  // written by the worker, read after it ended
};
