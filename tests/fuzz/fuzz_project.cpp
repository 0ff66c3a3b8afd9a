// libFuzzer target: the project reader on arbitrary text. Whatever it accepts must write back
// and read again to the same document, and nothing it frees may be touched afterwards.
#include <cstddef>
#include <cstdint>
#include <string>

#include "model/uProject.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  TProject project;
  std::string error;
  if (!project.FromJson(text, error)) return 0;
  const std::string written = project.ToJson();
  TProject again;
  if (!again.FromJson(written, error)) __builtin_trap();
  if (again.ToJson() != written) __builtin_trap();
  return 0;
}
