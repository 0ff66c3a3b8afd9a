// Which sources the preview plays from a Matroska copy: those whose container seeks to any
// packet, once their clock is listed and the copy is made; until then a request for the copy.
#include <gtest/gtest.h>

#include <fstream>

#include "FlattenFixture.h"
#include "assembly/uPreviewCopy.h"
#include "platform/uPaths.h"
#include "support/CaseNames.h"

namespace {

// One row holds both the starting point and the outcome. played_from_copy and requested are never
// true together, since a copy that exists needs no request.
struct TCopyCase {
  const char* name;
  const char* format;  // ffprobe's format_name of the source
  bool listed;         // its clock is known
  bool made;           // its copy lies in the cache folder
  bool played_from_copy;
  bool requested;
};

const TCopyCase kCopyCases[] = {
    {"MPEG-TS, copy made", "mpegts", true, true, true, false},
    {"MPEG-TS, copy still to make", "mpegts", true, false, false, true},
    {"MPEG-PS, copy still to make", "mpeg", true, false, false, true},
    {"MPEG-TS not listed yet", "mpegts", false, false, false, false},
    {"MP4", "mov,mp4,m4a,3gp,3g2,mj2", true, false, false, false},
};

class PreviewCopy : public FlattenTest, public ::testing::WithParamInterface<TCopyCase> {};

TEST_P(PreviewCopy, PlaysFromTheCopyOnceItIsMade) {
  const TCopyCase& c = GetParam();
  const std::string source = dir.File("source.ts");
  std::ofstream(source) << "source";
  TMediaInfo info = VideoInfo();
  info.format_name = c.format;
  Media(source, info);
  // Worked out after the source is written, because the path changes with the source file, as the
  // last test here shows.
  const std::string copy = PreviewCopyPath(project.CacheDir(), source);
  if (c.made) {
    ASSERT_TRUE(ForceDirectories(ExtractFileDir(copy)));
    std::ofstream(copy) << "copy";
  }
  TSourceClocks clocks;
  // Start and SeekRunIn differ from each other and from zero, so the checks below can tell a kept
  // value from a cleared one.
  if (c.listed) clocks[source] = TSourceClock{1.4, 1.2, ""};
  // Two pieces of one source check that requests are merged by file: for MPEG-TS without a copy,
  // two segments must give one request.
  TFlatSegmentArray segments(2);
  for (TFlatSegment& segment : segments) segment.File = source;
  TGenRequests copies;
  PlayFromCopies(project, segments, clocks, copies);

  // Looked up just for a listed source, because operator[] would otherwise add an empty clock to
  // the map.
  const std::string played = c.listed ? clocks[source].PlayedFrom : "";
  EXPECT_EQ(played, c.played_from_copy ? copy : "");
  if (c.listed) {
    EXPECT_EQ(clocks[source].Start, 1.4) << "the copy keeps the source's clock";
    EXPECT_EQ(clocks[source].SeekRunIn, c.played_from_copy ? 0 : 1.2)
        << "Matroska seeks to keyframes";
  }
  // Stops the test on a wrong count, so copies[0] below is not read from an empty array.
  ASSERT_EQ(copies.size(), c.requested ? 1u : 0u) << "one request for the pieces of one file";
  if (c.requested) {
    EXPECT_EQ(copies[0].Kind, grStreamCopy);
    EXPECT_EQ(copies[0].Input, source);
    EXPECT_EQ(copies[0].OutPath, copy);
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, PreviewCopy, ::testing::ValuesIn(kCopyCases),
                         CaseName<TCopyCase>);

TEST_F(FlattenTest, AChangedSourceIsCopiedAnew) {
  const std::string source = dir.File("source.ts");
  std::ofstream(source) << "source";
  const std::string before = PreviewCopyPath(project.CacheDir(), source);
  // The temporary stream truncates, writes and closes within this statement, so 15 bytes have
  // replaced the first 6 before the path is asked for again.
  std::ofstream(source) << "a longer source";
  EXPECT_NE(PreviewCopyPath(project.CacheDir(), source), before);
  EXPECT_EQ(ExtractFileExt(before), ".mkv");
}

}  // namespace
