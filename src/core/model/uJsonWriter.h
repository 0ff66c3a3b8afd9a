// A small streaming writer for pretty-printed JSON (two-space indent, UTF-8 kept as is).
// Undo snapshots serialise the whole project on every edit, so this avoids building a DOM.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class TJsonWriter {
 public:
  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }
  // Starts a member of the current object; the value call that follows completes it.
  void Key(std::string_view key);

  void String(std::string_view value);
  void Bool(bool value) { Scalar(value ? "true" : "false"); }
  void Int(int64_t value);
  // Shortest text that reads back to the same double; non-finite values are written as null.
  void Double(double value);

  const std::string& Text() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  void Open(char bracket);
  void Close(char bracket);
  void Scalar(std::string_view text);
  void AppendQuoted(std::string_view value);
  void BeforeValue();
  void NewLine();

  std::string out_;
  int depth_ = 0;
  bool after_key_ = false;
  bool first_in_container_ = false;
};
