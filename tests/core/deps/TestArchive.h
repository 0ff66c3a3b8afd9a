// Archives of any shape for the installer tests, written with libarchive: deep folders,
// hostile names, links out of the folder, devices, sizes that lie.
#pragma once

#include <string>
#include <vector>

struct TTestEntry {
  enum TKind { File, Folder, Symlink, Hardlink, Device } kind = File;
  std::string name;
  std::string data;
  std::string link;  // the target of a link
  int mode = 0644;
};

// format: "zip", "tar.xz", "tar.gz" or "7z".
bool WriteTestArchive(const std::string& path, const std::string& format,
                      const std::vector<TTestEntry>& entries);
