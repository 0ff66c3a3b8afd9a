// Reading ffprobe's JSON: value forms, frame-rate texts, stream choice, kinds, failure texts.
#include <gtest/gtest.h>

#include "media/uMediaProbe.h"

namespace {

// Feeds hand-written ffprobe answers to ParseProbeJson and checks the resulting info, kind and
// error text, without running ffprobe. Parse() gathers the return value, the info and the error in
// one struct, which the tests then examine. Most tests are tables of cases spliced into a small
// JSON text, so a new case is usually one more row. The frame-rate tables hold the least obvious
// rules: when a stream's own rate is believed, when the average replaces it and when the result is
// unknown.
struct TParsed {
  bool ok = false;
  TMediaInfo info;
  std::string error;
};

// The path is not opened; it matters for its extension, which takes part in choosing between a
// picture and a video, so most tests can leave the default.
TParsed Parse(const std::string& json, const std::string& path = "/media/clip.mp4") {
  TParsed parsed;
  parsed.ok = ParseProbeJson(json, path, parsed.info, parsed.error);
  return parsed;
}

// A plain answer with one video and one audio stream, where numbers such as bit_rate and
// sample_rate are quoted texts while width and channels are bare numbers, as ffprobe writes them.
const char* kVideoAndSound = R"({
  "streams": [
    {"codec_type": "video", "codec_name": "h264", "profile": "High", "pix_fmt": "yuv420p",
     "width": 1920, "height": 1080, "r_frame_rate": "30000/1001", "bit_rate": "4000000"},
    {"codec_type": "audio", "codec_name": "aac", "sample_rate": "48000", "channels": 2,
     "channel_layout": "stereo", "bit_rate": "128000"}
  ],
  "format": {"format_name": "mov,mp4,m4a,3gp,3g2,mj2", "duration": "12.500000"}
})";

}  // namespace

TEST(ProbeParse, ReadsTheFirstVideoAndAudioStreams) {
  TParsed parsed = Parse(kVideoAndSound);
  ASSERT_TRUE(parsed.ok) << parsed.error;
  const TMediaInfo& info = parsed.info;
  EXPECT_TRUE(info.valid);
  EXPECT_EQ(info.kind, TMediaKind::Video);
  EXPECT_EQ(info.format_name, "mov,mp4,m4a,3gp,3g2,mj2");
  EXPECT_DOUBLE_EQ(info.duration, 12.5);
  EXPECT_TRUE(info.has_video);
  EXPECT_EQ(info.video_codec, "h264");
  EXPECT_EQ(info.video_profile, "High");
  EXPECT_EQ(info.pix_fmt, "yuv420p");
  EXPECT_EQ(info.width, 1920);
  EXPECT_EQ(info.height, 1080);
  EXPECT_EQ(info.fps_num, 30000);
  EXPECT_EQ(info.fps_den, 1001);
  EXPECT_EQ(info.video_bitrate, 4000000);
  EXPECT_TRUE(info.has_audio);
  EXPECT_EQ(info.audio_codec, "aac");
  EXPECT_EQ(info.sample_rate, 48000);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.channel_layout, "stereo");
  EXPECT_EQ(info.audio_bitrate, 128000);
  EXPECT_EQ(info.extra_streams, 0);
}

TEST(ProbeParse, NumbersAsTextAndTextAsNumbers) {
  // Each value here has an unexpected form. A number is taken as text for a name and whole-number
  // text as a number, while 480.5, N/A and x are no whole numbers and give 0 without failing the
  // parse.
  TParsed parsed = Parse(R"({"streams": [{"codec_type": "video", "codec_name": 7,
      "width": "640", "height": 480.5, "bit_rate": "N/A", "r_frame_rate": "25"},
      {"codec_type": "audio", "sample_rate": 44100, "channels": "x", "bit_rate": 99999999999}],
      "format": {"duration": 3}})");
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(parsed.info.video_codec, "7");
  EXPECT_EQ(parsed.info.width, 640);
  EXPECT_EQ(parsed.info.height, 0);
  EXPECT_EQ(parsed.info.video_bitrate, 0);
  EXPECT_EQ(parsed.info.fps_num, 25);
  EXPECT_EQ(parsed.info.fps_den, 1);
  EXPECT_EQ(parsed.info.sample_rate, 44100);
  EXPECT_EQ(parsed.info.channels, 0);
  // Larger than 32 bits can hold, so the bitrate field must stay a 64-bit one.
  EXPECT_EQ(parsed.info.audio_bitrate, 99999999999);
  EXPECT_DOUBLE_EQ(parsed.info.duration, 3);
}

