// libFuzzer target: the ".pk" peaks loader on arbitrary bytes, from memory and from a file;
// both readers must agree and never read past the data.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "media/uWaveform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TPeaks from_memory = PeaksFromBytes(bytes);
  if (from_memory.Valid && from_memory.Peaks.size() > size) __builtin_trap();

  static const std::string path = "/tmp/ruko-fuzz-peaks-" + std::to_string(getpid()) + ".pk";
  {
    // A plain write: the atomic writer's flush to disk would make each run a hundred times
    // slower without testing anything of the loader.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return 0;
  }
  TPeaks from_file = LoadPeaks(path);
  if (from_file.Valid != from_memory.Valid || from_file.Peaks != from_memory.Peaks ||
      from_file.PeaksPerSecond != from_memory.PeaksPerSecond)
    __builtin_trap();
  return 0;
}
