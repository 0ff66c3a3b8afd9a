// The key of a cached bridge changes with everything that decides its encoded bytes and with
// nothing else (the names of a run's temporary files); a cached entry is taken only whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "assembly/uBridgeCache.h"
#include "platform/uPaths.h"
#include "support/TempDir.h"

namespace {

// Checks a cache key and the entry files stored under it. A table of changes drives the key tests:
// a sample job is keyed, one row alters the job, the format or the source file on disk, and the
// job is keyed again to see whether the key moved. The entry tests store a small ADTS stream,
// overwrite it with damaged versions and read each back, then make stores fail and look at what is
// left in the folder. Tests that touch the disk work in a TempDir of their own.
struct TKeyCase {
  const char* Name;
  std::function<void(TBridgeJob&, TBridgeFormat&, const std::string& source)> Change;
  bool SameKey;
};

// A bridge of a snippet, silence and a stretch of source decoded by ffmpeg.
TBridgeJob SampleJob(const std::string& source, const std::string& temp) {
  TBridgeJob job;
  TSoundPiece snippet;
  snippet.Source = TSoundPiece::Adts;
  snippet.Path = temp + "bridge_3_0.aac";
  snippet.Frames = 4096;
  snippet.Skip = 2048;
  TSoundPiece silence;
  silence.Frames = 320;
  const TSoundPiece decoded = FileSoundPiece(source, 2.5, 1.25, 1, 6000);
  // Snippets and Fallbacks run parallel to Pieces: index 0 is the snippet, 1 the silence, 2 the
  // decoded stretch. The table's rows address pieces by these numbers, so reordering them here
  // changes what the rows test.
  job.Encode.Pieces = {snippet, silence, decoded};
  job.Encode.Out = temp + "bridge_3.aac";
  job.Snippets = {"snippet bytes", "", ""};
  job.Fallbacks = {decoded, {}, {}};
  return job;
}

void Rewrite(const std::string& path, const std::string& text, int64_t seconds) {
  std::string error;
  ASSERT_TRUE(WriteFileAtomic(path, text, error)) << error;
  // Stamped after the write, which would otherwise leave the current time on the file. With a
  // fixed time a row can change the size or the time alone.
  const timespec when[2] = {{seconds, 5}, {seconds, 5}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), when, 0), 0);
}

class BridgeCacheKeyTest : public ::testing::TestWithParam<TKeyCase> {};

TEST_P(BridgeCacheKeyTest, TheKeyFollowsWhatDecidesTheBytes) {
  TempDir dir("ruko-bridge-key");
  const std::string source = dir.File("source.mp4");
  Rewrite(source, "source bytes", 1700000000);
  const TBridgeFormat format = {48000, 2, "aac", 192, FileIdentity("/usr/bin/ffmpeg")};
  // Taken before Change runs, because some rows rewrite the source on disk. The second job is
  // built from the same paths, so a different key can come only from the row's change. Nothing
  // here writes the snippet's file under run1/; its bytes reach the key through Snippets.
  const std::string before = BridgeCacheKey(SampleJob(source, dir.File("run1/")), format);
  EXPECT_EQ(before.size(), 32u);
  TBridgeJob job = SampleJob(source, dir.File("run1/"));
  TBridgeFormat changed = format;
  GetParam().Change(job, changed, source);
  EXPECT_EQ(BridgeCacheKey(job, changed) == before, GetParam().SameKey);
}

// gtest builds test names from Name, so it must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, BridgeCacheKeyTest,
    ::testing::Values(
        TKeyCase{"AnotherRunsTemporaryNames",
                 [](TBridgeJob& job, TBridgeFormat&, const std::string&) {
                   job.Encode.Pieces[0].Path = "/tmp/other-run/bridge_7_2.aac";
                   job.Encode.Out = "/tmp/other-run/bridge_7.aac";
                 },
                 true},
        TKeyCase{"SnippetBytes",
                 [](TBridgeJob& job, TBridgeFormat&, const std::string&) {
                   // As long as the original text, so a key that took in only the snippet's length
                   // would fail here.
                   job.Snippets[0] = "snippet bytez";
                 },
                 false},
        TKeyCase{"SourceModified",
                 [](TBridgeJob&, TBridgeFormat&, const std::string& source) {
                   // Same text and size, one second later: only the modification time can move the
                   // key.
                   Rewrite(source, "source bytes", 1700000001);
                 },
                 false},
        TKeyCase{"SourceResized",
                 [](TBridgeJob&, TBridgeFormat&, const std::string& source) {
                   // One byte longer with the time unchanged: the counterpart of the row above,
                   // where only the size tells.
                   Rewrite(source, "source bytes!", 1700000000);
                 },
                 false},
        TKeyCase{"SourceSeek",
                 [](TBridgeJob& job, TBridgeFormat&, const std::string&) {
                   job.Encode.Pieces[2].Start = 2.51;
                 },
                 false},
        TKeyCase{"SourceVolume",
                 [](TBridgeJob& job, TBridgeFormat&, const std::string&) {
                   job.Encode.Pieces[2].Volume = 0.5;
                 },
                 false},
        TKeyCase{"SnippetSkip",
                 [](TBridgeJob& job, TBridgeFormat&, const std::string&) {
                   job.Encode.Pieces[0].Skip = 2049;
                 },
                 false},
        TKeyCase{"SilenceLength",
                 [](TBridgeJob& job, TBridgeFormat&, const std::string&) {
                   job.Encode.Pieces[1].Frames = 321;
                 },
                 false},
        TKeyCase{"PieceOrder",
                 [](TBridgeJob& job, TBridgeFormat&, const std::string&) {
                   std::swap(job.Encode.Pieces[1], job.Encode.Pieces[2]);
                   // Swapped along with the pieces so that each snippet keeps the index of its
                   // piece.
                   std::swap(job.Snippets[1], job.Snippets[2]);
                 },
                 false},
        TKeyCase{"SampleRate",
                 [](TBridgeJob&, TBridgeFormat& f, const std::string&) { f.SampleRate = 44100; },
                 false},
        TKeyCase{"Channels",
                 [](TBridgeJob&, TBridgeFormat& f, const std::string&) { f.Channels = 1; }, false},
        TKeyCase{
            "Encoder",
            [](TBridgeJob&, TBridgeFormat& f, const std::string&) { f.Encoder = "libfdk_aac"; },
            false},
        TKeyCase{"BitRate", [](TBridgeJob&, TBridgeFormat& f, const std::string&) { f.Kbps = 128; },
                 false},
        TKeyCase{"AnotherFfmpeg",
                 [](TBridgeJob&, TBridgeFormat& f, const std::string& source) {
                   // The identity of any file other than the ffmpeg used before will do as another
                   // tool; the source is at hand.
                   f.Tool = FileIdentity(source);
                 },
                 false}),
    [](const auto& info) { return std::string(info.param.Name); });

