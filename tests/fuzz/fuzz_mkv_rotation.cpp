// libFuzzer target: adding a rotation to a Matroska head on arbitrary bytes. Nothing may crash
// or read out of bounds; the head keeps its length, a refusal leaves it as it was and says why,
// and a rotated head takes no second rotation.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "assembly/uMatroskaRotation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> original(data, data + size);
  std::vector<uint8_t> head = original;
  std::string error;
  const bool ok = AddMatroskaRotation(head, 90, error);
  if (head.size() != size) __builtin_trap();
  if (!ok && (head != original || error.empty())) __builtin_trap();
  if (ok) {
    std::vector<uint8_t> again = head;
    if (AddMatroskaRotation(again, 90, error) || again != head) __builtin_trap();
  }
  return 0;
}
