/*
 * Checks the small text, number, path and checksum helpers against fixed results. Numbers are
 * written and read with a full stop whatever the locale, and the test that switches the locale
 * puts it back before checking anything. Paths are handled as plain text, so the files named here
 * need not exist. The checksum is tested twice over: against known values, and against a
 * table-driven version that must agree for every length and alignment tried.
 */
#include <gtest/gtest.h>
#include <locale.h>

#include <clocale>

#include "base/uAppTypes.h"
#include "base/uCrc32.h"
#include "platform/uPaths.h"

// The last two digits decide first: 11, 12, 14 and 111 take the third form although they end in 1,
// 2 or 4. Otherwise the last digit decides, so 21 and 101 take the first form. The sign is
// ignored: -3 reads like 3.
TEST(AppTypes, PluralRuChoosesTheRussianForm) {
  struct Case {
    int64_t n;
    const char* expected;
  } cases[] = {{0, "кусков"},  {1, "кусок"},    {2, "куска"},   {4, "куска"},  {5, "кусков"},
               {11, "кусков"}, {12, "кусков"},  {14, "кусков"}, {21, "кусок"}, {22, "куска"},
               {101, "кусок"}, {111, "кусков"}, {-1, "кусок"},  {-3, "куска"}, {1000000, "кусков"}};
  for (const Case& c : cases)
    EXPECT_EQ(PluralRu(c.n, "кусок", "куска", "кусков"), c.expected) << c.n;
}

TEST(AppTypes, SecondsToTextHasSixDecimalsAndAFullStop) {
  EXPECT_EQ(SecondsToText(1.5), "1.500000");
  EXPECT_EQ(SecondsToText(0), "0.000000");
  // The value rounds to zero at six decimals, but its minus sign stays in the text.
  EXPECT_EQ(SecondsToText(-0.0000004), "-0.000000");
  EXPECT_EQ(SecondsToText(3725.9996), "3725.999600");
  EXPECT_EQ(InvariantFormat("%d:%.3f:%s", 7, 0.25, "x"), "7:0.250:x");
}

TEST(AppTypes, NumberTextIgnoresACommaLocale) {
  locale_t comma = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
  if (!comma) comma = newlocale(LC_ALL_MASK, "ru_RU.UTF-8", static_cast<locale_t>(0));
  if (!comma) GTEST_SKIP() << "no locale with a decimal comma is installed";
  // uselocale changes the calling thread only. The old locale is restored before the new one is
  // freed, because a locale still in use must not be freed.
  locale_t previous = uselocale(comma);
  std::string text = SecondsToText(2.25);
  double value = 0;
  bool parsed = InvariantToDouble("2.25", value);
  uselocale(previous);
  freelocale(comma);
  EXPECT_EQ(text, "2.250000");
  EXPECT_TRUE(parsed);
  EXPECT_DOUBLE_EQ(value, 2.25);
}

// Whole means that the entire text has to be a number, not that it must be an integer. Spaces
// around it are allowed, but "1,5" is refused rather than read as 1.
TEST(AppTypes, InvariantToDoubleAcceptsOnlyWholeNumbers) {
  double v = -1;
  EXPECT_TRUE(InvariantToDouble("12.5", v));
  EXPECT_DOUBLE_EQ(v, 12.5);
  EXPECT_TRUE(InvariantToDouble(" 3 ", v));
  EXPECT_FALSE(InvariantToDouble("", v));
  EXPECT_FALSE(InvariantToDouble("1,5", v));
  EXPECT_FALSE(InvariantToDouble("N/A", v));
}

TEST(AppTypes, Md5HexMatchesKnownDigests) {
  EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(AppTypes, CaseInsensitiveComparisonCoversCyrillic) {
  EXPECT_TRUE(SameTextIgnoreCase("/home/U/Фильм.ruko", "/home/u/фИЛЬМ.RUKO"));
  // Ё lies outside the run of letters from А to я in Unicode, so shifting that range alone would
  // miss it.
  EXPECT_TRUE(SameTextIgnoreCase("Ёлка", "ёлка"));
  EXPECT_FALSE(SameTextIgnoreCase("/a/b.ruko", "/a/c.ruko"));
}

TEST(Paths, FileNamePartsAndFolders) {
  EXPECT_EQ(ExtractFileName("/films/trip.ruko"), "trip.ruko");
  EXPECT_EQ(ExtractFileExt("/films/trip.ruko"), ".ruko");
  // A dot in a folder name starts no extension, so ChangeFileExt appends to such a path instead of
  // cutting the folder.
  EXPECT_EQ(ExtractFileExt("/films.d/trip"), "");
  EXPECT_EQ(ChangeFileExt("/films/trip.ruko", ".ruko-cache"), "/films/trip.ruko-cache");
  EXPECT_EQ(ChangeFileExt("/films.d/trip", ".x"), "/films.d/trip.x");
  EXPECT_EQ(ExtractFilePath("/films/trip.ruko"), "/films/");
  EXPECT_EQ(IncludeTrailingDelimiter("/a"), "/a/");
  EXPECT_EQ(IncludeTrailingDelimiter("/a/"), "/a/");
  EXPECT_EQ(ProgramFolder().back(), PathDelim);
}

TEST(Crc32, KnownValueAndContinuedInPieces) {
  const std::string text = "123456789";
  EXPECT_EQ(Crc32Hex(Crc32(0, text.data(), text.size())), "cbf43926");
  // No data leaves the start value as it is, and a null pointer is fine when the size is 0. The
  // text is padded to eight digits.
  EXPECT_EQ(Crc32Hex(Crc32(0, nullptr, 0)), "00000000");
  std::string long_text;
  for (int i = 0; i < 1000; ++i) long_text += static_cast<char>(i * 37);
  const uint32_t whole = Crc32(0, long_text.data(), long_text.size());
  // The result of the first 13 bytes is passed in as the start value for the rest, which is how a
  // checksum is carried on over several blocks.
  const uint32_t pieces =
      Crc32(Crc32(0, long_text.data(), 13), long_text.data() + 13, long_text.size() - 13);
  EXPECT_EQ(whole, pieces);
}

// The folding path takes runs of 64 bytes and more, the tables the rest: every length around
// the block sizes and every misalignment must give what the tables give, and long inputs what
// zlib gives.
TEST(Crc32, FoldingAgreesWithTablesAtEveryLengthAndAlignment) {
  std::string bytes;
  for (int i = 0; i < 100000; ++i) bytes += static_cast<char>(i * 37);
  EXPECT_EQ(Crc32Hex(Crc32(0, bytes.data(), bytes.size())), "acbf0a1e");
  const std::string zeros(1 << 20, '\0');
  EXPECT_EQ(Crc32Hex(Crc32(0, zeros.data(), zeros.size())), "a738ea1c");
  // The 16 offsets cover each position within a 16-byte unit, and sizes up to 300 pass several
  // 64-byte blocks with every possible remainder.
  for (size_t offset = 0; offset < 16; ++offset)
    for (size_t size = 0; size <= 300; ++size)
      ASSERT_EQ(Crc32(0, bytes.data() + offset, size),
                Crc32ByTables(0, bytes.data() + offset, size))
          << "offset " << offset << " size " << size;
  // A start value other than 0 checks that it enters the folding path correctly. From offset 1 the
  // largest size, 99999, ends exactly at the end of the 100000 bytes.
  for (size_t size : {4095, 4096, 4097, 65536 + 63, 99999})
    EXPECT_EQ(Crc32(7, bytes.data() + 1, size), Crc32ByTables(7, bytes.data() + 1, size))
        << "size " << size;
}
