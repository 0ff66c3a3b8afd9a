// The project a cut runs through the assembly: the source in the pool, its master parameters
// taken from it, and one clip (with its linked sound) per range, back to back from 0 in the
// order given.
#pragma once

#include <string>

#include "model/uProject.h"
#include "uCutRanges.h"

// False with the message when the source cannot be read or a range cannot be cut from it;
// nothing is written then.
[[nodiscard]] bool BuildCutProject(TProject& project, const std::string& source,
                                   const TCutRanges& ranges, bool precise, std::string& error);

// Removes the in-memory project's cache folder when the cut is done.
class TCutCacheScope {
 public:
  explicit TCutCacheScope(const TProject& project) : project_(project) {}
  ~TCutCacheScope();
  TCutCacheScope(const TCutCacheScope&) = delete;
  TCutCacheScope& operator=(const TCutCacheScope&) = delete;

 private:
  const TProject& project_;
};
