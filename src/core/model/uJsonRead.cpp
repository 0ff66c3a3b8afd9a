/*
 * Reads typed values out of a parsed JSON tree and does the parsing. Each reader looks its member
 * up through Member, checks the stored type and returns the caller's fallback on a mismatch. Parse
 * measures the nesting on the raw text before the library builds a tree, and turns parser
 * exceptions into a message.
 */
#include "model/uJsonRead.h"

#include <cmath>
#include <limits>

namespace json_read {

namespace {

// The result points into object, so it is good only while that tree lives unchanged.
const TJson* Member(const TJson& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Deepest bracket nesting outside strings; stops counting once the limit is passed.
int NestingDepth(std::string_view text, int limit) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      // Skips the escaped character too, so an escaped quote does not end the string and brackets
      // after it stay uncounted.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"')
      in_string = true;
    else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
      if (deepest > limit) return deepest;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

bool Bool(const TJson& object, const char* key, bool fallback) {
  const TJson* value = Member(object, key);
  return value && value->is_boolean() ? value->get<bool>() : fallback;
}

int64_t Int64(const TJson& object, const char* key, int64_t fallback) {
  const TJson* value = Member(object, key);
  if (!value) return fallback;
  // Must come before the integer test, which the library also answers with true for unsigned
  // numbers. A value above the int64 maximum would turn negative in the cast, so it gives the
  // fallback.
  if (value->is_number_unsigned()) {
    uint64_t u = value->get<uint64_t>();
    return u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? static_cast<int64_t>(u)
                                                                           : fallback;
  }
  if (value->is_number_integer()) return value->get<int64_t>();
  return fallback;
}

int32_t Int(const TJson& object, const char* key, int32_t fallback) {
  const TJson* value = Member(object, key);
  if (!value || !(value->is_number_integer() || value->is_number_unsigned())) return fallback;
  // The int64 minimum serves as an out-of-range mark: a number too large for int64 comes back as
  // it and fails the next check.
  int64_t wide = Int64(object, key, std::numeric_limits<int64_t>::min());
  if (wide < std::numeric_limits<int32_t>::min() || wide > std::numeric_limits<int32_t>::max())
    return fallback;
  return static_cast<int32_t>(wide);
}

double Double(const TJson& object, const char* key, double fallback) {
  const TJson* value = Member(object, key);
  if (!value || !value->is_number()) return fallback;
  double number = value->get<double>();
  return std::isfinite(number) ? number : fallback;
}

std::string String(const TJson& object, const char* key, const std::string& fallback) {
  const TJson* value = Member(object, key);
  return value && value->is_string() ? value->get<std::string>() : fallback;
}

const TJson* Object(const TJson& object, const char* key) {
  const TJson* value = Member(object, key);
  return value && value->is_object() ? value : nullptr;
}

const TJson* Array(const TJson& object, const char* key) {
  const TJson* value = Member(object, key);
  return value && value->is_array() ? value : nullptr;
}

bool Parse(std::string_view text, TJson& result, std::string& error, int max_depth) {
  error.clear();
  // A text refused here leaves result untouched, whereas a parser failure below resets it to null.
  if (NestingDepth(text, max_depth) > max_depth) {
    error = "слишком глубокая вложенность JSON";
    return false;
  }
  try {
    result = TJson::parse(text.begin(), text.end());
    return true;
  } catch (const std::exception& e) {
    error = e.what();
    result = TJson();
    return false;
  }
}

}  // namespace json_read
