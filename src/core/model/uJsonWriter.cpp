/*
 * Appends JSON text straight to one string. Key, Open, Scalar and String go through BeforeValue,
 * which decides on comma and line break from three fields: the depth, whether a key was just
 * written and whether the container is still empty. Calls must be balanced, and inside an object
 * each value must follow a Key, because nothing here checks it.
 */
#include "model/uJsonWriter.h"

#include <charconv>
#include <cmath>

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is not valid.
size_t Utf8SequenceLength(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t length = c < 0x80           ? 1
                  : (c >> 5) == 0x6  ? 2
                  : (c >> 4) == 0xE  ? 3
                  : (c >> 3) == 0x1E ? 4
                                     : 0;
  // Stops a sequence cut off by the end of the text, so the loop below cannot read past it.
  if (length == 0 || i + length > s.size()) return 0;
  for (size_t k = 1; k < length; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  return length;
}

}  // namespace

void TJsonWriter::NewLine() {
  out_.push_back('\n');
  out_.append(static_cast<size_t>(depth_) * 2, ' ');
}

void TJsonWriter::BeforeValue() {
  // Key has already written the comma and indent for this member, so its value stays on the same
  // line.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (depth_ == 0) return;
  if (!first_in_container_) out_.push_back(',');
  first_in_container_ = false;
  NewLine();
}

void TJsonWriter::Key(std::string_view key) {
  BeforeValue();
  AppendQuoted(key);
  out_.append(": ");
  after_key_ = true;
}

void TJsonWriter::Open(char bracket) {
  BeforeValue();
  out_.push_back(bracket);
  ++depth_;
  first_in_container_ = true;
}

void TJsonWriter::Close(char bracket) {
  --depth_;
  // An empty container closes on the same line, as {} or [].
  if (!first_in_container_) NewLine();
  // The flag now speaks for the parent, which holds at least this container, so its next entry
  // needs a comma.
  first_in_container_ = false;
  out_.push_back(bracket);
}

void TJsonWriter::Scalar(std::string_view text) {
  BeforeValue();
  out_.append(text);
}

void TJsonWriter::String(std::string_view value) {
  BeforeValue();
  AppendQuoted(value);
}

void TJsonWriter::AppendQuoted(std::string_view value) {
  out_.push_back('"');
  for (size_t i = 0; i < value.size();) {
    unsigned char c = static_cast<unsigned char>(value[i]);
    if (c == '"' || c == '\\') {
      out_.push_back('\\');
      out_.push_back(static_cast<char>(c));
      ++i;
    } else if (c < 0x20) {
      static const char kHex[] = "0123456789abcdef";
      out_.append("\\u00");
      out_.push_back(kHex[c >> 4]);
      out_.push_back(kHex[c & 15]);
      ++i;
    } else if (size_t length = Utf8SequenceLength(value, i)) {
      out_.append(value.substr(i, length));
      i += length;
    } else {
      // Replaces one byte and resumes at the next, so valid text after a bad byte survives.
      out_.append("\xEF\xBF\xBD");  // U+FFFD keeps the document valid JSON
      ++i;
    }
  }
  out_.push_back('"');
}

void TJsonWriter::Int(int64_t value) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  Scalar(std::string_view(buffer, static_cast<size_t>(result.ptr - buffer)));
}

void TJsonWriter::Double(double value) {
  if (!std::isfinite(value)) {
    Scalar("null");
    return;
  }
  char buffer[40];
  // Two bytes are held back for the ".0" that may be added below.
  auto result = std::to_chars(buffer, buffer + sizeof buffer - 2, value);
  std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
  // Keeps whole numbers recognisable as doubles: 1 becomes 1.0, while 1e+20 already has an
  // exponent and stays.
  if (text.find_first_of(".e") == std::string_view::npos) {
    *result.ptr++ = '.';
    *result.ptr++ = '0';
    text = std::string_view(buffer, static_cast<size_t>(result.ptr - buffer));
  }
  Scalar(text);
}
