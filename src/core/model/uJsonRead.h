// Tolerant readers for JSON documents we load from disk: a key that is missing or holds
// another JSON type than expected gives the caller's default, never an exception.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace json_read {

using TJson = nlohmann::json;

bool Bool(const TJson& object, const char* key, bool fallback);
// JSON integers only, within the range of the target type.
int32_t Int(const TJson& object, const char* key, int32_t fallback);
int64_t Int64(const TJson& object, const char* key, int64_t fallback);
// Any finite JSON number.
double Double(const TJson& object, const char* key, double fallback);
std::string String(const TJson& object, const char* key, const std::string& fallback);
// The member when it is an object/array, else nullptr.
const TJson* Object(const TJson& object, const char* key);
const TJson* Array(const TJson& object, const char* key);

// Parses text without throwing; refuses documents nested deeper than max_depth so hostile
// files cannot exhaust the stack. False with the parser's message on failure.
[[nodiscard]] bool Parse(std::string_view text, TJson& result, std::string& error,
                         int max_depth = 256);

}  // namespace json_read
