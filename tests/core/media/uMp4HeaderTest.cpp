// The header path on hand-built MP4 buffers: box rules, track choice, the sample-table
// arithmetic, the count limits, edit lists, and damaged or fragmented headers.
#include <gtest/gtest.h>

#include "Mp4Builder.h"
#include "media/uKeyframeIndex.h"
#include "media/uMp4Header.h"

using namespace mp4;

namespace {

struct TParsed {
  bool ok = false;
  TKeyframeIndex index;
  std::string error;
};

TParsed Parse(const std::string& bytes) {
  TParsed parsed;
  TMemoryByteSource source(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  parsed.ok = ParseMp4HeaderFrom(source, parsed.index, parsed.error);
  return parsed;
}

// 100 frames at 25 fps in a 12800 time scale, keyframes every 50 frames.
std::string VideoTables(const std::string& extra = "") {
  return Stts({{100, 512}}) + Stss({1, 51}) + extra;
}

void ExpectTimes(const TParsed& parsed, const std::vector<double>& expected) {
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(parsed.index.Source, ksMp4Header);
  EXPECT_FALSE(parsed.index.AllFrames);
  ASSERT_EQ(parsed.index.Times.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_NEAR(parsed.index.Times[i], expected[i], 1e-9) << i;
}

}  // namespace

TEST(Mp4Header, ReadsSyncSampleTimes) {
  ExpectTimes(Parse(File({Trak("vide", 12800, VideoTables())})), {0.0, 2.0});
}

TEST(Mp4Header, NoSyncTableMeansEveryFrameIsAKeyframe) {
  TParsed parsed = Parse(File({Trak("vide", 12800, Stts({{100, 512}}))}));
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_TRUE(parsed.index.AllFrames);
  EXPECT_EQ(parsed.index.Source, ksAllFrames);
  EXPECT_TRUE(parsed.index.Times.empty());
  EXPECT_DOUBLE_EQ(NearestKeyframe(parsed.index, 1.234), 1.234);
}

TEST(Mp4Header, SizeZeroBoxRunsToTheEndOfItsParent) {
  std::string stss_to_end = BoxToEnd("stss", std::string(4, '\0') + U32(2) + U32(1) + U32(51));
  ExpectTimes(Parse(File({Trak("vide", 12800, Stts({{100, 512}}) + stss_to_end)})), {0.0, 2.0});
  // The same for a top-level box: "moov" of size 0 at the end of the file.
  std::string file = File({Trak("vide", 12800, VideoTables())});
  std::string moov_content = file.substr(file.find("moov") + 4);
  std::string ftyp = file.substr(0, file.find("moov") - 4);
  ExpectTimes(Parse(ftyp + BoxToEnd("moov", moov_content)), {0.0, 2.0});
}

TEST(Mp4Header, SizeOneBoxTakesA64BitSize) {
  std::string trak = Trak("vide", 12800, VideoTables());
  std::string trak_content = trak.substr(8);
  std::string moov = Box64("moov", Mvhd(1000) + Box64("trak", trak_content));
  ExpectTimes(Parse(Box("ftyp", "isom") + moov), {0.0, 2.0});
}

TEST(Mp4Header, SkipsASoundTrackBeforeTheVideoTrack) {
  std::string sound = Trak("soun", 48000, Stts({{50, 1024}}) + Stss({1, 2, 3}));
  ExpectTimes(Parse(File({sound, Trak("vide", 12800, VideoTables())})), {0.0, 2.0});
}

TEST(Mp4Header, CompositionOffsetsVersionOneAreSigned) {
  // 0xFFFFFC00 is -1024 in a version 1 table and 4294966272 in a version 0 table.
  std::string v1 = Stts({{100, 512}}) + Ctts({{100, 0xFFFFFC00u}}, 1) + Stss({1, 51});
  ExpectTimes(Parse(File({Trak("vide", 12800, v1)})), {-0.08, 1.92});
  std::string v0 = Stts({{100, 512}}) + Ctts({{100, 0xFFFFFC00u}}, 0) + Stss({1, 51});
  ExpectTimes(Parse(File({Trak("vide", 12800, v0)})),
              {4294966272.0 / 12800, (25600.0 + 4294966272.0) / 12800});
}

TEST(Mp4Header, CursorsFollowSeveralRuns) {
  // Durations 512 x 10 then 256 x 10; offsets 1024 for 5 samples, 0 after the table.
  std::string tables = Stts({{10, 512}, {10, 256}}) + Ctts({{5, 1024}}) + Stss({1, 5, 11, 20});
  ExpectTimes(
      Parse(File({Trak("vide", 12800, tables)})),
      {1024.0 / 12800, (4 * 512.0 + 1024) / 12800, 5120.0 / 12800, (5120.0 + 9 * 256) / 12800});
}

TEST(Mp4Header, SyncCountLimit) {
  // 50 000 000 entries pass the plausibility limit (this buffer then lacks them: truncated);
  // one more is refused as implausible.
  TParsed at_limit =
      Parse(File({Trak("vide", 12800, Stts({{100, 512}}) + TableWithCount("stss", 50000000, ""))}));
  EXPECT_FALSE(at_limit.ok);
  EXPECT_EQ(at_limit.error, "Таблица опорных кадров обрезана.");
  TParsed above =
      Parse(File({Trak("vide", 12800, Stts({{100, 512}}) + TableWithCount("stss", 50000001, ""))}));
  EXPECT_FALSE(above.ok);
  EXPECT_EQ(above.error, "Таблица опорных кадров неправдоподобного размера.");
}

struct TBadHeader {
  const char* name;
  std::string bytes;
  const char* error;
};

void PrintTo(const TBadHeader& c, std::ostream* os) { *os << c.name; }

class Mp4HeaderFailure : public ::testing::TestWithParam<TBadHeader> {};

TEST_P(Mp4HeaderFailure, FailsWithTheReason) {
  TParsed parsed = Parse(GetParam().bytes);
  EXPECT_FALSE(parsed.ok);
  EXPECT_EQ(parsed.error, GetParam().error);
  EXPECT_EQ(parsed.index, TKeyframeIndex());
}

std::string TruncatedFile() {
  std::string file = File({Trak("vide", 12800, VideoTables())});
  return file.substr(0, file.size() - 10);
}

// An "stss" whose size points past the end of "stbl": the table is unreadable, not absent.
std::string BoxPastParent() {
  std::string stss = Stss({1, 51});
  std::string grown = U32(static_cast<uint32_t>(stss.size() + 64)) + stss.substr(4);
  return File({Trak("vide", 12800, Stts({{100, 512}}) + grown)});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Mp4HeaderFailure,
    ::testing::Values(
        TBadHeader{"NotMp4", "plain text, no boxes at all",
                   "Это не MP4 или MOV: блок moov не найден."},
        TBadHeader{"Truncated", TruncatedFile(), "Это не MP4 или MOV: блок moov не найден."},
        TBadHeader{"SoundOnly", File({Trak("soun", 48000, Stts({{50, 1024}}))}),
                   "В файле не нашлось видеодорожки."},
        TBadHeader{"VideoWithoutStts", File({Trak("vide", 12800, Stss({1}))}),
                   "В видеодорожке нет таблицы длительностей кадров."},
        TBadHeader{"Fragmented", File({Trak("vide", 12800, Stts({}))}),
                   "В видеодорожке пустая таблица длительностей кадров: кадры лежат во "
                   "фрагментах."},
        TBadHeader{"MovieExtends", File({Trak("vide", 12800, VideoTables())}, Box("mvex", "")),
                   "Файл фрагментирован: кадры описаны во фрагментах, а не в заголовке."},
        TBadHeader{"SttsPastBox",
                   File({Trak("vide", 12800, TableWithCount("stts", 5, U32(100) + U32(512)))}),
                   "Таблица длительностей кадров обрезана."},
        TBadHeader{"SttsTooLarge",
                   File({Trak("vide", 12800, TableWithCount("stts", 100000001, ""))}),
                   "Таблица длительностей кадров неправдоподобного размера."},
        TBadHeader{
            "CttsPastBox",
            File({Trak("vide", 12800, VideoTables(TableWithCount("ctts", 3, U32(1) + U32(0))))}),
            "Таблица сдвигов кадров обрезана."},
        TBadHeader{"SttsOverflows",
                   File({Trak("vide", 12800,
                              Stts({{0xFFFFFFFFu, 0xFFFFFFFFu}, {0xFFFFFFFFu, 0xFFFFFFFFu}}) +
                                  Stss({1}))}),
                   "Таблица длительностей кадров неправдоподобна."},
        TBadHeader{"EmptySyncTable", File({Trak("vide", 12800, Stts({{100, 512}}) + Stss({}))}),
                   "В таблице опорных кадров нет ни одного кадра."},
        TBadHeader{"SyncNotAscending",
                   File({Trak("vide", 12800, Stts({{100, 512}}) + Stss({51, 1}))}),
                   "Таблица опорных кадров не упорядочена."},
        TBadHeader{"SyncZero", File({Trak("vide", 12800, Stts({{100, 512}}) + Stss({0, 5}))}),
                   "Таблица опорных кадров не упорядочена."},
        TBadHeader{"BoxPastParent", BoxPastParent(), "Заголовок дорожки повреждён."},
        TBadHeader{"TwoMediaEdits",
                   File({Trak("vide", 12800, VideoTables(), Edts({{2000, 0}, {2000, 25600}}))}),
                   "Список правок видеодорожки слишком сложен для разбора заголовка."},
        TBadHeader{"DoubleSpeedEdit",
                   File({Trak("vide", 12800, VideoTables(), Edts({{2000, 0, 0x00020000}}))}),
                   "Список правок видеодорожки слишком сложен для разбора заголовка."},
        TBadHeader{"OnlyEmptyEdits", File({Trak("vide", 12800, VideoTables(), Edts({{500, -1}}))}),
                   "Список правок видеодорожки слишком сложен для разбора заголовка."}),
    [](const ::testing::TestParamInfo<TBadHeader>& info) { return info.param.name; });

TEST(Mp4Header, SyncEntriesPastTheLastSampleAreDropped) {
  ExpectTimes(Parse(File({Trak("vide", 12800, Stts({{100, 512}}) + Stss({1, 51, 101, 500}))})),
              {0.0, 2.0});
}

TEST(Mp4Header, EditListMediaTimeMovesTheStart) {
  // As ffmpeg writes H.264 with B-frames: every frame shown 2 frames late, the edit starting
  // 2 frames in. The presented keyframes are at 0 and 2, not 0.08 and 2.08.
  std::string tables = VideoTables(Ctts({{100, 1024}}));
  ExpectTimes(Parse(File({Trak("vide", 12800, tables)})), {0.08, 2.08});
  ExpectTimes(Parse(File({Trak("vide", 12800, tables, Edts({{4000, 1024}}))})), {0.0, 2.0});
}

TEST(Mp4Header, EmptyEditDelaysTheTrack) {
  std::string tables = VideoTables(Ctts({{100, 1024}}));
  ExpectTimes(Parse(File({Trak("vide", 12800, tables, Edts({{500, -1}, {4000, 1024}}))})),
              {0.5, 2.5});
}

TEST(Mp4Header, EditStartingInsideAGroupKeepsItsKeyframeAsPreRoll) {
  // Keyframes at samples 1, 26, 51; the edit starts at frame 30 (media time 15360). Decoding
  // starts at the keyframe of sample 26, shown 0.12 s before the edit's first frame; the
  // keyframe of sample 1 is not read at all.
  std::string tables = Stts({{100, 512}}) + Ctts({{100, 1024}}) + Stss({1, 26, 51});
  ExpectTimes(Parse(File({Trak("vide", 12800, tables, Edts({{2000, 15360}}))})), {-0.12, 0.88});
}

TEST(Mp4Header, EditEndingEarlyStopsAtTheKeyframeWhereReadingStops) {
  // Keyframes every 10 frames; a 1 s edit. With composition offsets ffmpeg reads on to the
  // second keyframe at or after the end.
  std::string tables =
      Stts({{100, 512}}) + Ctts({{100, 1024}}) + Stss({1, 11, 21, 31, 41, 51, 61, 71});
  ExpectTimes(Parse(File({Trak("vide", 12800, tables, Edts({{1000, 1024}}))})),
              {0.0, 0.4, 0.8, 1.2, 1.6});
}

TEST(Mp4Header, EditStartingBeforeEveryKeyframeIsLeftToFfprobe) {
  // The first keyframe is shown after the edit's start: the header cannot tell what ffmpeg
  // decodes first.
  std::string tables = VideoTables(Ctts({{100, 1024}}));
  TParsed parsed = Parse(File({Trak("vide", 12800, tables, Edts({{4000, 0}}))}));
  EXPECT_FALSE(parsed.ok);
  EXPECT_EQ(parsed.error, "Список правок начинается раньше первого опорного кадра.");
}

TEST(Mp4Header, MillionsOfTinyBoxesAreRefused) {
  // More boxes in one level than any real file holds: refused instead of walked for minutes.
  std::string tiny;
  for (int i = 0; i < (1 << 20) + 1; ++i) tiny += Box("free", "");
  TParsed parsed = Parse(File({Trak("vide", 12800, VideoTables() + tiny)}));
  EXPECT_FALSE(parsed.ok);
  EXPECT_EQ(parsed.error, "Заголовок дорожки повреждён.");
}
