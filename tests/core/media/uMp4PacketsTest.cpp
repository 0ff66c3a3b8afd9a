// The packet listing read from the MP4/MOV header must be the very listing ffprobe prints,
// packet for packet (decode and presentation time, duration, position, size, key and discard
// flags), on files from several makers; files it cannot read exactly fail cleanly.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <nlohmann/json.hpp>
#include <ostream>

#include "assembly/uAssemblyCheck.h"
#include "media/uMp4Packets.h"
#include "media/uPacketHash.h"
#include "support/MakerFixtures.h"
#include "support/MediaFixtures.h"
#include "support/Mp4MakerCases.h"
#include "support/RunTool.h"
#include "support/TempDir.h"

namespace {

int64_t Integer(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return -999999;
  if (it->is_number()) return it->get<int64_t>();
  return it->is_string() ? std::stoll(it->get<std::string>()) : -999999;
}

class Mp4PacketsTest : public ::testing::TestWithParam<TMp4MakerCase> {};

TEST_P(Mp4PacketsTest, EveryPacketIsTheOneFfprobeLists) {
  TempDir dir("ruko-mp4-packets");
  const std::string path = dir.File(std::string("clip") + GetParam().Extension);
  std::string error;
  ASSERT_TRUE(GetParam().Make(path, dir.File(""), error)) << error;
  std::vector<std::string> out;
  ASSERT_TRUE(RunFixtureFfprobe({"-v", "error", "-show_entries",
                                 "stream=index,codec_type:packet=stream_index,pts,dts,duration,"
                                 "pos,size,flags",
                                 "-of", "json", path},
                                out, error))
      << error;
  std::string text;
  for (const std::string& line : out) text += line + "\n";
  const nlohmann::json root = nlohmann::json::parse(text);
  TMp4Listing listing;
  ASSERT_TRUE(ListMp4PacketsOfFile(path, listing, error)) << error;
  size_t tracks_compared = 0;
  for (const auto& stream : root["streams"]) {
    const std::string type = stream["codec_type"];
    if (type != "video" && type != "audio") continue;
    const int index = stream["index"];
    const TMp4Track* track = nullptr;
    for (const TMp4Track& t : listing.Tracks)
      if (t.Stream == index) track = &t;
    ASSERT_NE(track, nullptr) << "stream " << index;
    ++tracks_compared;
    size_t n = 0;
    for (const auto& packet : root["packets"]) {
      if (packet["stream_index"] != index) continue;
      ASSERT_LT(n, track->Packets.size()) << "stream " << index << ": ffprobe lists more";
      const TMp4Packet& mine = track->Packets[n];
      const std::string flags = packet["flags"];
      const std::string where = "stream " + std::to_string(index) + " packet " + std::to_string(n);
      EXPECT_EQ(mine.Dts, Integer(packet, "dts")) << where;
      EXPECT_EQ(mine.Pts, Integer(packet, "pts")) << where;
      EXPECT_EQ(mine.Duration, Integer(packet, "duration")) << where;
      EXPECT_EQ(static_cast<int64_t>(mine.Pos), Integer(packet, "pos")) << where;
      EXPECT_EQ(static_cast<int64_t>(mine.Size), Integer(packet, "size")) << where;
      EXPECT_EQ(mine.Key, flags[0] == 'K') << where;
      EXPECT_EQ(mine.Discard, flags.size() > 1 && flags[1] == 'D') << where;
      ++n;
    }
    EXPECT_EQ(n, track->Packets.size()) << "stream " << index;
  }
  EXPECT_EQ(tracks_compared, listing.Tracks.size());
}

// The picture hashes taken from the file's bytes are the ones the check's ffmpeg listing gives.
TEST_P(Mp4PacketsTest, PictureHashesAreTheOnesFfmpegLists) {
  TempDir dir("ruko-mp4-hashes");
  const std::string path = dir.File(std::string("clip") + GetParam().Extension);
  std::string error;
  ASSERT_TRUE(GetParam().Make(path, dir.File(""), error)) << error;
  TMp4Listing listing;
  ASSERT_TRUE(ListMp4PacketsOfFile(path, listing, error)) << error;
  const TMp4Track* picture = listing.First(FourCC("vide"));
  if (!picture) {
    // Only the sound-only file has no picture to hash.
    EXPECT_EQ(std::string(GetParam().Extension), ".m4a");
    return;
  }
  const bool avc = picture->SampleEntry == FourCC("avc1") || picture->SampleEntry == FourCC("avc3");
  TPacketFraming framing;
  ASSERT_TRUE(FramingFromConfig(avc ? TPictureCodec::H264 : TPictureCodec::Hevc,
                                picture->CodecConfig, framing));
  const TToolRun run =
      RunTool(FixtureFfmpeg(), PacketHashArgs(path, avc ? "h264" : "hevc", false, 0));
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < run.Out.size()) {
    const size_t end = run.Out.find('\n', start);
    lines.push_back(run.Out.substr(start, end - start));
    start = end == std::string::npos ? run.Out.size() : end + 1;
  }
  TPacketList listed;
  ASSERT_TRUE(ParsePacketHashes(lines, listed));
  TFileByteSource source;
  ASSERT_TRUE(source.Open(path, error)) << error;
  size_t n = 0;
  for (const TMp4Packet& packet : picture->Packets) {
    std::vector<uint8_t> bytes(packet.Size);
    ASSERT_TRUE(source.ReadAt(packet.Pos, bytes.data(), bytes.size()));
    size_t size = 0;
    const std::string hash = PictureHash(framing, bytes.data(), bytes.size(), size);
    ASSERT_FALSE(hash.empty());
    if (size == 0) continue;
    ASSERT_LT(n, listed.Packets.size());
    EXPECT_EQ(hash, listed.Packets[n].Hash) << "packet " << n;
    EXPECT_EQ(static_cast<int64_t>(size), listed.Packets[n].Size) << "packet " << n;
    ++n;
  }
  EXPECT_EQ(n, listed.Packets.size());
}

