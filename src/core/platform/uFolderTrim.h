// Keeps a cache folder within a size: the files used least recently go first. A file counts as
// used when it was last modified (readers touch the files they take), so no index is kept.
#pragma once

#include <cstdint>
#include <string>

struct TFolderTrim {
  int64_t BytesBefore = 0;  // what the regular files directly in the folder held
  int64_t BytesAfter = 0;
  int Removed = 0;
};

// When the regular files directly in folder hold more than high bytes, deletes them oldest
// modification first (the name breaks a tie) until they hold at most low bytes. A missing
// folder holds nothing; a file that cannot be deleted is skipped and still counted.
TFolderTrim TrimFolderToSize(const std::string& folder, int64_t high, int64_t low);