TEST(ProbeParse, FrameRateTexts) {
  // The two sides of the slash are read separately, so x/2 keeps its 2 and 3/y its 3; FrameRate
  // gives 0 for either. A whole number without a slash gets the denominator 1, and 2.5 is refused
  // rather than rounded.
  struct {
    const char* text;
    int num, den;
  } cases[] = {{"30000/1001", 30000, 1001},
               {"25/1", 25, 1},
               {"0/0", 0, 0},
               {"24", 24, 1},
               {"x/2", 0, 2},
               {"3/y", 3, 0},
               {"2.5", 0, 0},
               {"", 0, 0}};
  for (const auto& c : cases) {
    // The first piece ends inside an open JSON quote and the last one closes it, so the case text
    // becomes the string value, even when empty.
    std::string json = std::string(R"({"streams":[{"codec_type":"video","r_frame_rate":")") +
                       c.text + R"("}],"format":{"duration":"1"}})";
    TParsed parsed = Parse(json);
    ASSERT_TRUE(parsed.ok) << c.text;
    EXPECT_EQ(parsed.info.fps_num, c.num) << c.text;
    EXPECT_EQ(parsed.info.fps_den, c.den) << c.text;
  }
}

// A variable-rate stream's r_frame_rate is its time base; the rate a user calls the file's is
// the average, as the standard rate it stands for. A constant rate keeps its exact value.
TEST(ProbeParse, FrameRateOfConstantAndVariableStreams) {
  // Equal or nearly equal rates keep the stream's own value: 24/1 stays although the average is
  // 23. Otherwise the average is used, moved to a standard rate nearby: 5000/199 is 25.126 and
  // becomes 25, 29.97 becomes 30000/1001, but 29.98 becomes 30. With no standard rate near, it is
  // rounded to thousandths: 640000/18089 is 35.3806 and gives 35381/1000. Equal rates are not
  // enough by themselves, as 5000/199 given twice still becomes 25.
  struct {
    const char* real;
    const char* average;
    int num, den;
  } cases[] = {
      {"25/1", "25/1", 25, 1},
      {"30000/1001", "30000/1001", 30000, 1001},
      {"30000/1001", "2997/100", 30000, 1001},  // an average a little off the exact rate
      {"12/1", "12/1", 12, 1},                  // not a standard rate, but a constant one
      {"100/3", "100/3", 100, 3},               // the same, off the thousandths
      {"24/1", "23/1", 24, 1},                  // a frame or two missing from a short file
      {"90000/1", "5000/199", 25, 1},           // 30 and 50 ms frames in MP4, one short
      {"5000/199", "5000/199", 25, 1},          // the same in Matroska
      {"1000/1", "30/1", 30, 1},
      {"90000/1", "2997/100", 30000, 1001},
      {"1000/1", "2998/100", 30, 1},  // 30 with frames dropped, not NTSC
      {"180000/1", "60000/1001", 60000, 1001},
      {"90000/1", "35/1", 35, 1},
      {"90000/1", "640000/18089", 35381, 1000},
      {"", "25/1", 25, 1},
      {"90000/1", "0/0", 0, 0},  // out of range and nothing better: unknown
      {"90000/1", "", 0, 0},
  };
  for (const auto& c : cases) {
    std::string json = std::string(R"({"streams":[{"codec_type":"video","r_frame_rate":")") +
                       c.real + R"(","avg_frame_rate":")" + c.average +
                       R"("}],"format":{"duration":"2"}})";
    TParsed parsed = Parse(json);
    ASSERT_TRUE(parsed.ok) << c.real << " " << c.average;
    // Both rates go into the message, because several cases share the same stream rate.
    EXPECT_EQ(parsed.info.fps_num, c.num) << c.real << " " << c.average;
    EXPECT_EQ(parsed.info.fps_den, c.den) << c.real << " " << c.average;
  }
}

