// A live process whose name is "ruko" (a copy of sleep), standing in for another running
// editor in the project-lock tests. Killed and reaped when the object goes.
#pragma once

#include <sys/types.h>

#include <string>

class TFakeEditor {
 public:
  explicit TFakeEditor(const std::string& folder);  // the copy is made in folder
  ~TFakeEditor();
  TFakeEditor(const TFakeEditor&) = delete;
  TFakeEditor& operator=(const TFakeEditor&) = delete;
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};
