// A unique temporary folder under /tmp for one test; removed with everything in it when the
// object goes out of scope.
#pragma once

#include <string>

class TempDir {
 public:
  // prefix names the folder ("/tmp/<prefix>-XXXXXX") so a leftover one says whose it was.
  explicit TempDir(const std::string& prefix = "ruko-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder with a trailing '/'.
  const std::string& Path() const { return path_; }
  // Path() + name (name may contain sub-folders; they are not created).
  std::string File(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};