INSTANTIATE_TEST_SUITE_P(Makers, Mp4PacketsTest, ::testing::ValuesIn(Mp4MakerCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace

namespace {

std::vector<uint8_t> FileBytes(const std::string& path) {
  TFileByteSource source;
  std::string error;
  std::vector<uint8_t> bytes;
  if (!source.Open(path, error)) return bytes;
  bytes.resize(static_cast<size_t>(source.Size()));
  if (!source.ReadAt(0, bytes.data(), bytes.size())) bytes.clear();
  return bytes;
}

// Every packet a listing gives lies inside the bytes it was read from.
void ExpectInside(const TMp4Listing& listing, size_t size) {
  for (const TMp4Track& track : listing.Tracks)
    for (const TMp4Packet& packet : track.Packets) ASSERT_LE(packet.Pos + packet.Size, size);
}

TEST(Mp4PacketsFallbackTest, FragmentedFilesAreLeftToFfprobe) {
  TempDir dir("ruko-mp4-fragments");
  std::string error;
  const std::string ffmpeg_made = dir.File("ffmpeg.mp4");
  ASSERT_TRUE(MakeVideo(ffmpeg_made, FragmentedSpec(), error)) << error;
  const std::string gst_made = dir.File("gst.mp4");
  ASSERT_TRUE(MakeMakerFile(gst_made, TMaker::GstFragmentedMp4, TMakerSpec{}, error)) << error;
  for (const std::string& path : {ffmpeg_made, gst_made}) {
    TMp4Listing listing;
    EXPECT_FALSE(ListMp4PacketsOfFile(path, listing, error)) << path;
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(listing.Tracks.empty());
  }
}

// A header cut short anywhere, or with bytes of its tables overwritten, gives a clean failure
// or a listing inside the file; never a crash or a read past the end.
TEST(Mp4PacketsFallbackTest, CutAndDamagedHeadersFailCleanly) {
  TempDir dir("ruko-mp4-damaged");
  std::string error;
  const std::string path = dir.File("clip.mp4");
  ASSERT_TRUE(MakeVideo(path, H264Spec(), error)) << error;
  // The header after the data (no faststart): cutting into it loses "moov".
  const std::vector<uint8_t> bytes = FileBytes(path);
  ASSERT_FALSE(bytes.empty());
  for (size_t keep : {bytes.size() - 1, bytes.size() - 200, bytes.size() / 2, size_t{40}}) {
    TMemoryByteSource cut(bytes.data(), keep);
    TMp4Listing listing;
    EXPECT_FALSE(ListMp4Packets(cut, listing, error)) << keep;
    EXPECT_FALSE(error.empty());
  }
  const size_t moov = bytes.size() - 1;
  size_t damaged_failures = 0;
  for (size_t step = 0; step < 64; ++step) {
    std::vector<uint8_t> damaged = bytes;
    const size_t at = moov - (step * 37 + 11) % 1500;
    damaged[at] ^= 0xA5;
    damaged[at - 1] ^= 0xFF;
    TMemoryByteSource source(damaged.data(), damaged.size());
    TMp4Listing listing;
    if (ListMp4Packets(source, listing, error))
      ExpectInside(listing, damaged.size());
    else
      ++damaged_failures;
  }
  EXPECT_GT(damaged_failures, 0u);
}

// A time table that claims far more samples than the size table holds is refused before
// anything is allocated for them (a few bytes could otherwise ask for gigabytes).
TEST(Mp4PacketsFallbackTest, ASampleCountTheSizeTableCannotHoldIsRefused) {
  TempDir dir("ruko-mp4-count");
  std::string error;
  const std::string path = dir.File("clip.mp4");
  TVideoSpec spec = H264Spec();
  spec.audio_streams = 0;
  ASSERT_TRUE(MakeVideo(path, spec, error)) << error;
  std::vector<uint8_t> bytes = FileBytes(path);
  const uint8_t stts[] = {'s', 't', 't', 's'};
  const auto found = std::search(bytes.begin(), bytes.end(), std::begin(stts), std::end(stts));
  ASSERT_NE(found, bytes.end());
  // "stts": version and flags, entry count, then the first entry's sample count.
  const size_t count_at = static_cast<size_t>(found - bytes.begin()) + 4 + 8;
  bytes[count_at] = 0x05;  // about 84 million samples
  // With a gigabyte of address space to spare, a listing that allocated for the claimed
  // samples would fail with an exception instead of a clean refusal.
  size_t pages = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  ASSERT_NE(statm, nullptr);
  ASSERT_EQ(std::fscanf(statm, "%zu", &pages), 1);
  std::fclose(statm);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
  rlimit tight = saved;
  tight.rlim_cur =
      static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{1} << 30);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
  bool listed = true;
  bool threw = false;
  try {
    TMemoryByteSource source(bytes.data(), bytes.size());
    TMp4Listing listing;
    listed = ListMp4Packets(source, listing, error);
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  setrlimit(RLIMIT_AS, &saved);
  EXPECT_FALSE(threw);
  EXPECT_FALSE(listed);
  EXPECT_FALSE(error.empty());
}

}  // namespace
