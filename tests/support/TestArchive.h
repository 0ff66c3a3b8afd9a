// Archives of any shape for the installer tests, written with libarchive: deep folders,
// hostile names, links out of the folder, devices, sizes that lie.
#pragma once

#include <string>
#include <vector>

struct TTestEntry {
  enum TKind { File, Folder, Symlink, Hardlink, Device };
  TTestEntry(TKind kind_, std::string name_, std::string data_ = "", std::string link_ = "",
             int mode_ = 0644)
      : kind(kind_),
        name(std::move(name_)),
        data(std::move(data_)),
        link(std::move(link_)),
        mode(mode_) {}
  TKind kind;
  std::string name;
  std::string data;
  std::string link;  // the target of a link
  int mode;
};

// format: "zip", "tar.xz", "tar.gz" or "7z".
bool WriteTestArchive(const std::string& path, const std::string& format,
                      const std::vector<TTestEntry>& entries);
