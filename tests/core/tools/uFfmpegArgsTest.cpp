/*
 * Checks the ffmpeg and ffprobe argument lists that the builder functions return, without running
 * either program. A table pairs each builder call with the full list it must produce, and one
 * parameterised test compares the two element by element. The encoder choice is state shared by
 * the whole process, so the fixture pins it before a case runs its builder and resets it
 * afterwards. Plain tests after the table cover the helpers the lists rest on: encoder choice,
 * file and codec families, the size of the MP4 index and the lines of a concat list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "tools/uFfmpegCmd.h"

namespace {

// Builders choose encoders through PickEncoder: pin the set so the lists do not depend on the
// machine (the real check has its own test).
class FfmpegArgs : public ::testing::Test {
 protected:
  // h264_nvenc is listed, but the second list, the encoders that work, is empty. The h264 cases of
  // the table therefore expect libx264, which also proves that a listed hardware encoder is passed
  // over until it has been shown to work.
  void SetUp() override { OverrideEncoders({"libx264", "libx265", "h264_nvenc", "aac"}, {}); }
  // The override is not tied to the fixture object, so it would stay in force for later tests in
  // the same process if it were not dropped here.
  void TearDown() override { ResetEncoders(); }
};

// The opening shared by most ffmpeg lists in the table. -nostdin keeps ffmpeg from reading the
// caller's input, and -y overwrites the output instead of asking. The PCM cases spell out their
// own opening because they expect the log level "error" in place of "warning".
const TArgs kHead = {"-hide_banner", "-nostdin", "-loglevel", "warning", "-y"};
// -progress pipe:1 writes key=value progress lines to standard output, and -nostats turns off the
// usual status line. In the lists this block comes after the codec options and before the
// container options and output path.
const TArgs kProgress = {"-progress", "pipe:1", "-nostats"};
// An MPEG-TS piece repeats its stream tables, so even a one-frame piece is read as MPEG-TS.
const TArgs kTsPiece = {"-mpegts_flags", "+resend_headers", "-pat_period", "0"};

// Joins the pieces in the order given, which matters because ffmpeg applies an option to the next
// input or output file named after it. An empty piece adds nothing.
TArgs Join(std::initializer_list<TArgs> parts) {
  TArgs all;
  for (const TArgs& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The space and the apostrophe are deliberate: the path must reach the list as a single element,
// unchanged, with no shell quoting. Only the concat list file needs quoting, and that has its own
// test at the end.
const std::string S = "/media/my clips/it's.mp4";
// The letterbox filter for 640x360. The picture is shrunk or grown to fit inside the box, then
// centred on a padded canvas. A 320x240 source becomes 480x360 and gets (640-480)/2 = 80 pixels on
// the left and as many on the right. setsar=1 makes the pixels square.
const std::string LB =
    "scale=640:360:force_original_aspect_ratio=decrease,pad=640:360:(ow-iw)/2:(oh-ih)/2,setsar=1";

// One row of the table: a builder call and the exact list it must return.
struct TBuildCase {
  // Also becomes the last part of the test's name, so it must be unique in the table and hold just
  // letters and digits, as GoogleTest requires of parameter names.
  const char* name;
  // Held as a function, not as a finished list, because GoogleTest creates the parameters before
  // any SetUp runs. Calling the builder inside the test body makes it see the pinned encoders.
  std::function<TArgs()> build;
  TArgs expected;
};

// GoogleTest finds this overload through the argument's namespace and prints the case name in its
// messages. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const TBuildCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds the parameter to the existing fixture, so the table cases get the same
// SetUp and TearDown as the TEST_F test.
class BuilderCases : public FfmpegArgs, public ::testing::WithParamInterface<TBuildCase> {};

// Comparing whole vectors checks order and count as well as content, so an option that is moved,
// doubled or newly added fails the case. A deliberate change to a builder means changing its rows
// here too.
TEST_P(BuilderCases, ElementsInTheStatedOrder) {
  EXPECT_EQ(GetParam().build(), GetParam().expected);
}

// Builds one input of a blend. The level runs from "from" to "to" over the length of the blend,
// where 0 is invisible and 1 is full. An empty filter leaves the builder to scale the picture to
// the target size.
TSegmentLayer Layer(const std::string& file, double in, const std::string& filter, double from,
                    double to) {
  TSegmentLayer layer;
  layer.File = file;
  layer.SourceIn = in;
  layer.Filter = filter;
  // Level takes the starting value, so a steady layer, such as one built with 0.4 and 0.4, holds
  // the same number in Level, From and To.
  layer.Level = from;
  layer.From = from;
  layer.To = to;
  return layer;
}

// Many rows come in pairs that differ in one input, to show what switches an option on or off. In
// EncodeBare a height without a width gives no -s, a frame rate without its denominator gives no
// -r, and sound settings without a codec give no sound options. ReorderArgs caps its depth, so 4
// becomes -bf 2. A thumbnail at 0 and a frame grab at -1 both leave out -ss and read from the
// start of the file.
INSTANTIATE_TEST_SUITE_P(
    Table, BuilderCases,
    ::testing::Values(
        TBuildCase{"Head", HeadArgs, kHead},
        TBuildCase{"Progress", ProgressArgs, kProgress},
        TBuildCase{"NoBFrames", NoBFramesArgs, {"-bf", "0"}},
        TBuildCase{"ReorderNone", [] { return ReorderArgs(0); }, {"-bf", "0"}},
        TBuildCase{"ReorderOne", [] { return ReorderArgs(1); }, {"-bf", "1"}},
        TBuildCase{"ReorderDeep", [] { return ReorderArgs(4); }, {"-bf", "2"}},
        TBuildCase{"EncodeFull",
                   [] { return EncodeArgs({.codec = "h264", .pix_fmt = "yuv420p", .fps_num = 30000, .fps_den = 1001, .width = 1920, .height = 1080}, {.codec = "aac", .sample_rate = 48000, .channels = 2}); },
                   {"-c:v", "libx264", "-s", "1920x1080", "-r", "30000/1001", "-pix_fmt", "yuv420p",
                    "-c:a", "aac", "-ar", "48000", "-ac", "2"}},
        TBuildCase{"EncodeBare",
                   [] { return EncodeArgs({.codec = "mpeg4", .fps_num = 25, .height = 1080}, {.sample_rate = 48000, .channels = 2}); },
                   {"-c:v", "mpeg4"}},
        TBuildCase{"EncodeAudioWithoutRate",
                   [] { return EncodeArgs({.codec = "hevc"}, {.codec = "mp3"}); },
                   {"-c:v", "libx265", "-c:a", "mp3"}},
        TBuildCase{"ProbeInfo", [] { return ProbeInfoArgs(S); },
                   {"-v", "error", "-print_format", "json", "-show_format", "-show_streams", S}},
        TBuildCase{"ProbeDuration", [] { return ProbeDurationArgs(S); },
                   {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", S}},
        TBuildCase{"CountPackets", [] { return CountPacketsArgs(S); },
                   {"-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                    "stream=nb_read_packets", "-of", "csv=p=0", S}},
        TBuildCase{"PacketList", [] { return PacketListArgs(S); },
                   {"-v", "error", "-select_streams", "v:0", "-show_entries",
                    "format=start_time:packet=pts_time,flags", "-of", "csv=p=1", S}},
        TBuildCase{"CutCopyVolumeOne",
                   [] { return CutCopyArgs(S, "/t/p.ts", 1.5, 4, "mpegts", 1.0, "aac"); },
                   Join({kHead,
                         {"-ss", "1.500000", "-to", "4.000000", "-i", S, "-map", "0:v:0", "-map",
                          "0:a:0?", "-c", "copy", "-avoid_negative_ts", "make_zero"},
                         kProgress, kTsPiece, {"-f", "mpegts", "/t/p.ts"}})},
        TBuildCase{"CutCopyVolumeNearOne",
                   [] { return CutCopyArgs(S, "/t/p.mkv", 0, 2, "matroska", 1.0009, ""); },
                   Join({kHead,
                         {"-ss", "0.000000", "-to", "2.000000", "-i", S, "-map", "0:v:0", "-map",
                          "0:a:0?", "-c", "copy", "-avoid_negative_ts", "make_zero"},
                         kProgress, {"-f", "matroska", "/t/p.mkv"}})},
        TBuildCase{"CutCopyVolumeHalf",
                   [] { return CutCopyArgs(S, "/t/p.mkv", 0, 2, "matroska", 0.5, ""); },
                   Join({kHead,
                         {"-ss", "0.000000", "-to", "2.000000", "-i", S, "-map", "0:v:0", "-map",
                          "0:a:0?", "-c:v", "copy", "-af", "volume=0.500000", "-c:a", "aac",
                          "-avoid_negative_ts", "make_zero"},
                         kProgress, {"-f", "matroska", "/t/p.mkv"}})},
        TBuildCase{"CutCopyVolumeWithCodec",
                   [] { return CutCopyArgs(S, "/t/p.mkv", 0, 2, "matroska", 2, "libopus"); },
                   Join({kHead,
                         {"-ss", "0.000000", "-to", "2.000000", "-i", S, "-map", "0:v:0", "-map",
                          "0:a:0?", "-c:v", "copy", "-af", "volume=2.000000", "-c:a", "libopus",
                          "-avoid_negative_ts", "make_zero"},
                         kProgress, {"-f", "matroska", "/t/p.mkv"}})},
        TBuildCase{"CutEncodeHalfFrameAt25",
                   [] {
                     // The end is pulled back by half a frame so that rounding cannot let in the
                     // frame that starts exactly at the cut. At 25 fps a frame lasts 0.04 s, half
                     // of it is 0.02 s, and 3 becomes 2.98. The frame at 2.96 is kept and the one
                     // at 3.00 stays out.
                     return CutEncodeArgs({.file = S, .start = 1, .end = 3}, "/t/p.ts", {.codec = "h264", .pix_fmt = "yuv420p", .fps_num = 25, .fps_den = 1}, {.codec = "aac", .sample_rate = 48000, .channels = 2}, "mpegts");
                   },
                   Join({kHead,
                         {"-ss", "1.000000", "-to", "2.980000", "-i", S, "-map", "0:v:0", "-map",
                          "0:a:0?", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ar",
                          "48000", "-ac", "2", "-bf", "0", "-avoid_negative_ts", "make_zero"},
                         kProgress, kTsPiece, {"-f", "mpegts", "/t/p.ts"}})},
        TBuildCase{"CutEncodeShorterThanHalfFrame",
                   [] {
                     // The piece is 0.015 s long, less than the half frame of 0.02 s. Pulling the
                     // end back would give 0.995, which lies before the start at 1, so the end is
                     // left at 1.015 and the range stays positive.
                     return CutEncodeArgs({.file = S, .start = 1, .end = 1.015}, "/t/p.ts", {.codec = "h264", .fps_num = 25, .fps_den = 1}, {}, "mpegts");
                   },
                   Join({kHead,
                         {"-ss", "1.000000", "-to", "1.015000", "-i", S, "-map", "0:v:0", "-map",
                          "0:a:0?", "-c:v", "libx264", "-bf", "0", "-avoid_negative_ts",
                          "make_zero"},
                         kProgress, kTsPiece, {"-f", "mpegts", "/t/p.ts"}})},
        TBuildCase{"CutEncodeWithoutRate",
                   [] {
                     // With no frame rate there is no half frame to work out, so the end moves
                     // back by one millisecond, from 1 to 0.999. The start defaults to 0 and is
                     // still written out. Matroska output gets none of the MPEG-TS options.
                     return CutEncodeArgs({.file = S, .end = 1}, "/t/p.mkv", {.codec = "hevc"}, {}, "matroska");
                   },
                   Join({kHead,
                         {"-ss", "0.000000", "-to", "0.999000", "-i", S, "-map", "0:v:0", "-map",
                          "0:a:0?", "-c:v", "libx265", "-bf", "0", "-avoid_negative_ts",
                          "make_zero"},
                         kProgress, {"-f", "matroska", "/t/p.mkv"}})},
        TBuildCase{"CutScaleDefaultFilter",
                   [] {
                     // An empty filter argument selects the letterbox for the target size. Scaling
                     // then happens in the filter, so no -s appears although width and height are
                     // set; a second resize would ignore the aspect ratio. Unlike the
                     // CutEncodeArgs cases, the end stays at 1.5 with no half frame taken off.
                     return CutScaleArgs({.file = S, .start = 0.5, .end = 1.5}, "/t/p.ts", {.codec = "h264", .pix_fmt = "yuv420p", .fps_num = 25, .fps_den = 1, .width = 640, .height = 360}, {.codec = "aac", .sample_rate = 44100, .channels = 1}, 0.25, "mpegts", "");
                   },
                   Join({kHead,
                         {"-ss", "0.500000", "-to", "1.500000", "-i", S, "-map", "0:v:0", "-map",
                          "0:a:0?", "-vf", LB, "-af", "volume=0.250000", "-c:v", "libx264", "-r",
                          "25/1", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ar", "44100", "-ac", "1",
                          "-bf", "0", "-avoid_negative_ts", "make_zero"},
                         kProgress, kTsPiece, {"-f", "mpegts", "/t/p.ts"}})},
        TBuildCase{"CutScaleOwnFilter",
                   [] {
                     // A filter given by the caller replaces the letterbox instead of being added
                     // to it, so it has to deliver the right size itself. Volume 1 adds no -af.
                     // Volumes very close to 1 count as 1 too: 1.0009 still allows a plain stream
                     // copy in the CutCopy rows, and 1.001 adds no filter in the PCM rows, while
                     // 0.5 forces the sound to be encoded again.
                     return CutScaleArgs({.file = S, .end = 1}, "/t/p.ts", {.codec = "h264", .width = 640, .height = 360}, {}, 1, "mpegts", "hflip");
                   },
                   Join({kHead,
                         {"-ss", "0.000000", "-to", "1.000000", "-i", S, "-map", "0:v:0", "-map",
                          "0:a:0?", "-vf", "hflip", "-c:v", "libx264", "-bf", "0",
                          "-avoid_negative_ts", "make_zero"},
                         kProgress, kTsPiece, {"-f", "mpegts", "/t/p.ts"}})},
        TBuildCase{"ConcatCopyMp4",
                   [] { return ConcatCopyArgs("/t/concat.txt", "/out/Film.MP4"); },
                   Join({kHead,
                         {"-f", "concat", "-safe", "0", "-i", "/t/concat.txt", "-map", "0:v:0",
                          "-map", "0:a:0?", "-c", "copy"},
                         kProgress, {"-movflags", "+faststart", "/out/Film.MP4"}})},
        TBuildCase{"ConcatCopyMp4WithIndexRoom",
                   [] { return ConcatCopyArgs("/t/concat.txt", "/t/video.mp4", 9000); },
                   Join({kHead,
                         {"-f", "concat", "-safe", "0", "-i", "/t/concat.txt", "-map", "0:v:0",
                          "-map", "0:a:0?", "-c", "copy"},
                         kProgress, {"-moov_size", "9000", "/t/video.mp4"}})},
        TBuildCase{"ConcatCopyMkv",
                   [] { return ConcatCopyArgs("/t/concat.txt", "/out/film.mkv"); },
                   Join({kHead,
                         {"-f", "concat", "-safe", "0", "-i", "/t/concat.txt", "-map", "0:v:0",
                          "-map", "0:a:0?", "-c", "copy"},
                         kProgress, {"/out/film.mkv"}})},
        TBuildCase{"ConcatEncode5001",
                   [] {
                     // The peak rate is one and a half times the target and the buffer twice the
                     // target: 5001 * 1.5 = 7501.5, written as 7502k, and 5001 * 2 = 10002k. The
                     // last argument allows hardware decoding, but no NVENC encoder is marked as
                     // working here, so no -hwaccel appears. The sound is copied, not encoded.
                     return ConcatEncodeArgs("/t/c.txt", "/out/f.mov", {.codec = "h264", .pix_fmt = "yuv420p", .fps_num = 25, .fps_den = 1, .width = 640, .height = 360}, 5001, true);
                   },
                   Join({kHead,
                         {"-f", "concat", "-safe", "0", "-i", "/t/c.txt", "-map", "0:v:0", "-map",
                          "0:a:0?", "-vf", LB, "-c:v", "libx264", "-b:v", "5001k", "-maxrate",
                          "7502k", "-bufsize", "10002k", "-r", "25/1", "-pix_fmt", "yuv420p",
                          "-c:a", "copy"},
                         kProgress, {"-movflags", "+faststart", "/out/f.mov"}})},
        TBuildCase{"ConcatEncodeRoundsHalfToEven",
                   [] {
                     // 5003 * 1.5 = 7504.5 becomes 7504k, not 7505k, because a half goes to the
                     // even neighbour. Together with 7501.5 becoming 7502 in the row above, this
                     // tells the rule apart from both always rounding up and always cutting off.
                     // With no size set there is no -vf either.
                     return ConcatEncodeArgs("/t/c.txt", "/out/f.mkv", {.codec = "hevc"}, 5003, false);
                   },
                   Join({kHead,
                         {"-f", "concat", "-safe", "0", "-i", "/t/c.txt", "-map", "0:v:0", "-map",
                          "0:a:0?", "-c:v", "libx265", "-b:v", "5003k", "-maxrate", "7504k",
                          "-bufsize", "10006k", "-c:a", "copy"},
                         kProgress, {"/out/f.mkv"}})},
        TBuildCase{"ConcatEncodeNoRate",
                   [] {
                     // A bit rate of 0 drops -b:v, -maxrate and -bufsize together and leaves the
                     // rate to the encoder. vp9 has no entry of its own in the encoder choice, so
                     // the codec name is passed on as the encoder name.
                     return ConcatEncodeArgs("/t/c.txt", "/out/f.mkv", {.codec = "vp9"}, 0, true);
                   },
                   Join({kHead,
                         {"-f", "concat", "-safe", "0", "-i", "/t/c.txt", "-map", "0:v:0", "-map",
                          "0:a:0?", "-c:v", "vp9", "-c:a", "copy"},
                         kProgress, {"/out/f.mkv"}})},
        TBuildCase{"Mux", [] { return MuxArgs("/t/v.mkv", "/t/audio.m4a", "/out/f.mkv"); },
                   Join({kHead,
                         {"-i", "/t/v.mkv", "-i", "/t/audio.m4a", "-map", "0:v:0", "-map", "1:a:0",
                          "-c", "copy", "-avoid_negative_ts", "make_zero"},
                         kProgress, {"/out/f.mkv"}})},
        TBuildCase{"MuxPictureOnly", [] { return MuxArgs("/t/v.mp4", "", "/out/f.mkv"); },
                   Join({kHead,
                         {"-i", "/t/v.mp4", "-map", "0:v:0", "-c", "copy", "-avoid_negative_ts",
                          "make_zero"},
                         kProgress, {"/out/f.mkv"}})},
        TBuildCase{"AudioToPcmVolume",
                   [] { return AudioToPcmArgs(S, "/t/a.raw", 2, 3.5, 48000, 2, 0.8); },
                   {"-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-ss", "2.000000",
                    "-t", "3.500000", "-i", S, "-vn", "-map", "0:a:0?", "-af", "volume=0.800000",
                    "-ac", "2", "-ar", "48000", "-f", "s16le", "/t/a.raw"}},
        TBuildCase{"AudioToPcmVolumeOne",
                   [] { return AudioToPcmArgs(S, "/t/a.raw", 0, 1, 44100, 1, 1.001); },
                   {"-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-ss", "0.000000",
                    "-t", "1.000000", "-i", S, "-vn", "-map", "0:a:0?", "-ac", "1", "-ar",
                    "44100", "-f", "s16le", "/t/a.raw"}},
        TBuildCase{"PcmEncodeLossless",
                   [] { return PcmEncodeArgs("/t/a.raw", "/t/audio.mka", 44100, 1, "flac", 0); },
                   Join({{"-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-f", "s16le",
                          "-ar", "44100", "-ac", "1", "-i", "/t/a.raw", "-c:a", "flac"},
                         kProgress, {"/t/audio.mka"}})},
        TBuildCase{"PcmEncode",
                   [] { return PcmEncodeArgs("/t/a.raw", "/t/audio.m4a", 48000, 2, ""); },
                   Join({{"-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-f", "s16le",
                          "-ar", "48000", "-ac", "2", "-i", "/t/a.raw", "-c:a", "aac", "-b:a",
                          "192k"},
                         kProgress, {"/t/audio.m4a"}})},
        TBuildCase{"NormalizeFullIntoMatroska",
                   [] {
                     // Both streams are made to start at zero: the fps filter with start_time=0
                     // fills or trims the picture, and aresample with first_pts=0 does the same
                     // for the sound. In Matroska the bitstream filter then drops sound packets
                     // that end at or before zero; a packet at -1024 lasting 1024 sums to 0 and
                     // goes. The comma is escaped because a bare one would end the filter's
                     // description.
                     return NormalizeArgs(S, "/c/norm/it.mkv", {.codec = "h264", .pix_fmt = "yuv420p", .fps_num = 25, .fps_den = 1}, {.codec = "aac", .sample_rate = 48000, .channels = 2}, LB);
                   },
                   Join({kHead,
                         {"-i", S, "-map", "0:v:0", "-map", "0:a:0?", "-vf",
                          "fps=25/1:start_time=0," + std::string(LB), "-af",
                          "aresample=first_pts=0", "-c:v", "libx264", "-r", "25/1", "-pix_fmt",
                          "yuv420p", "-c:a", "aac", "-ar", "48000", "-ac", "2", "-bsf:a",
                          "noise=drop=lte(pts+duration\\,0)"},
                         kProgress, {"/c/norm/it.mkv"}})},
        TBuildCase{"NormalizeFullIntoMp4",
                   [] {
                     // For MP4 the packet-dropping filter is absent and the index is moved to the
                     // front instead. The rate stays the fraction 30000/1001, since a rounded
                     // 29.97 would drift. An empty filter leaves fps alone in -vf, with no
                     // trailing comma.
                     return NormalizeArgs(S, "/c/norm/it.mp4", {.codec = "h264", .pix_fmt = "yuv420p", .fps_num = 30000, .fps_den = 1001}, {.codec = "aac", .sample_rate = 44100, .channels = 1}, "");
                   },
                   Join({kHead,
                         {"-i", S, "-map", "0:v:0", "-map", "0:a:0?", "-vf",
                          "fps=30000/1001:start_time=0", "-af", "aresample=first_pts=0", "-c:v",
                          "libx264", "-r", "30000/1001", "-pix_fmt", "yuv420p", "-c:a", "aac",
                          "-ar", "44100", "-ac", "1", "-movflags", "+faststart"},
                         kProgress, {"/c/norm/it.mp4"}})},
        TBuildCase{"NormalizeNoAudioNoFilter",
                   [] {
                     // The sample rate and channel count alone do not ask for sound: without a
                     // codec name the audio stream is not even mapped. With no frame rate and no
                     // filter, -vf and -r vanish as well.
                     return NormalizeArgs(S, "/c/norm/it.mkv", {.codec = "h264"}, {.sample_rate = 48000, .channels = 2}, "");
                   },
                   Join({kHead, {"-i", S, "-map", "0:v:0", "-c:v", "libx264"}, kProgress,
                         {"/c/norm/it.mkv"}})},
        TBuildCase{"StillClipWithSound",
                   [] {
                     // The looped picture and the generated silence both run without end, so -t is
                     // what stops the clip at 3 seconds. One channel selects the mono layout for
                     // the silence. The setts filter shifts the sound's timestamps so that its
                     // first packet sits at zero.
                     return StillClipArgs("/p/a.png", "/c/gen/s.mkv", 3, {.codec = "h264", .pix_fmt = "yuv420p", .fps_num = 25, .fps_den = 1, .width = 640, .height = 360}, {.codec = "aac", .sample_rate = 48000, .channels = 1});
                   },
                   Join({kHead,
                         {"-loop", "1", "-i", "/p/a.png", "-f", "lavfi", "-i",
                          "anullsrc=channel_layout=mono:sample_rate=48000", "-vf", LB, "-c:v",
                          "libx264", "-r", "25/1", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ar",
                          "48000", "-ac", "1", "-bf", "0", "-t", "3.000000", "-bsf:a",
                          "setts=pts=PTS-STARTPTS:dts=DTS-STARTDTS", "-shortest"},
                         kProgress, {"/c/gen/s.mkv"}})},
        TBuildCase{"StillClipSilent",
                   [] {
                     // Without a sound codec the second input, the sound options and the timestamp
                     // filter are all left out. The picture is still letterboxed to 640x360.
                     return StillClipArgs("/p/a.png", "/c/gen/s.mkv", 2, {.codec = "h264", .width = 640, .height = 360}, {});
                   },
                   Join({kHead,
                         {"-loop", "1", "-i", "/p/a.png", "-vf", LB, "-c:v", "libx264", "-bf", "0",
                          "-t", "2.000000", "-shortest"},
                         kProgress, {"/c/gen/s.mkv"}})},
        TBuildCase{"StillClipFromJpegConvertsItsRangeFirst",
                   [] {
                     // JPEG pictures normally use the full range of levels, while video is
                     // expected in the limited one. The colorspace step converts the range and
                     // must come before the letterbox, so that the padding is added to a picture
                     // already in video levels. The upper-case extension shows that the check
                     // ignores case; the PNG rows get no such step.
                     return StillClipArgs("/p/Photo.JPG", "/c/gen/s.mkv", 2, {.codec = "h264", .width = 640, .height = 360}, {});
                   },
                   Join({kHead,
                         {"-loop", "1", "-i", "/p/Photo.JPG", "-vf",
                          "colorspace=all=bt601-6-625:iall=bt601-6-625:range=tv:format=yuv420p," +
                              LB,
                          "-c:v", "libx264", "-bf", "0", "-t", "2.000000", "-shortest"},
                         kProgress, {"/c/gen/s.mkv"}})},
        TBuildCase{"BlackClipWithRate",
                   [] {
                     // The colour source is created at the target size and rate, so neither -vf
                     // nor -s is needed. The length appears twice: d ends the picture, and -t also
                     // ends the silence, which has no end of its own. Two channels select the
                     // stereo layout.
                     return BlackClipArgs("/c/gen/b.mkv", 1.5, {.codec = "h264", .pix_fmt = "yuv420p", .fps_num = 30000, .fps_den = 1001, .width = 640, .height = 360}, {.codec = "aac", .sample_rate = 44100, .channels = 2});
                   },
                   Join({kHead,
                         {"-f", "lavfi", "-i", "color=c=black:s=640x360:r=30000/1001:d=1.500000",
                          "-f", "lavfi", "-i", "anullsrc=channel_layout=stereo:sample_rate=44100",
                          "-c:v", "libx264", "-r", "30000/1001", "-pix_fmt", "yuv420p", "-c:a",
                          "aac", "-ar", "44100", "-ac", "2", "-bf", "0", "-t", "1.500000",
                          "-bsf:a", "setts=pts=PTS-STARTPTS:dts=DTS-STARTDTS"},
                         kProgress, {"/c/gen/b.mkv"}})},
        TBuildCase{"BlackClipWithoutRateUses25",
                   [] {
                     // The colour source needs some rate, so 25 is used when none is set. It goes
                     // into the source's description alone, and no -r is added for the encoder.
                     return BlackClipArgs("/c/gen/b.mkv", 2, {.codec = "h264", .width = 320, .height = 180}, {});
                   },
                   Join({kHead,
                         {"-f", "lavfi", "-i", "color=c=black:s=320x180:r=25:d=2.000000", "-c:v",
                          "libx264", "-bf", "0", "-t", "2.000000"},
                         kProgress, {"/c/gen/b.mkv"}})},
        TBuildCase{"JoinInsertIsX264WithItsOwnIdsAndTheSourcesDelayAndTimeBase",
                   [] {
                     // A reorder depth of 2 is reached with three B-frames and x264's pyramid left
                     // on, where the middle B-frame serves as a reference for the others. sps-id=1
                     // keeps the parameter sets apart from those of a stream that uses another id,
                     // and repeat-headers puts them in front of each keyframe. The length is a
                     // frame count, here 25 frames or one second, and the size is not passed on,
                     // so the input must already have it.
                     return JoinInsertArgs("/c/gen/black_2000.mkv", "/c/gen/join_x.mp4", 25, {.video = {.codec = "h264", .pix_fmt = "yuv420p", .fps_num = 25, .fps_den = 1, .width = 640, .height = 360}, .timescale = 12800, .reorder_depth = 2, .sps_id = 1});
                   },
                   Join({kHead,
                         {"-i", "/c/gen/black_2000.mkv", "-map", "0:v:0", "-an", "-frames:v", "25",
                          "-c:v", "libx264", "-r", "25/1", "-pix_fmt", "yuv420p", "-bf", "3",
                          "-x264-params", "sps-id=1:repeat-headers=1", "-video_track_timescale",
                          "12800"},
                         kProgress, {"-f", "mp4", "/c/gen/join_x.mp4"}})},
        TBuildCase{"JoinStretchOneBFrameWithoutPyramid",
                   [] {
                     // The two -ss options do different work. The one before -i seeks in the file
                     // to 4 s; the one after it decodes and throws away another 0.52 s, so the
                     // output starts at 4.52 s. Twelve frames at 25 fps last 0.48 s. Depth 1 needs
                     // a single B-frame and b-pyramid=none, because a pyramid would raise the
                     // depth to 2.
                     return JoinStretchArgs(S, 4, 0.52, "/t/join_001_a.mp4", 12, {.video = {.codec = "h264", .pix_fmt = "yuv420p", .fps_num = 25, .fps_den = 1}, .timescale = 90000, .reorder_depth = 1, .sps_id = 2});
                   },
                   Join({kHead,
                         {"-ss", "4.000000", "-i", S, "-map", "0:v:0", "-an", "-ss", "0.520000",
                          "-frames:v", "12", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-bf", "1",
                          "-x264-params", "sps-id=2:repeat-headers=1:b-pyramid=none",
                          "-video_track_timescale", "90000"},
                         kProgress, {"-f", "mp4", "/t/join_001_a.mp4"}})},
        TBuildCase{"SilenceDefaults",
                   [] { return SilenceArgs("/c/gen/q.m4a", 1, {.sample_rate = 48000}); },
                   Join({kHead,
                         {"-f", "lavfi", "-i", "anullsrc=channel_layout=stereo:sample_rate=48000",
                          "-c:a", "aac", "-ac", "2", "-ar", "48000", "-t", "1.000000"},
                         kProgress, {"/c/gen/q.m4a"}})},
        TBuildCase{"SilenceMono",
                   [] { return SilenceArgs("/c/gen/q.mka", 0.25, {.codec = "libopus", .sample_rate = 48000, .channels = 1}); },
                   Join({kHead,
                         {"-f", "lavfi", "-i", "anullsrc=channel_layout=mono:sample_rate=48000",
                          "-c:a", "libopus", "-ac", "1", "-ar", "48000", "-t", "0.250000"},
                         kProgress, {"/c/gen/q.mka"}})},
        TBuildCase{"BlendFadeIn",
                   [] {
                     // A fade from 0.25 to 0.75 in 1 s rises by 0.5 per second, so the full fade
                     // from 0 to 1 would last 2 s and this part begins 0.25 * 2 = 0.5 s into it.
                     // The timestamps are moved forward by 0.5 s, the 2 s fade is applied, and the
                     // last setpts brings them back to zero. alpha=0 fades the picture itself,
                     // since a single layer has nothing beneath it.
                     return BlendArgs({Layer("/m/a.mp4", 2, "", 0.25, 0.75)}, "/c/gen/x.mkv", 1, {.codec = "h264", .pix_fmt = "yuv420p", .fps_num = 25, .fps_den = 1, .width = 640, .height = 360}, false);
                   },
                   Join({kHead,
                         {"-ss", "2.000000", "-t", "1.000000", "-i", "/m/a.mp4", "-filter_complex",
                          "[0:v]fps=25/1:start_time=0,scale=640:360,setsar=1,format=yuv420p[v0];"
                          "[v0]settb=AVTB,setpts=PTS+0.500000/TB,"
                          "fade=t=in:st=0:d=2.000000:alpha=0,setpts=PTS-STARTPTS[out]",
                          "-map", "[out]", "-t", "1.000000", "-c:v", "libx264", "-r", "25/1",
                          "-pix_fmt", "yuv420p", "-bf", "0", "-an", "-avoid_negative_ts",
                          "make_zero"},
                         kProgress, {"/c/gen/x.mkv"}})},
        TBuildCase{"BlendFadeOutAsMpegts",
                   [] {
                     // This fade starts at the full level, so it needs no shift: d is simply the
                     // length of 0.5 s. The layer's own filter replaces scale and setsar, while
                     // fps before it and format after it remain. The last argument asks for
                     // MPEG-TS output.
                     return BlendArgs({Layer("/m/a.mp4", 0, "hflip", 1, 0)}, "/t/x.ts", 0.5, {.codec = "h264", .pix_fmt = "yuv420p", .fps_num = 25, .fps_den = 1, .width = 640, .height = 360}, true);
                   },
                   Join({kHead,
                         {"-ss", "0.000000", "-t", "0.500000", "-i", "/m/a.mp4", "-filter_complex",
                          "[0:v]fps=25/1:start_time=0,hflip,format=yuv420p[v0];"
                          "[v0]fade=t=out:st=0:d=0.500000:alpha=0[out]",
                          "-map", "[out]", "-t", "0.500000", "-c:v", "libx264", "-r", "25/1",
                          "-pix_fmt", "yuv420p", "-bf", "0", "-an", "-avoid_negative_ts",
                          "make_zero"},
                         kProgress, kTsPiece, {"-f", "mpegts", "/t/x.ts"}})},
        TBuildCase{"BlendTransition",
                   [] {
                     // Just the upper layer is faded, through its alpha channel, and the falling
                     // level of the lower one is not used. Halfway through, the overlay gives half
                     // of b over half of a. Fading the lower layer as well would leave a at 0.5 *
                     // 0.5 = 0.25 and darken the middle. Alpha needs yuva420p inside the graph,
                     // and the encoder goes back to yuv420p.
                     return BlendArgs({Layer("/m/a.mp4", 4, "", 1, 0), Layer("/m/b.mp4", 0, "", 0, 1)}, "/c/gen/x.mkv", 1, {.codec = "hevc", .pix_fmt = "yuv420p", .fps_num = 25, .fps_den = 1, .width = 320, .height = 180}, false);
                   },
                   Join({kHead,
                         {"-ss", "4.000000", "-t", "1.000000", "-i", "/m/a.mp4", "-ss", "0.000000",
                          "-t", "1.000000", "-i", "/m/b.mp4", "-filter_complex",
                          "[0:v]fps=25/1:start_time=0,scale=320:180,setsar=1,format=yuva420p[v0];"
                          "[1:v]fps=25/1:start_time=0,scale=320:180,setsar=1,format=yuva420p[v1];"
                          "[v1]fade=t=in:st=0:d=1.000000:alpha=1[t];[v0][t]overlay=0:0[out]",
                          "-map", "[out]", "-t", "1.000000", "-c:v", "libx265", "-r", "25/1",
                          "-pix_fmt", "yuv420p", "-bf", "0", "-an", "-avoid_negative_ts",
                          "make_zero"},
                         kProgress, {"/c/gen/x.mkv"}})},
        TBuildCase{"BlendOpacity",
                   [] {
                     // Equal start and end levels mean no ramp, so the alpha channel is multiplied
                     // by a constant: a full 255 becomes 102 at 0.4. The lower layer at level 1
                     // gets no step of its own.
                     return BlendArgs({Layer("/m/a.mp4", 1, "", 1, 1), Layer("/m/b.mp4", 2, "", 0.4, 0.4)}, "/c/gen/x.mkv", 2, {.codec = "h264", .pix_fmt = "yuv420p", .fps_num = 25, .fps_den = 1, .width = 320, .height = 180}, false);
                   },
                   Join({kHead,
                         {"-ss", "1.000000", "-t", "2.000000", "-i", "/m/a.mp4", "-ss", "2.000000",
                          "-t", "2.000000", "-i", "/m/b.mp4", "-filter_complex",
                          "[0:v]fps=25/1:start_time=0,scale=320:180,setsar=1,format=yuva420p[v0];"
                          "[1:v]fps=25/1:start_time=0,scale=320:180,setsar=1,format=yuva420p[v1];"
                          "[v1]lutyuv=a=val*0.400000[t];[v0][t]overlay=0:0[out]",
                          "-map", "[out]", "-t", "2.000000", "-c:v", "libx264", "-r", "25/1",
                          "-pix_fmt", "yuv420p", "-bf", "0", "-an", "-avoid_negative_ts",
                          "make_zero"},
                         kProgress, {"/c/gen/x.mkv"}})},
        // Parts of a fade or transition that another boundary split: the ramp goes on from
        // the part's own start level instead of starting again.
        TBuildCase{"BlendFadeOutLaterPart",
                   [] {
                     // From 0.6 to 0.2 in 0.4 s is a fall of 1 per second, so the whole fade lasts
                     // 1 s. A fade out starts from 1, so this part lies (1 - 0.6) * 1 = 0.4 s into
                     // it and ends at 0.8 s, where the level is 0.2.
                     return BlendArgs({Layer("/m/a.mp4", 3, "", 0.6, 0.2)}, "/c/gen/x.mkv", 0.4, {.codec = "h264", .pix_fmt = "yuv420p", .fps_num = 25, .fps_den = 1, .width = 320, .height = 180}, false);
                   },
                   Join({kHead,
                         {"-ss", "3.000000", "-t", "0.400000", "-i", "/m/a.mp4", "-filter_complex",
                          "[0:v]fps=25/1:start_time=0,scale=320:180,setsar=1,format=yuv420p[v0];"
                          "[v0]settb=AVTB,setpts=PTS+0.400000/TB,"
                          "fade=t=out:st=0:d=1.000000:alpha=0,setpts=PTS-STARTPTS[out]",
                          "-map", "[out]", "-t", "0.400000", "-c:v", "libx264", "-r", "25/1",
                          "-pix_fmt", "yuv420p", "-bf", "0", "-an", "-avoid_negative_ts",
                          "make_zero"},
                         kProgress, {"/c/gen/x.mkv"}})},
        TBuildCase{"BlendTransitionSecondHalf",
                   [] {
                     // The upper layer climbs from 0.5 to 1 in 0.5 s, so the full fade lasts 1 s
                     // and the shift is 0.5 s. At 30000/1001 that is 14.985 frames, not a whole
                     // number, which is why settb=AVTB switches to microsecond ticks before the
                     // shift: in ticks of one frame the offset could not be held exactly.
                     return BlendArgs({Layer("/m/a.mp4", 4, "", 0.5, 0), Layer("/m/b.mp4", 1, "", 0.5, 1)}, "/c/gen/x.mkv", 0.5, {.codec = "h264", .pix_fmt = "yuv420p", .fps_num = 30000, .fps_den = 1001, .width = 320, .height = 180}, false);
                   },
                   Join({kHead,
                         {"-ss", "4.000000", "-t", "0.500000", "-i", "/m/a.mp4", "-ss", "1.000000",
                          "-t", "0.500000", "-i", "/m/b.mp4", "-filter_complex",
                          "[0:v]fps=30000/1001:start_time=0,scale=320:180,setsar=1,format=yuva420p[v0];"
                          "[1:v]fps=30000/1001:start_time=0,scale=320:180,setsar=1,format=yuva420p[v1];"
                          "[v1]settb=AVTB,setpts=PTS+0.500000/TB,"
                          "fade=t=in:st=0:d=1.000000:alpha=1,setpts=PTS-STARTPTS[t];"
                          "[v0][t]overlay=0:0[out]",
                          "-map", "[out]", "-t", "0.500000", "-c:v", "libx264", "-r", "30000/1001",
                          "-pix_fmt", "yuv420p", "-bf", "0", "-an", "-avoid_negative_ts",
                          "make_zero"},
                         kProgress, {"/c/gen/x.mkv"}})},
        TBuildCase{"ThumbnailAtTime",
                   [] { return ThumbnailArgs(S, "/c/th/1.jpg", 2.5, 160, 90); },
                   Join({kHead,
                         {"-ss", "2.500000", "-i", S, "-map", "0:v:0", "-frames:v", "1", "-vf",
                          "scale=160:90:force_original_aspect_ratio=decrease,"
                          "pad=160:90:(ow-iw)/2:(oh-ih)/2",
                          "-f", "image2", "/c/th/1.jpg"}})},
        TBuildCase{"ThumbnailAtZero",
                   [] { return ThumbnailArgs(S, "/c/th/1.jpg", 0, 160, 90); },
                   Join({kHead,
                         {"-i", S, "-map", "0:v:0", "-frames:v", "1", "-vf",
                          "scale=160:90:force_original_aspect_ratio=decrease,"
                          "pad=160:90:(ow-iw)/2:(oh-ih)/2",
                          "-f", "image2", "/c/th/1.jpg"}})},
        TBuildCase{"FrameGrabWithFilter",
                   [] { return FrameGrabArgs(S, "/t/f.src.png", 1, "crop=10:10:0:0"); },
                   Join({kHead,
                         {"-ss", "1.000000", "-i", S, "-map", "0:v:0", "-frames:v", "1", "-vf",
                          "crop=10:10:0:0", "-f", "image2", "/t/f.src.png"}})},
        TBuildCase{"FrameGrabPlain",
                   [] { return FrameGrabArgs(S, "/t/f.src.png", -1, ""); },
                   Join({kHead, {"-i", S, "-map", "0:v:0", "-frames:v", "1", "-f", "image2",
                                 "/t/f.src.png"}})},
        TBuildCase{"RemuxToM4v", [] { return RemuxArgs(S, "/out/a.m4v"); },
                   Join({kHead, {"-i", S, "-map", "0", "-ignore_unknown", "-c", "copy"}, kProgress,
                         {"-movflags", "+faststart", "/out/a.m4v"}})},
        TBuildCase{"ConcatMuxReservesTheIndexRoom",
                   [] { return ConcatMuxArgs("/t/c.txt", "/t/a.m4a", {}, "/out/f.MOV", 52000); },
                   Join({kHead,
                         {"-copyts", "-f", "concat", "-safe", "0", "-auto_convert", "0", "-i",
                          "/t/c.txt", "-i", "/t/a.m4a", "-map", "0:v:0", "-map", "1:a:0", "-c",
                          "copy", "-avoid_negative_ts", "disabled"},
                         kProgress, {"-moov_size", "52000", "/out/f.MOV"}})},
        TBuildCase{"ConcatMuxMovesTheIndexWithoutARoom",
                   [] { return ConcatMuxArgs("/t/c.txt", "", {}, "/out/f.mp4", 0); },
                   Join({kHead,
                         {"-copyts", "-f", "concat", "-safe", "0", "-auto_convert", "0", "-i",
                          "/t/c.txt", "-map", "0:v:0", "-c", "copy", "-avoid_negative_ts",
                          "disabled"},
                         kProgress, {"-movflags", "+faststart", "/out/f.mp4"}})},
        TBuildCase{"ConcatMuxMkvHasNoIndexRoom",
                   [] { return ConcatMuxArgs("/t/c.txt", "", {}, "/out/f.mkv", 52000); },
                   Join({kHead,
                         {"-copyts", "-f", "concat", "-safe", "0", "-auto_convert", "0", "-i",
                          "/t/c.txt", "-map", "0:v:0", "-c", "copy", "-avoid_negative_ts",
                          "disabled"},
                         kProgress, {"/out/f.mkv"}})},
        TBuildCase{"RemuxToMkv", [] { return RemuxArgs(S, "/out/a.mkv"); },
                   Join({kHead, {"-i", S, "-map", "0", "-ignore_unknown", "-c", "copy"}, kProgress,
                         {"/out/a.mkv"}})}),
    [](const ::testing::TestParamInfo<TBuildCase>& info) { return std::string(info.param.name); });

// Replaces the pinned encoders with a set where h264_nvenc is both listed and working. The
// fixture's TearDown still resets it afterwards, even when an expectation fails.
TEST_F(FfmpegArgs, ConcatEncodeAsksForCudaDecodingOnlyWithAWorkingNvenc) {
  OverrideEncoders({"libx264", "h264_nvenc"}, {"h264_nvenc"});
  TArgs hw = ConcatEncodeArgs("/t/c.txt", "/o.mkv", {.codec = "h264"}, 0, true);
  // -hwaccel is an input option, so it has to stand before the -i it applies to. The encoder is
  // h264_nvenc here, unlike in the table rows.
  TArgs expected = Join({kHead,
                         {"-hwaccel", "cuda", "-f", "concat", "-safe", "0", "-i", "/t/c.txt",
                          "-map", "0:v:0", "-map", "0:a:0?", "-c:v", "h264_nvenc", "-c:a", "copy"},
                         kProgress,
                         {"/o.mkv"}});
  EXPECT_EQ(hw, expected);
  TArgs no_hw = ConcatEncodeArgs("/t/c.txt", "/o.mkv", {.codec = "h264"}, 0, false);
  // Counting the option is enough here: with the last argument false, cuda decoding must not be
  // requested even though the encoder works.
  EXPECT_EQ(std::count(no_hw.begin(), no_hw.end(), "-hwaccel"), 0);
}

// Ties the constant used in the expected lists to the function that makes the filter, so a change
// of the filter's text shows up here on its own as well as in the table.
TEST(FfmpegPieces, LetterboxFilter) { EXPECT_EQ(DefaultLetterboxFilter(640, 360), LB); }

struct TMp4Case {
  const char* path;
  bool mp4;
};

// This family decides the end of the lists. In the table an MP4 output gets -movflags +faststart,
// or -moov_size when index room is given, and an mkv output gets neither. The two are
// alternatives: one rewrites the file to move the index to the front, the other reserves the space
// beforehand.
TEST(FfmpegPieces, Mp4FamilyByExtension) {
  // Upper case is accepted and the last extension alone counts, so b.mp4.ts is not MP4. A dot in a
  // folder name, as in /a.mp4/b, must not be taken for an extension, and an empty path gives
  // false.
  const TMp4Case cases[] = {
      {"/a/b.mp4", true},     {"/a/b.MOV", true},  {"/a/b.m4v", true}, {"/a/b.mkv", false},
      {"/a/b.mp4.ts", false}, {"/a.mp4/b", false}, {"/a/b", false},    {"", false}};
  for (const TMp4Case& c : cases) EXPECT_EQ(IsMp4Family(c.path), c.mp4) << c.path;
}

// One pair of codec names and whether both may go into MPEG-TS pieces.
struct TTsCase {
  const char* video;
  const char* audio;
  bool ok;
};

TEST(FfmpegPieces, TsCompatibleCodecs) {
  // An empty sound codec stands for a file without sound and does not stand in the way, but an
  // empty picture codec is refused. One unsuitable stream is enough to refuse the pair, as h264
  // with opus and vp9 with aac show. Names are compared by exact case, so H264 is refused; callers
  // must pass them in lower case.
  const TTsCase cases[] = {{"h264", "aac", true},       {"hevc", "", true},
                           {"mpeg2video", "mp2", true}, {"mpeg4", "ac3", true},
                           {"h264", "mp3", true},       {"h264", "opus", false},
                           {"vp9", "aac", false},       {"av1", "", false},
                           {"H264", "aac", false},      {"", "", false}};
  for (const TTsCase& c : cases)
    EXPECT_EQ(TsCompatible(c.video, c.audio), c.ok) << c.video << "/" << c.audio;
}

// One state of the machine's encoders, a requested codec and the encoder that must be chosen.
struct TPickCase {
  std::vector<std::string> listed;
  // The hardware encoders whose trial run succeeded. Being in the listed set is not enough for
  // them.
  std::vector<std::string> working;
  const char* codec;
  const char* encoder;
};

TEST(FfmpegPieces, PickEncoderTable) {
  // A hardware encoder wins when it is both listed and working; otherwise a software one is taken.
  // For av1 the order is av1_nvenc, libsvtav1 if listed, then libaom-av1. avc1 is treated as h264,
  // and the listed names match regardless of case. libx264 is returned even when the list is
  // empty, and vp9 and prores come back under their own names whatever is listed.
  const TPickCase cases[] = {
      {{"libx265"}, {}, "hevc", "libx265"},
      {{"hevc_nvenc", "libx265"}, {"hevc_nvenc"}, "hevc", "hevc_nvenc"},
      {{"hevc_nvenc", "libx265"}, {}, "hevc", "libx265"},  // listed, but the test encode failed
      {{"h264_nvenc"}, {"h264_nvenc"}, "h264", "h264_nvenc"},
      {{"H264_NVENC"}, {"h264_nvenc"}, "avc1", "h264_nvenc"},
      {{"h264_nvenc"}, {}, "avc1", "libx264"},
      {{}, {}, "h264", "libx264"},
      {{"libsvtav1"}, {}, "av1", "libsvtav1"},
      {{"av1_nvenc", "libsvtav1"}, {"av1_nvenc"}, "av1", "av1_nvenc"},
      {{"av1_nvenc", "libsvtav1"}, {}, "av1", "libsvtav1"},
      {{}, {}, "av1", "libaom-av1"},
      {{"h264_nvenc"}, {"h264_nvenc"}, "vp9", "vp9"},
      {{}, {}, "prores", "prores"},
  };
  for (const TPickCase& c : cases) {
    OverrideEncoders(c.listed, c.working);
    EXPECT_EQ(PickEncoder(c.codec), c.encoder) << c.codec;
  }
  // This test does not use the fixture, so it has to drop the override itself. EXPECT_EQ lets the
  // test go on after a failure, so this line is still reached.
  ResetEncoders();
}

// The name is the second word of a line from ffmpeg's encoder list, after the column of flags. Any
// number of spaces may separate the words.
TEST(FfmpegPieces, EncoderNameFromListLine) {
  EXPECT_EQ(EncoderNameFromListLine(" V....D libx264              libx264 H.264 (codec h264)"),
            "libx264");
  EXPECT_EQ(EncoderNameFromListLine("  A..... aac   AAC"), "aac");
  // A line with a single word returns that word, so headings and the dashed divider come through
  // as if they were names. Callers must not take each result for a real encoder.
  EXPECT_EQ(EncoderNameFromListLine("Encoders:"), "Encoders:");
  EXPECT_EQ(EncoderNameFromListLine(" V....D   h264_nvenc"), "h264_nvenc");
  // A line of blanks has no word at all and gives an empty string.
  EXPECT_EQ(EncoderNameFromListLine("   "), "");
  EXPECT_EQ(EncoderNameFromListLine(" ------"), "------");
}

TEST(FfmpegPieces, HardwareEncoderNames) {
  EXPECT_TRUE(IsHardwareEncoder("h264_nvenc"));
  EXPECT_TRUE(IsHardwareEncoder("hevc_vaapi"));
  EXPECT_TRUE(IsHardwareEncoder("av1_qsv"));
  EXPECT_FALSE(IsHardwareEncoder("libx264"));
  // The suffix needs its underscore and something before it: plain "nvenc" is not the name of a
  // hardware encoder.
  EXPECT_FALSE(IsHardwareEncoder("nvenc"));
  EXPECT_FALSE(IsHardwareEncoder("aac"));
}

// Every picture sample may cost 45 bytes of tables and every sound sample 32, on 4 KiB for the
// movie and 4 KiB per track; the sound's packets are its frames and 16 more.
TEST(MoovReserve, BoundFromTheSampleCounts) {
  // Even with no samples there is room for the movie and the picture track: 4096 + 4096 = 8192.
  EXPECT_EQ(MoovReserveBytes(0, 0), 8192);
  // With no sound packets the sound track's own 4096 bytes are left out too, so just 100 * 45 =
  // 4500 is added.
  EXPECT_EQ(MoovReserveBytes(100, 0), 8192 + 4500);
  // The first sound packets bring in the third block of 4096, which makes the base 12288; 10
  // packets at 32 bytes add 320.
  EXPECT_EQ(MoovReserveBytes(100, 10), 12288 + 4500 + 320);
  // Two hours at 25 fps with AAC at 48 kHz: well under a hundredth of such a file.
  EXPECT_EQ(MoovReserveBytes(180000, 337516), 12288 + 8100000 + 10800512);
  // One sound stream and the highest number of packets expected for it.
  struct TSoundCase {
    const char* codec;
    double seconds;
    int rate;
    int64_t packets;
  };
  // Samples are divided by the codec's frame size, rounded up, and 16 is added. AAC at 44100 Hz:
  // 44100 / 1024 = 43.07, so 44 + 16 = 60. MP3 uses 1152 samples, AC-3 and E-AC-3 1536, ALAC 4096.
  // Opus counts 20 ms packets whatever the rate, so one second gives 50 + 16 = 66. FLAC, PCM and a
  // sample rate of 0 give 0. Codec names match regardless of case.
  const TSoundCase cases[] = {
      {"aac", 7200, 48000, 337516}, {"AAC", 1, 44100, 60},
      {"mp3", 1, 48000, 58},        {"ac3", 1, 48000, 48},
      {"eac3", 2, 48000, 79},       {"alac", 1, 48000, 28},
      {"opus", 1, 44100, 66},       {"flac", 1, 48000, 0},
      {"pcm_s16le", 1, 48000, 0},   {"aac", 1, 0, 0},
  };
  for (const TSoundCase& c : cases)
    EXPECT_EQ(SoundPacketBound(c.codec, c.seconds, c.rate), c.packets) << c.codec << " " << c.rate;
  // The message is found inside a longer log line, so the muxer's address in front and the missing
  // byte count behind do not matter.
  EXPECT_TRUE(IsMoovReserveTooSmall(
      "[mp4 @ 0x55d0] reserved_moov_size is too small, needed 1234 additional"));
  // Another line from the same muxer, also about the moov atom, must not be mistaken for the
  // failure.
  EXPECT_FALSE(IsMoovReserveTooSmall("[mp4 @ 0x55d0] Starting second pass: moving the moov atom"));
}

// The concat list reads text in single quotes literally, so an apostrophe cannot be escaped inside
// them. The quote is closed, an escaped apostrophe is written and the quote is opened again. The
// doubled backslash in the expected text is a single one in the file.
TEST(ConcatList, LineQuotesApostrophes) {
  // The file: prefix names the protocol outright, so a colon inside a path cannot be read as the
  // end of a protocol name.
  EXPECT_EQ(ConcatListLine("/tmp/work/piece_0001.ts"), "file 'file:/tmp/work/piece_0001.ts'");
  EXPECT_EQ(ConcatListLine("/tmp/Tom's clips/a b.ts"), "file 'file:/tmp/Tom'\\''s clips/a b.ts'");
}

}  // namespace
