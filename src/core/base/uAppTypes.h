// Helpers every subsystem shares: locale-independent number text, Russian plurals,
// MD5 digests and case-insensitive text comparison.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using TDoubleArray = std::vector<double>;

// Times are seconds; two times closer than this count as equal.
inline constexpr double kTimeEps = 0.0005;

// printf-style formatting that always uses the full stop and no grouping, whatever the
// process or thread locale is (libmpv forces LC_NUMERIC=C, but the user's locale may differ).
std::string InvariantFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A time in seconds with six decimals and a full stop: 1.5 -> "1.500000".
std::string SecondsToText(double seconds);

// Reads a number written with a full stop; false when the whole text is not a number.
bool InvariantToDouble(std::string_view text, double& value);

// Picks the Russian word form for a count: one ("кусок"), few ("куска"), many ("кусков").
std::string PluralRu(int64_t n, const std::string& one, const std::string& few,
                     const std::string& many);

// Lower-case hexadecimal MD5 digest of the bytes (32 characters).
std::string Md5Hex(std::string_view data);

// Replaces the user's decimal separator into a number text made with a full stop.
std::string WithDecimalSeparator(std::string text, char separator);

// Compares two UTF-8 texts without regard to letter case (Latin and Cyrillic letters).
bool SameTextIgnoreCase(std::string_view a, std::string_view b);
// Lower-cases Latin and Cyrillic letters of a UTF-8 text; other bytes stay as they are.
std::string LowerUtf8(std::string_view text);
