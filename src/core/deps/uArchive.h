// Unpacking a downloaded archive (zip, 7z, tar.xz, tar.gz and what else libarchive reads)
// into a folder, treating every entry as hostile: the whole archive is checked before
// anything is written, and an entry with an absolute path or "..", a link pointing out of
// the folder, a device or other special file, or an archive that unpacks to more than the
// limits is refused. Links inside the folder are not recreated (nothing we install is one).
#pragma once

#include <cstdint>
#include <string>

struct TArchiveLimits {
  int64_t max_bytes = int64_t{4} * 1024 * 1024 * 1024;  // sum of the unpacked file sizes
  int64_t max_entries = 100000;
};

enum class TUnpackOutcome { Done, Refused, Unreadable };

// Unreadable: libarchive does not know the format or a compression method of it (the caller
// may try 7-Zip); files already unpacked are the caller's to clear. Refused: a hostile or oversized
// archive, or a write failure; error says which.
TUnpackOutcome UnpackArchive(const std::string& archive, const std::string& folder,
                             const TArchiveLimits& limits, std::string& error);

// An entry name as it may be written below the folder: relative, no "..", no empty name;
// false for anything else. Leading "./" parts are dropped.
bool SafeEntryName(const std::string& name, std::string& clean);
// A link at entry (already clean) pointing at target stays inside the folder.
bool LinkStaysInside(const std::string& entry, const std::string& target);