// mkvmerge gives both rates from the first frame's length and counts the frames in the stream's
// statistics tags: the count over the duration is the average then.
TEST(ProbeParse, FrameRateFromMatroskaStatistics) {
  // 50 frames over 1.98 s is 25.25, taken as 25, and 36000 over 20 minutes is exactly 30, so the
  // stated 100/3 gives way in both. 300 over 10.01 s is 29.97003 and confirms 30000/1001. The tag
  // names may carry a language suffix such as -eng. Both tags must be readable, or the statistics
  // are ignored.
  struct {
    const char* rate;
    const char* tags;
    int num, den;
  } cases[] = {
      {"100/3", R"("NUMBER_OF_FRAMES":"50","DURATION":"00:00:01.980000000")", 25, 1},
      {"100/3", R"("NUMBER_OF_FRAMES-eng":"50","DURATION-eng":"00:00:01.980000000")", 25, 1},
      {"25/1", R"("NUMBER_OF_FRAMES":"50","DURATION":"00:00:02.000000000")", 25, 1},
      {"30000/1001", R"("NUMBER_OF_FRAMES":"300","DURATION":"00:00:10.010000000")", 30000, 1001},
      {"100/3", R"("NUMBER_OF_FRAMES":"36000","DURATION":"00:20:00.000000000")", 30, 1},
      {"100/3", R"("NUMBER_OF_FRAMES":"50")", 100, 3},  // no duration: the rates as they are
      {"100/3", R"("NUMBER_OF_FRAMES":"x","DURATION":"00:00:02.000000000")", 100, 3},
      {"100/3", R"("NUMBER_OF_FRAMES":"50","DURATION":"2 s")", 100, 3},
  };
  for (const auto& c : cases) {
    // The same rate goes into both fields, so a different result can come only from the tags.
    std::string json = std::string(R"({"streams":[{"codec_type":"video","r_frame_rate":")") +
                       c.rate + R"(","avg_frame_rate":")" + c.rate + R"(","tags":{)" + c.tags +
                       R"(}}],"format":{"duration":"2"}})";
    TParsed parsed = Parse(json);
    ASSERT_TRUE(parsed.ok) << c.tags;
    EXPECT_EQ(parsed.info.fps_num, c.num) << c.tags;
    EXPECT_EQ(parsed.info.fps_den, c.den) << c.tags;
  }
}

TEST(ProbeParse, NullsAndMissingKeysGiveDefaults) {
  TParsed parsed = Parse(R"({"streams":[{"codec_type":"audio","codec_name":null,
      "sample_rate":null}], "format": {"format_name": null, "duration": "N/A"}})");
  // A single sound stream with no usable parameters is still a success: unknown values become
  // empty text or 0.
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(parsed.info.audio_codec, "");
  EXPECT_EQ(parsed.info.sample_rate, 0);
  EXPECT_EQ(parsed.info.format_name, "");
  EXPECT_DOUBLE_EQ(parsed.info.duration, 0);
}

TEST(ProbeParse, SecondStreamsAndOthersCountAsExtra) {
  // The first audio and the first video stream are taken in whichever order they come. The second
  // audio, the second video, the subtitle, the data stream and the object without a type make five
  // extra ones; the bare number 5 is no stream and is not counted.
  TParsed parsed = Parse(R"({"streams":[{"codec_type":"audio","codec_name":"aac"}, 5,
      {"codec_type":"video","codec_name":"h264"}, {"codec_type":"audio","codec_name":"mp3"},
      {"codec_type":"video"}, {"codec_type":"subtitle"}, {"codec_type":"data"}, {}],
      "format":{"duration":"2"}})");
  ASSERT_TRUE(parsed.ok);
  EXPECT_EQ(parsed.info.audio_codec, "aac");
  EXPECT_EQ(parsed.info.video_codec, "h264");
  EXPECT_EQ(parsed.info.extra_streams, 5);
}

