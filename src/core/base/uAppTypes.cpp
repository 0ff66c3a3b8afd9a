/*
 * Formats and parses numbers independently of the user's locale, and adds small text helpers for
 * plurals, digests and letter case. Number output goes through a guard that switches the calling
 * thread to the C locale and back, while parsing uses std::from_chars, which ignores locales.
 * Case-insensitive comparison lower-cases both texts and compares the bytes.
 */
#include "base/uAppTypes.h"

#include <locale.h>
#include <openssl/evp.h>

#include <charconv>
#include <clocale>
#include <cstdarg>
#include <cstdio>

namespace {

// One C locale for the process; uselocale() switches only the calling thread.
locale_t CLocale() {
  // Created once on first use and never freed, because each guard borrows it.
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c_locale;
}

// Copying is deleted because a second destructor would restore the old locale again at the wrong
// moment.
class TScopedCLocale {
 public:
  TScopedCLocale() : previous_(uselocale(CLocale())) {}
  ~TScopedCLocale() { uselocale(previous_); }
  TScopedCLocale(const TScopedCLocale&) = delete;
  TScopedCLocale& operator=(const TScopedCLocale&) = delete;

 private:
  locale_t previous_;
};

}  // namespace

// Formats twice: the first pass only measures, the second writes. Each pass consumes its argument
// list, hence the va_copy. A formatting error or an empty result gives an empty string.
std::string InvariantFormat(const char* format, ...) {
  TScopedCLocale c_locale;
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  if (needed > 0) {
    // The extra byte takes the terminating zero vsnprintf writes; the last resize cuts it off.
    text.resize(static_cast<size_t>(needed) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(needed));
  }
  va_end(args);
  return text;
}

std::string SecondsToText(double seconds) { return InvariantFormat("%.6f", seconds); }

bool InvariantToDouble(std::string_view text, double& value) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  // std::from_chars does not accept a leading plus.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  double parsed = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // The number must use up the text: "1.5x" fails, and value then keeps its old content.
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
  value = parsed;
  return true;
}

std::string PluralRu(int64_t n, const std::string& one, const std::string& few,
                     const std::string& many) {
  // Negating as unsigned keeps the smallest int64_t from overflowing.
  uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  uint64_t last_two = magnitude % 100;
  uint64_t last = magnitude % 10;
  // Tested before the last digit: 11 and 112 take many, while 21 takes one and 22 few.
  if (last_two >= 11 && last_two <= 14) return many;
  if (last == 1) return one;
  if (last >= 2 && last <= 4) return few;
  return many;
}

std::string Md5Hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  bool ok = context && EVP_DigestInit_ex(context, EVP_md5(), nullptr) == 1 &&
            EVP_DigestUpdate(context, data.data(), data.size()) == 1 &&
            EVP_DigestFinal_ex(context, digest, &length) == 1;
  EVP_MD_CTX_free(context);
  if (!ok) return std::string();
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 15]);
  }
  return text;
}

std::string WithDecimalSeparator(std::string text, char separator) {
  for (char& c : text)
    if (c == '.') c = separator;
  return text;
}

std::string LowerUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c + 32));
      continue;
    }
    if ((c == 0xD0 || c == 0xD1) && i + 1 < text.size()) {
      unsigned char next = static_cast<unsigned char>(text[i + 1]);
      // Joins the two bytes into a code point. Both are rebuilt afterwards because the lead byte
      // can change: D0 A0 is 0x420, becomes 0x440 and is written as D1 80.
      unsigned code = ((c & 0x1Fu) << 6) | (next & 0x3Fu);
      if (code >= 0x410 && code <= 0x42F)
        code += 0x20;  // А..Я -> а..я
      else if (code >= 0x400 && code <= 0x40F)
        code += 0x50;  // Ѐ..Џ (Ё) -> ѐ..џ
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
      ++i;
      continue;
    }
    out.push_back(static_cast<char>(c));
  }
  return out;
}

bool SameTextIgnoreCase(std::string_view a, std::string_view b) {
  return LowerUtf8(a) == LowerUtf8(b);
}
