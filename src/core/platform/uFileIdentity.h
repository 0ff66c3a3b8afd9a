// Telling whether two spellings name one file, and naming the temporary sibling a file is
// written under before it is renamed into place (so a failed run never leaves a half file
// under the final name and never destroys what was there).
#pragma once

#include <cstdint>
#include <string>

// True when both paths exist and are the same file: the same path, another spelling of it,
// a symbolic link to it or a hard link to it (same device and inode).
bool IsSameFile(const std::string& a, const std::string& b);

// One state of a file: which file it is (device, inode) and what the system says of its
// contents (size, the last change of its data and of its inode, in nanoseconds). Rewriting
// the file, in place or by a rename over it, changes the stamp.
struct TFileStamp {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  int64_t Size = 0;
  int64_t ModifiedNs = 0;
  int64_t ChangedNs = 0;
  bool operator==(const TFileStamp&) const = default;
};

// The stamp of the file path names (following links); false when it cannot be read.
bool FileStampOf(const std::string& path, TFileStamp& stamp);

// A fresh name in the folder of path that no file has yet: "." + name + "." + tag + "-" +
// process id + "-" + counter, with path's extension kept at the end (tools choose their
// output format by it). The name is cut (between two characters) so that the sibling's name
// stays within the system's limit however long path's is. The file is not created.
std::string TemporarySiblingName(const std::string& path, const std::string& tag);

// Renames from over to (replacing it); false and a message from the system on failure.
bool RenameOver(const std::string& from, const std::string& to, std::string& error);