TEST(ProbeParse, Kinds) {
  // A printf-style format: the first %s takes the codec and the second the duration, so a literal
  // percent sign added to this text would have to be doubled.
  const char* picture_codec = R"({"streams":[{"codec_type":"video","codec_name":"%s"}],
      "format":{"duration":"%s"}})";
  // A photo's extension decides in any letter case, even over h264 and 10 s. A GIF is a picture
  // only while its duration is 0. An mjpeg stream in a .mov stays a video, and so does h264 in an
  // .mp4 with no duration.
  struct {
    const char* path;
    const char* codec;
    const char* duration;
    TMediaKind kind;
  } cases[] = {
      {"/a/photo.JPG", "h264", "10", TMediaKind::Image},
      {"/a/photo.webp", "webp", "0", TMediaKind::Image},
      {"/a/still.gif", "gif", "0", TMediaKind::Image},
      {"/a/moving.gif", "gif", "1.5", TMediaKind::Video},
      {"/a/frame.tiff", "tiff", "N/A", TMediaKind::Image},
      {"/a/clip.mov", "mjpeg", "3", TMediaKind::Video},
      {"/a/clip.mp4", "h264", "0", TMediaKind::Video},
  };
  for (const auto& c : cases) {
    TParsed parsed = Parse(InvariantFormat(picture_codec, c.codec, c.duration), c.path);
    ASSERT_TRUE(parsed.ok) << c.path;
    EXPECT_EQ(parsed.info.kind, c.kind) << c.path;
  }
  // A picture codec holding one frame is a still picture whatever its duration.
  TParsed one_frame = Parse(R"({"streams":[{"codec_type":"video","codec_name":"gif",
      "nb_frames":"1"}],"format":{"duration":"0.100000"}})",
                            "/a/one.gif");
  EXPECT_EQ(one_frame.info.kind, TMediaKind::Image);
  TParsed one_h264 = Parse(R"({"streams":[{"codec_type":"video","codec_name":"h264",
      "nb_frames":"1"}],"format":{"duration":"0.040000"}})",
                           "/a/one.mp4");
  // h264 is not a picture codec, so a single frame does not turn the file into a picture.
  EXPECT_EQ(one_h264.info.kind, TMediaKind::Video);
}

TEST(ProbeParse, FailureTexts) {
  // Two different failures: an answer without any video or sound stream, and an answer with
  // nothing to read. An array is valid JSON but not the expected object, so it gets the same text
  // as an empty answer.
  struct {
    const char* json;
    const char* path;
    const char* error;
  } cases[] = {
      {R"({"format":{"duration":"1"}})", "/a/b.mp4", "В файле нет ни видео, ни звука."},
      {R"({"streams":[{"codec_type":"subtitle"}]})", "/a/b.mkv", "В файле нет ни видео, ни звука."},
      {"[1,2]", "/a/b.mp4", "Ответ ffprobe пуст."},
      {"", "/a/b.mp4", "Ответ ffprobe пуст."},
  };
  for (const auto& c : cases) {
    TParsed parsed = Parse(c.json, c.path);
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.error, c.error) << c.json;
    // A failed parse must leave the info at its defaults, with no half-read fields for the caller
    // to use.
    EXPECT_EQ(parsed.info, TMediaInfo());
  }
  // No streams, but a picture's extension: a picture of unknown size, not a failure.
  EXPECT_TRUE(Parse(R"({"format":{}})", "/a/b.png").ok);
  TParsed broken = Parse("{\"streams\": [", "/a/b.mp4");
  EXPECT_FALSE(broken.ok);
  // The parser's own message follows this prefix, so only the start is compared.
  EXPECT_EQ(broken.error.rfind("Не удалось разобрать ответ ffprobe: ", 0), 0u) << broken.error;
}

TEST(ProbeParse, NegativeDurationCountsAsUnknown) {
  // The quotes are part of the case: two durations arrive as JSON text and one as a bare number,
  // and the sign must be checked for both forms.
  for (const char* duration : {"\"-3.5\"", "-0.04", "\"-1e300\""}) {
    TParsed parsed = Parse(std::string(R"({"streams": [{"codec_type": "video",
        "codec_name": "h264", "width": 64, "height": 64, "r_frame_rate": "25/1"}],
        "format": {"duration": )") +
                           duration + "}}");
    // A bad duration does not fail the file; it is set to 0 like a missing one.
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.info.duration, 0) << duration;
  }
}
