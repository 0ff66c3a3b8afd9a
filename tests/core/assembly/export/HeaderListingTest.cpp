// What the export reads from an MP4/MOV header in-process must be what the ffprobe and ffmpeg
// listings it replaces give: the source facts the plan is made from, and the check's listing
// of packets with their hashes. And the check still fails a copy of the wrong packets when
// both sides are read in-process.
#include <gtest/gtest.h>

#include <cmath>

#include "assembly/uAssemblyCheck.h"
#include "assembly/uHeaderHashes.h"
#include "assembly/uSourceFacts.h"
#include "support/MediaFixtures.h"
#include "support/Mp4MakerCases.h"
#include "support/RunTool.h"
#include "support/TempDir.h"

namespace {

// Runs ffprobe and joins its lines into the single text the parsers take, each line ended by a
// newline. A failed run is recorded without stopping the test, so the caller still gets whatever
// was printed.
std::string Probe(const TArgs& args) {
  std::vector<std::string> lines;
  std::string error;
  EXPECT_TRUE(RunFixtureFfprobe(args, lines, error)) << error;
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The reference side of the comparison: ffmpeg itself lists and hashes the packets, and the result
// is parsed into the same type the in-process reader fills.
TPacketList FfmpegListing(const std::string& path, const std::string& codec, bool with_sound) {
  const TToolRun run = RunTool(FixtureFfmpeg(), PacketHashArgs(path, codec, with_sound, 0));
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  std::vector<std::string> lines;
  size_t start = 0;
  // Only text ended by a newline becomes a line; "a\nb\nc" would give a and b, and the tail c is
  // dropped.
  for (size_t end; (end = run.Out.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(run.Out.substr(start, end - start));
  TPacketList list;
  EXPECT_TRUE(ParsePacketHashes(lines, list));
  return list;
}

// Keeps one stream's packets in their listed order, so that two listings can be compared without
// regard to how their streams interleave.
std::vector<TListedPacket> OfStream(const TPacketList& list, int stream) {
  std::vector<TListedPacket> packets;
  for (const TListedPacket& packet : list.Packets)
    if (packet.Stream == stream) packets.push_back(packet);
  return packets;
}

// Answers the start time query with a fixed value and ignores the listing, so the tests can hand
// over the start ffprobe reported.
TStartTimeQuery StartAt(double seconds) {
  return [seconds](const TMp4Listing&, double& start) {
    start = seconds;
    return true;
  };
}

// Each case writes its own clip into a fresh temporary folder. If the maker fails, the fatal
// assertion in SetUp keeps the test body from running on a file that isn't there.
class HeaderListingTest : public ::testing::TestWithParam<TMp4MakerCase> {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(GetParam().Make(Path(), dir_.File(""), error)) << error;
  }
  std::string Path() const { return dir_.File(std::string("clip") + GetParam().Extension); }
  TempDir dir_{"ruko-header-listing"};
};

// Gets the same facts twice, from ffprobe's full packet listing and from the header plus a short
// stream query, and compares them field by field.
TEST_P(HeaderListingTest, SourceFactsAreTheFullListings) {
  TSourceFacts probed, read;
  // Only an .m4a case may fail to parse here; for any other extension a failure ends the test
  // instead of slipping into the sound-only branch below.
  ASSERT_TRUE(ParseSourceListing(Probe(SourceListingArgs(Path(), 0, true)), 0, probed) ||
              std::string(GetParam().Extension) == ".m4a")
      << probed.Error;
  TMp4Listing listing;
  std::string error;
  ASSERT_TRUE(ListMp4PacketsOfFile(Path(), listing, error)) << error;
  const bool made = SourceFactsFromHeader(Probe(SourceStreamArgs(Path())), listing, read);
  if (!probed.Ok) {
    EXPECT_FALSE(made);  // sound only: no picture to list
    return;
  }
  ASSERT_TRUE(made) << read.Error;
  EXPECT_EQ(read.Format, probed.Format);
  EXPECT_EQ(read.StartTime, probed.StartTime);
  EXPECT_EQ(read.Duration, probed.Duration);
  EXPECT_EQ(read.Codec, probed.Codec);
  EXPECT_EQ(read.HasBFrames, probed.HasBFrames);
  EXPECT_EQ(read.ReorderDepth, probed.ReorderDepth);
  EXPECT_EQ(read.SeekLead, probed.SeekLead);
  EXPECT_EQ(read.Rotation, probed.Rotation);
  EXPECT_EQ(read.FieldOrder, probed.FieldOrder);
  // Times get a tolerance of a microsecond because ffprobe prints them as rounded decimals; flags,
  // counts and byte positions must match exactly.
  EXPECT_NEAR(read.FrameDuration, probed.FrameDuration, 1e-6);
  EXPECT_NEAR(read.DecodeDelay, probed.DecodeDelay, 1e-6);
  EXPECT_EQ(read.AllKeyframes, probed.AllKeyframes);
  EXPECT_EQ(read.ReachesEnd, probed.ReachesEnd);
  EXPECT_EQ(read.SoundListed, probed.SoundListed);
  EXPECT_EQ(read.OtherStreams, probed.OtherStreams);
  // Has to be fatal: the loop runs to the size of one list and indexes both.
  ASSERT_EQ(read.Packets.size(), probed.Packets.size());
  for (size_t i = 0; i < read.Packets.size(); ++i) {
    const TSourcePacket& a = read.Packets[i];
    const TSourcePacket& b = probed.Packets[i];
    EXPECT_NEAR(a.Pts, b.Pts, 1e-6) << "packet " << i;
    EXPECT_NEAR(a.Dts, b.Dts, 1e-6) << "packet " << i;
    EXPECT_NEAR(a.Duration, b.Duration, 1e-6) << "packet " << i;
    EXPECT_EQ(a.HasDts, b.HasDts) << "packet " << i;
    EXPECT_EQ(a.Key, b.Key) << "packet " << i;
    EXPECT_EQ(a.Pos, b.Pos) << "packet " << i;
    EXPECT_EQ(a.Size, b.Size) << "packet " << i;
  }
  ASSERT_EQ(read.SoundPackets.size(), probed.SoundPackets.size());
  for (size_t i = 0; i < read.SoundPackets.size(); ++i) {
    EXPECT_EQ(read.SoundPackets[i].Pos, probed.SoundPackets[i].Pos) << "sound packet " << i;
    EXPECT_NEAR(read.SoundPackets[i].Dts, probed.SoundPackets[i].Dts, 1e-6) << "sound packet " << i;
  }
}

TEST_P(HeaderListingTest, CheckListingIsFfmpegs) {
  TSourceFacts stream_facts;
  // The return value is not looked at, since an empty Codec is what marks a file without a
  // picture. Apart from that, only StartTime is used from this listing.
  ParseSourceListing(Probe(SourceListingArgs(Path(), 0.001)), 0.001, stream_facts);
  if (stream_facts.Codec.empty()) {
    EXPECT_EQ(std::string(GetParam().Extension), ".m4a");  // sound only: nothing to check
    return;
  }
  const TPacketList ffmpeg = FfmpegListing(Path(), stream_facts.Codec, true);
  TPacketList read;
  std::string error;
  ASSERT_TRUE(
      HeaderPacketList(Path(), StartAt(stream_facts.StartTime), TListedSound::Hashed, read, error))
      << error;
  // Stream numbers index both listings below, so the streams must first agree in number, kind and
  // order.
  ASSERT_EQ(read.MediaTypes, ffmpeg.MediaTypes);
  for (int stream = 0; stream < static_cast<int>(read.MediaTypes.size()); ++stream) {
    const std::vector<TListedPacket> a = OfStream(read, stream), b = OfStream(ffmpeg, stream);
    ASSERT_EQ(a.size(), b.size()) << "stream " << stream;
    for (size_t i = 0; i < a.size(); ++i)
      EXPECT_EQ(a[i], b[i]) << "stream " << stream << " packet " << i << ": " << a[i].Dts << " "
                            << a[i].Pts << " " << a[i].Size << " against " << b[i].Dts << " "
                            << b[i].Pts << " " << b[i].Size;
  }
  // The check's own listing leaves the sound unhashed and must otherwise be the same.
  TPacketList times_only;
  ASSERT_TRUE(HeaderPacketList(Path(), StartAt(stream_facts.StartTime), TListedSound::TimesOnly,
                               times_only, error))
      << error;
  // The hashes of the sound are cleared only now, after the comparison with ffmpeg has used them.
  // What remains is what a times-only listing should hold, and the whole lists are compared, order
  // across streams included.
  for (TListedPacket& packet : read.Packets)
    if (read.MediaTypes[packet.Stream] == "audio") packet.Hash.clear();
  EXPECT_EQ(times_only.MediaTypes, read.MediaTypes);
  EXPECT_EQ(times_only.Packets, read.Packets);
}

// The case's Name becomes part of the test's name, so it must be unique and made of characters
// googletest accepts there.
INSTANTIATE_TEST_SUITE_P(Makers, HeaderListingTest, ::testing::ValuesIn(Mp4MakerCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// The plan takes the GOP at 2 s; the "output" is an MP4 copy of the GOP at 1 s. Both sides are
// read in-process, and the check fails it; the right GOP passes the hash comparison.
TEST(HeaderCheckTest, CopyFromTheWrongKeyframeFailsAndTheRightOnePasses) {
  TempDir dir("ruko-header-check");
  std::string error;
  const std::string source = dir.File("source.mp4");
  TVideoSpec spec = H264Spec();
  spec.duration = 4;
  // A keyframe every 25 frames, at 25 frames a second, puts one on each whole second, so both the
  // planned cut at 2 s and the wrong one at 1 s start on a keyframe.
  spec.gop = 25;
  spec.audio_streams = 0;
  ASSERT_TRUE(MakeVideo(source, spec, error)) << error;
  TMp4Listing listing;
  ASSERT_TRUE(ListMp4PacketsOfFile(source, listing, error)) << error;
  TSourceFacts facts;
  ASSERT_TRUE(SourceFactsFromHeader(Probe(SourceStreamArgs(source)), listing, facts))
      << facts.Error;
  TFlatSegment segment;
  segment.File = source;
  segment.SourceIn = 2;
  segment.Duration = 1;
  const TAssemblyOutputPlan plan = PlanAssemblyOutput({segment}, 25, 1, {{source, facts}});
  ASSERT_EQ(plan.FrameCount, 25);
  // The whole segment must be planned as a copy, as the source packets to hash are taken from this
  // stretch's range.
  const TPlanStretch& copy = *plan.Stretches().front();
  ASSERT_EQ(copy.Kind, TStretchKind::Copy);
  std::vector<size_t> taken;
  // LastPacket is included: a range from 50 to 74 would give 25 packets, one for each planned
  // frame.
  for (int64_t k = copy.FirstPacket; k <= copy.LastPacket; ++k) taken.push_back(size_t(k));
  TPacketFraming framing;
  ASSERT_TRUE(PictureFramingOf(*listing.First(FourCC("vide")), framing));
  TSourceHashes hashes;
  ASSERT_TRUE(HeaderSourceHashes(source, framing, facts.Packets, taken, hashes, error)) << error;
  ASSERT_EQ(hashes.size(), 25u);

  // Makes an output by stream copy from the given second and checks it against the one plan and
  // its hashes. Both calls ask for 25 frames, so the packet count alone doesn't tell the wrong
  // copy from the right one. The lambda returns a value, which rules out googletest's fatal
  // assertions, hence EXPECT.
  auto check_of = [&](const char* name, const char* from) {
    const std::string output = dir.File(name);
    EXPECT_TRUE(RunFixtureFfmpeg(
        {"-ss", from, "-i", source, "-map", "0:v", "-c", "copy", "-frames:v", "25", output}, error))
        << error;
    TSourceFacts head;
    // The start time is read from the output just written, not from the source, because the
    // listing's times depend on it.
    ParseSourceListing(Probe(SourceListingArgs(output, 0.001)), 0.001, head);
    TPacketList list;
    EXPECT_TRUE(HeaderPacketList(output, StartAt(head.StartTime), TListedSound::Left, list, error))
        << error;
    // The copy starts at 0 in the output: move the plan's expectation there.
    return CheckAssembly(plan, list, {{source, hashes}}, TCheckExpectation{}, {}, {});
  };
  const TAssemblyCheck wrong = check_of("wrong.mp4", "1");
  EXPECT_FALSE(wrong.Passed);
  std::string failures;
  for (const std::string& failure : wrong.Failures) failures += failure + "\n";
  // A failed check is not enough: it has to fail for the mismatched packet hash and not for some
  // other reason.
  EXPECT_NE(failures.find("не совпадает с исходным пакетом"), std::string::npos) << failures;
  const TAssemblyCheck right = check_of("right.mp4", "2");
  // Only the hash message is looked for here; the test makes no claim about other entries in
  // Failures.
  std::string right_failures;
  for (const std::string& failure : right.Failures) right_failures += failure + "\n";
  EXPECT_EQ(right_failures.find("не совпадает с исходным пакетом"), std::string::npos)
      << right_failures;
}

}  // namespace
