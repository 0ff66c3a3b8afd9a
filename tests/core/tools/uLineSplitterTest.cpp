/*
 * Checks how a byte stream is cut into lines and how commands are turned into readable text.
 * TLineSplitter receives chunks through Feed, calls its handler for each complete non-empty line
 * and keeps an unfinished tail until more bytes arrive or Flush delivers it. ShellQuote and
 * ArgsToText are plain functions checked with fixed strings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/uProcRunner.h"

namespace {

// lines_after_flush holds only what Flush adds, not the full result; the test joins both lists
// before comparing.
struct TSplitCase {
  const char* name;
  std::vector<std::string> chunks;
  std::vector<std::string> lines_before_flush;
  std::vector<std::string> lines_after_flush;
};

void PrintTo(const TSplitCase& c, std::ostream* os) { *os << c.name; }

class LineSplitterCases : public ::testing::TestWithParam<TSplitCase> {};

TEST_P(LineSplitterCases, DeliversLinesAsTheRulesSay) {
  const TSplitCase& c = GetParam();
  std::vector<std::string> got;
  TLineSplitter splitter([&](const std::string& line) { got.push_back(line); });
  for (const std::string& chunk : c.chunks) splitter.Feed(chunk);
  EXPECT_EQ(got, c.lines_before_flush);
  splitter.Flush();
  std::vector<std::string> all = c.lines_before_flush;
  all.insert(all.end(), c.lines_after_flush.begin(), c.lines_after_flush.end());
  EXPECT_EQ(got, all);
  splitter.Flush();  // a second flush has nothing left
  EXPECT_EQ(got, all);
}

// CR and LF each end a line and empty lines are dropped, which is why CRLF needs no special case:
// in "a\r" followed by "\nb\r" the LF only ends an empty line. Spaces, tabs and non-ASCII bytes
// stay in the line untouched.
INSTANTIATE_TEST_SUITE_P(
    Table, LineSplitterCases,
    ::testing::Values(
        TSplitCase{"lf", {"one\ntwo\n"}, {"one", "two"}, {}},
        TSplitCase{"cr", {"one\rtwo\r"}, {"one", "two"}, {}},
        TSplitCase{"crlf", {"one\r\ntwo\r\n"}, {"one", "two"}, {}},
        TSplitCase{"a_cr_lf_b_eof", {"a\r\nb"}, {"a"}, {"b"}},
        TSplitCase{"only_line_ends", {"\r\r\n"}, {}, {}},
        TSplitCase{"empty_lines_skipped", {"\n\nx\n\n\ny\r\r"}, {"x", "y"}, {}},
        TSplitCase{"tail_without_end", {"abc"}, {}, {"abc"}},
        TSplitCase{"chunk_ends_mid_line", {"hel", "lo\nwor", "ld"}, {"hello"}, {"world"}},
        TSplitCase{"cr_and_lf_split_across_chunks", {"a\r", "\nb\r", "\n"}, {"a", "b"}, {}},
        TSplitCase{
            "progress_display", {"frame=1\rframe=2\rframe=3"}, {"frame=1", "frame=2"}, {"frame=3"}},
        TSplitCase{"bytes_kept_as_is",
                   {"\xd0\x93\xd0\xbe\xd1\x82\xd0\xbe\xd0\xb2\xd0\xbe.\t \n"},
                   {"\xd0\x93\xd0\xbe\xd1\x82\xd0\xbe\xd0\xb2\xd0\xbe.\t "},
                   {}},
        TSplitCase{"empty_chunks", {"", "x", "", "\n", ""}, {"x"}, {}}),
    [](const ::testing::TestParamInfo<TSplitCase>& info) { return std::string(info.param.name); });

// Text fed while no handler is set is dropped, not saved for later. The first LF after the handler
// is set therefore ends an empty line, and only "next" arrives.
TEST(LineSplitter, WithoutHandlerDiscardsAndStoresNothing) {
  TLineSplitter splitter;
  splitter.Feed("pending tail");
  std::vector<std::string> got;
  splitter.OnLine = [&](const std::string& line) { got.push_back(line); };
  splitter.Feed("\nnext\n");
  splitter.Flush();
  EXPECT_EQ(got, (std::vector<std::string>{"next"}));
}

TEST(LineSplitter, LongLineAcrossManyChunks) {
  std::vector<std::string> got;
  TLineSplitter splitter([&](const std::string& line) { got.push_back(line); });
  std::string expected;
  // Builds one line of 1000 * 37 = 37000 bytes without a line end, so nothing may be delivered
  // before the CRLF below.
  for (int i = 0; i < 1000; ++i) {
    std::string piece(37, static_cast<char>('a' + i % 26));
    expected += piece;
    splitter.Feed(piece);
  }
  splitter.Feed("\r\n");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], expected);
}

struct TQuoteCase {
  std::string text;
  std::string quoted;
};

void PrintTo(const TQuoteCase& c, std::ostream* os) { *os << c.text << " -> " << c.quoted; }

class ShellQuoteCases : public ::testing::TestWithParam<TQuoteCase> {};

TEST_P(ShellQuoteCases, QuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(ShellQuote(GetParam().text), GetParam().quoted);
}

// An empty text becomes '' so that it stays visible. A single quote closes the quoting, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'. A tab, $ or ; alone does not cause
// quoting.
INSTANTIATE_TEST_SUITE_P(Table, ShellQuoteCases,
                         ::testing::Values(TQuoteCase{"plain", "plain"}, TQuoteCase{"-map", "-map"},
                                           TQuoteCase{"", "''"}, TQuoteCase{"a b", "'a b'"},
                                           TQuoteCase{"it's", "'it'\\''s'"},
                                           TQuoteCase{"say \"x\"", "'say \"x\"'"},
                                           TQuoteCase{"tab\there", "tab\there"},
                                           TQuoteCase{"$HOME;rm", "$HOME;rm"}));

// The executable follows the same quoting rule as the arguments, and an empty argument list leaves
// no trailing space.
TEST(ArgsToText, QuotesExecutableAndEachArgument) {
  EXPECT_EQ(ArgsToText("/opt/my tools/ffmpeg", {"-i", "/tmp/a b/it's.mp4", "", "-y"}),
            "'/opt/my tools/ffmpeg' -i '/tmp/a b/it'\\''s.mp4' '' -y");
  EXPECT_EQ(ArgsToText("/usr/bin/ffprobe", {}), "/usr/bin/ffprobe");
}

}  // namespace