// Two ADTS frames of 9 and 8 bytes (headers only but for their payloads).
std::string TwoAdtsFrames() {
  std::string bytes;
  for (unsigned length : {9u, 8u}) {
    // The 13-bit frame length counts the 7 header bytes and is spread over bytes 3 to 5: top 2
    // bits, middle 8, low 3. For 9 that gives 0x80, 0x01 and 0x3F (1 << 5 | 0x1F), for 8 it gives
    // 0x80, 0x01 and 0x1F. The payloads are then 2 and 1 bytes, 17 bytes in all.
    const unsigned char header[7] = {0xFF,
                                     0xF1,
                                     0x50,
                                     static_cast<unsigned char>(0x80 | ((length >> 11) & 3u)),
                                     static_cast<unsigned char>((length >> 3) & 0xFFu),
                                     static_cast<unsigned char>(((length & 7u) << 5) | 0x1Fu),
                                     0xFC};
    bytes.append(reinterpret_cast<const char*>(header), 7);
    bytes.append(length - 7, '\x21');
  }
  return bytes;
}

TEST(BridgeCacheEntryTest, OnlyAWholeEntryIsTaken) {
  TempDir dir("ruko-bridge-entry");
  const std::string whole = TwoAdtsFrames();
  const std::string entry = BridgeCachePath(dir.Path(), "0123456789abcdef0123456789abcdef");
  std::string error;
  ASSERT_TRUE(StoreCachedBridge(entry, whole, error)) << error;
  std::string bytes;
  EXPECT_TRUE(ReadCachedBridge(entry, bytes));
  EXPECT_EQ(bytes, whole);
  // In turn: an empty file, a last frame one byte short (16 bytes), less than one header, a stray
  // byte after the last frame (18 bytes), and text without a frame header. The first frame is
  // intact in the second and fourth, so checking only the start of the file would not be enough.
  for (const std::string& damaged :
       {std::string(), whole.substr(0, whole.size() - 1), whole.substr(0, 5), whole + "\xFF",
        std::string("no ADTS at all")}) {
    // Written directly over the entry, so that the reader alone has to turn the damage down.
    ASSERT_TRUE(WriteFileAtomic(entry, damaged, error)) << error;
    EXPECT_FALSE(ReadCachedBridge(entry, bytes)) << damaged.size() << " bytes";
  }
  EXPECT_FALSE(ReadCachedBridge(dir.File("missing.aac"), bytes));
  // A folder in the entry's place must count as a miss too.
  EXPECT_FALSE(ReadCachedBridge(dir.Path(), bytes));
}

TEST(BridgeCacheEntryTest, AStoreThatFailsLeavesNothing) {
  TempDir dir("ruko-bridge-entry");
  std::string error;
  // The parent folder does not exist, and the store is expected to fail rather than create it.
  EXPECT_FALSE(StoreCachedBridge(dir.File("no-folder/x.aac"), TwoAdtsFrames(), error));
  EXPECT_NE(error, "");
  // The entry's name taken by a folder: the rename fails and the written part is removed.
  ASSERT_TRUE(ForceDirectories(dir.File("taken.aac")));
  // Cleared so that the message of the first failure cannot satisfy the check on the second.
  error.clear();
  EXPECT_FALSE(StoreCachedBridge(dir.File("taken.aac"), TwoAdtsFrames(), error));
  EXPECT_NE(error, "");
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos);
    ++entries;
  }
  // Only the folder taken.aac remains, which also shows that the first store did not create
  // no-folder.
  EXPECT_EQ(entries, 1);
}

TEST(BridgeCacheEntryTest, TheCacheLivesInTheProjectsCacheFolder) {
  EXPECT_EQ(BridgeCacheFolder("/p/edit.ruko-cache/"), "/p/edit.ruko-cache/bridges/");
  EXPECT_EQ(BridgeCacheFolder("/p/edit.ruko-cache"), "/p/edit.ruko-cache/bridges/");
  // No project cache folder means no bridge folder, not a relative "bridges/" in the working
  // directory.
  EXPECT_EQ(BridgeCacheFolder(""), "");
}

}  // namespace
