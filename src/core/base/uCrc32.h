// The CRC-32 of zlib and of ffmpeg's "crc32" hash (reflected polynomial 0xEDB88320), taken at
// the speed the bytes can be read: by carry-less multiplication where the processor has it,
// eight bytes per table step elsewhere. Both give the same values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Continued from crc (0 to start), so that pieces give the CRC of the whole.
uint32_t Crc32(uint32_t crc, const void* data, size_t size);
// The same by tables alone: the reference the fast path is held to.
uint32_t Crc32ByTables(uint32_t crc, const void* data, size_t size);
// 8 lower-case hexadecimal digits.
std::string Crc32Hex(uint32_t crc);
