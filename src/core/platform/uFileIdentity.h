// Telling whether two spellings name one file, and naming the temporary sibling a file is
// written under before it is renamed into place (so a failed run never leaves a half file
// under the final name and never destroys what was there).
#pragma once

#include <string>

// True when both paths exist and are the same file: the same path, another spelling of it,
// a symbolic link to it or a hard link to it (same device and inode).
bool IsSameFile(const std::string& a, const std::string& b);

// A fresh name in the folder of path that no file has yet: "." + name + "." + tag + "-" +
// process id + "-" + counter, with path's extension kept at the end (tools choose their
// output format by it). The file is not created.
std::string TemporarySiblingName(const std::string& path, const std::string& tag);

// Renames from over to (replacing it); false and a message from the system on failure.
bool RenameOver(const std::string& from, const std::string& to, std::string& error);
