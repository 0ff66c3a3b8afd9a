// The in-process MP4 writer: a file rewritten through it from the packet listing of files of
// several makers holds the same packets (times, sizes, key flags, bytes) in the listing ffmpeg
// reads back; offsets past 4 GB take the 64-bit table; an input shorter than its packets
// fails and leaves no file.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "media/uMp4Packets.h"
#include "media/uMp4VideoEntry.h"
#include "media/uMp4Writer.h"
#include "platform/uPaths.h"
#include "support/ExportChecks.h"
#include "support/MediaFixtures.h"
#include "support/Mp4MakerCases.h"
#include "support/TempDir.h"

namespace {

// The picture track of a listed file as the writer takes it: decode times from 0, the edit
// showing it from its first presentation time.
bool PictureTrackOf(const std::string& path, TMp4OutTrack& track, std::string& error) {
  TMp4VideoEntry entry;
  TMp4Listing listing;
  if (!ReadMp4VideoEntry(path, entry) || !ListMp4PacketsOfFile(path, listing, error)) return false;
  const TMp4Track* picture = listing.First(FourCC("vide"));
  if (!picture) return false;
  track.Handler = FourCC("vide");
  track.Timescale = picture->Timescale;
  track.SampleEntry = entry.EntryBox;
  track.Display = entry.Display;
  // The maximum start value lets the first kept packet set the shown time. Presentation order can
  // differ from decode order, so both ends are sought over all kept packets. Discarded packets
  // don't widen the edit, but they still become samples below.
  int64_t shown = std::numeric_limits<int64_t>::max(), end = 0;
  for (const TMp4Packet& packet : picture->Packets) {
    if (packet.Discard) continue;
    shown = std::min(shown, packet.Pts);
    end = std::max(end, packet.Pts + packet.Duration);
  }
  // Decode times may start below zero when frames are reordered. With a first Dts of -1024 and a
  // first shown Pts of 0, the samples start at 0 and EditMediaTime becomes 0 - (-1024) = 1024.
  // Each Pts - Dts offset is unaffected by the shift.
  const int64_t first_dts = picture->Packets.front().Dts;
  for (const TMp4Packet& packet : picture->Packets)
    track.Samples.push_back({0, packet.Pos, packet.Size, packet.Dts - first_dts,
                             static_cast<int32_t>(packet.Pts - packet.Dts), packet.Key});
  // The samples carry decode times, not durations, so the last one has no following time to
  // measure against and its length is passed separately.
  track.LastDuration = picture->Packets.back().Duration;
  track.EditMediaTime = shown - first_dts;
  track.EditDuration = end - shown;
  return true;
}

// Byte positions are left out because rewriting moves the data, while the CRC of each packet's
// data shows that its bytes survived. A failed run is recorded without stopping the test, so the
// caller has to check for an empty list.
std::vector<std::string> PicturePackets(const std::string& path) {
  std::vector<std::string> out;
  std::string error;
  EXPECT_TRUE(RunFixtureFfprobe(
      {"-v", "error", "-select_streams", "v:0", "-show_data_hash", "crc32", "-show_entries",
       "packet=pts_time,dts_time,size,flags,data_hash", "-of", "csv=p=0", path},
      out, error))
      << error;
  return out;
}

class Mp4WriterTest : public ::testing::TestWithParam<TMp4MakerCase> {};

TEST_P(Mp4WriterTest, ARewrittenPictureKeepsEveryPacket) {
  const TMp4MakerCase& c = GetParam();
  TempDir dir("ruko-mp4-writer");
  const std::string source = dir.File(std::string("clip") + c.Extension);
  std::string error;
  if (!c.Make(source, dir.File(""), error)) {
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // Such an error skips the case, and any other failure to make the source fails it.
    if (error.rfind("missing: ", 0) == 0) GTEST_SKIP() << error;
    FAIL() << error;
  }
  std::vector<TMp4OutTrack> tracks(1);
  ASSERT_TRUE(PictureTrackOf(source, tracks[0], error)) << error;
  const std::string out = dir.File("out.mp4");
  ASSERT_TRUE(WriteMp4File(out, {source}, tracks, {}, {}, error)) << error;
  const std::vector<std::string> theirs = PicturePackets(source);
  const std::vector<std::string> ours = PicturePackets(out);
  // Two empty listings would compare equal and prove nothing.
  ASSERT_FALSE(theirs.empty());
  EXPECT_EQ(ours, theirs);
  std::string errors;
  // Matching packets don't show that the sample entry suits them, so the output is decoded as well
  // and must give no messages.
  ASSERT_TRUE(DecodeErrors(out, errors)) << errors;
  EXPECT_EQ(errors, "");
}

// The files with a picture whose edit shows it from its first frame: the writer is given a
// track from its first kept frame on, not an edit that starts later or leaves packets out.
std::vector<TMp4MakerCase> PictureFromTheStart() {
  std::vector<TMp4MakerCase> cases;
  for (const TMp4MakerCase& c : Mp4MakerCases()) {
    const std::string name = c.Name;
    if (name != "ffmpeg_sound_only" && name != "cut_inside_a_gop" && name != "start_offset")
      cases.push_back(c);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Makers, Mp4WriterTest, ::testing::ValuesIn(PictureFromTheStart()),
                         [](const auto& info) { return std::string(info.param.Name); });

// Serves the header of a file whose data are never read, with the whole file's size.
class THeaderOnlySource : public TByteSource {
 public:
  THeaderOnlySource(const std::vector<uint8_t>& header, uint64_t size)
      : header_(header), size_(size) {}
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t pos, void* buffer, size_t size) override {
    // A read beyond the header fails, so the listing can succeed only from the header's own bytes,
    // while Size() still reports the full length that the packet positions have to fit.
    if (pos + size > header_.size()) return false;
    std::memcpy(buffer, header_.data() + pos, size);
    return true;
  }

 private:
  // Held by reference, so the vector must outlive this source.
  const std::vector<uint8_t>& header_;
  uint64_t size_;
};

TEST(Mp4WriterLayoutTest, OffsetsPastFourGigabytesTakeTheWideTable) {
  TempDir dir("ruko-mp4-writer wide");
  const std::string clip = dir.File("clip.mp4");
  std::string error;
  TVideoSpec spec = H264Spec();
  spec.width = 64;
  spec.height = 36;
  spec.duration = 0.2;
  ASSERT_TRUE(MakeVideo(clip, spec, error)) << error;
  TMp4VideoEntry entry;
  ASSERT_TRUE(ReadMp4VideoEntry(clip, entry));
  TMp4OutTrack track;
  track.Handler = FourCC("vide");
  // 12800 units a second with 512 per frame is 25 frames a second, so the 300 samples last 12
  // seconds and every 25th one, a key frame, falls on a whole second.
  track.Timescale = 12800;
  track.SampleEntry = entry.EntryBox;
  for (int i = 0; i < 300; ++i)
    track.Samples.push_back({0, 0, 20u << 20, i * 512, 0, i % 25 == 0});  // 20 MB each
  track.LastDuration = 512;
  track.EditDuration = 300 * 512;
  std::vector<TMp4OutChunk> chunks = InterleaveChunks({track}, 0.5);
  std::vector<uint8_t> header;
  ASSERT_TRUE(LayOutMp4({track}, chunks, header));
  // The samples add up to 300 * 20,971,520 = 6,291,456,000 bytes, which is past 2^32 =
  // 4,294,967,296 without any of that data being made.
  uint64_t total = header.size();
  for (const TMp4OutSample& sample : track.Samples) total += sample.Size;
  ASSERT_GT(total, 1ull << 32);
  THeaderOnlySource source(header, total);
  TMp4Listing listing;
  ASSERT_TRUE(ListMp4Packets(source, listing, error)) << error;
  ASSERT_EQ(listing.Tracks.size(), 1u);
  const std::vector<TMp4Packet>& packets = listing.Tracks[0].Packets;
  ASSERT_EQ(packets.size(), 300u);
  for (size_t i = 0; i < packets.size(); ++i) {
    // Every sample went in with Pos 0, so these positions come from the layout alone. With one
    // track the data run back to back after the header, and packet 205 onwards starts past 4 GB,
    // where a 32-bit offset would wrap.
    EXPECT_EQ(packets[i].Pos, header.size() + i * (20ull << 20)) << i;
    EXPECT_EQ(packets[i].Dts, static_cast<int64_t>(i) * 512) << i;
    EXPECT_EQ(packets[i].Key, i % 25 == 0) << i;
  }
}

TEST(Mp4WriterFileTest, AnInputShorterThanItsPacketsFailsAndLeavesNoFile) {
  TempDir dir("ruko-mp4-writer short");
  const std::string source = dir.File("source.mp4");
  std::string error;
  TVideoSpec spec = H264Spec();
  spec.width = 160;
  spec.height = 90;
  spec.duration = 1;
  ASSERT_TRUE(MakeVideo(source, spec, error)) << error;
  std::vector<TMp4OutTrack> tracks(1);
  ASSERT_TRUE(PictureTrackOf(source, tracks[0], error)) << error;
  // One tebibyte is far past the end of the small clip. Only the last sample is moved, so the ones
  // before it still point at real data.
  tracks[0].Samples.back().Pos = 1ull << 40;
  const std::string out = dir.File("out.mp4");
  EXPECT_FALSE(WriteMp4File(out, {source}, tracks, {}, {}, error));
  // The word searched for is Russian for "shorter", so the failure has to be the one about the
  // input's length.
  EXPECT_NE(error.find("короче"), std::string::npos) << error;
  EXPECT_FALSE(FileExists(out));
  // An input that doesn't exist must fail too, again with nothing left at the output path.
  EXPECT_FALSE(WriteMp4File(out, {dir.File("missing.mp4")}, tracks, {}, {}, error));
  EXPECT_FALSE(FileExists(out));
}

TEST(Mp4WriterFileTest, APatchedByteIsWrittenInItsSampleAndNothingElseChanges) {
  TempDir dir("ruko-mp4-writer patch");
  const std::string source = dir.File("source.mp4");
  std::string error;
  TVideoSpec spec = H264Spec();
  spec.width = 160;
  spec.height = 90;
  spec.duration = 1;
  ASSERT_TRUE(MakeVideo(source, spec, error)) << error;
  std::vector<TMp4OutTrack> tracks(1);
  ASSERT_TRUE(PictureTrackOf(source, tracks[0], error)) << error;
  const std::string plain = dir.File("plain.mp4"), patched = dir.File("patched.mp4");
  ASSERT_TRUE(WriteMp4File(plain, {source}, tracks, {}, {}, error)) << error;
  const size_t sample = 7;
  // The patch names the sample, the byte offset inside it and the new value. The source file and
  // the sample list stay as they were for the plain copy.
  tracks[0].Patches.push_back({sample, 5, 0xa5});
  ASSERT_TRUE(WriteMp4File(patched, {source}, tracks, {}, {}, error)) << error;
  TMp4Listing listing;
  ASSERT_TRUE(ListMp4PacketsOfFile(patched, listing, error)) << error;
  // The position is taken from the written file's listing, since the sample lies elsewhere in the
  // source.
  const uint64_t at = listing.Tracks[0].Packets[sample].Pos + 5;
  std::string plain_bytes, patched_bytes;
  ASSERT_TRUE(ReadFileText(plain, plain_bytes, error)) << error;
  ASSERT_TRUE(ReadFileText(patched, patched_bytes, error)) << error;
  ASSERT_EQ(plain_bytes.size(), patched_bytes.size());
  // Where char is signed, 0xa5 reads as -91 and would not equal 165 without the cast.
  EXPECT_EQ(static_cast<uint8_t>(patched_bytes[at]), 0xa5);
  // With the plain byte put back, the two files must match in full, headers included, so a change
  // anywhere else shows up.
  patched_bytes[at] = plain_bytes[at];
  EXPECT_TRUE(plain_bytes == patched_bytes);
}

}  // namespace
