// Reading ffprobe's JSON answer into a TMediaInfo (running ffprobe is in uMediaProbeRun.cpp).
#include "media/uMediaProbe.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "media/uDisplayRotation.h"
#include "media/uProbeFrameRate.h"
#include "model/uJsonRead.h"
#include "platform/uPaths.h"

namespace {

using TJson = nlohmann::json;

// The text form of a value: strings unchanged, numbers and flags as written; missing, null,
// objects and arrays give "".
std::string TextOf(const TJson& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::string();
  const TJson& value = *it;
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number() || value.is_boolean()) return value.dump();
  return std::string();
}

// Strict integer conversion of the whole text; false when it does not convert or fit.
template <typename TInt>
bool TryStrictInt(const std::string& text, TInt& value) {
  TInt parsed = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size())
    return false;
  value = parsed;
  return true;
}

template <typename TInt>
TInt StrictInt(const std::string& text, TInt fallback) {
  TInt value = fallback;
  return TryStrictInt(text, value) ? value : fallback;
}

int32_t IntOf(const TJson& object, const char* key) {
  return StrictInt<int32_t>(TextOf(object, key), 0);
}

int64_t Int64Of(const TJson& object, const char* key) {
  return StrictInt<int64_t>(TextOf(object, key), 0);
}

// A Matroska stream's statistics tags, as mkvmerge writes them (a language may follow the
// name: "DURATION-eng").
std::string TagOf(const TJson& stream, const std::string& name) {
  const TJson* tags = json_read::Object(stream, "tags");
  if (!tags) return std::string();
  for (auto it = tags->begin(); it != tags->end(); ++it)
    if (it.key() == name || it.key().rfind(name + "-", 0) == 0)
      return TextOf(*tags, it.key().c_str());
  return std::string();
}

double TaggedFrameRate(const TJson& stream) {
  return CountedFrameRate(TagOf(stream, "NUMBER_OF_FRAMES"), TagOf(stream, "DURATION"));
}

void TakeVideo(const TJson& stream, TMediaInfo& info) {
  info.has_video = true;
  info.video_codec = TextOf(stream, "codec_name");
  info.video_profile = TextOf(stream, "profile");
  info.pix_fmt = TextOf(stream, "pix_fmt");
  info.width = IntOf(stream, "width");
  info.height = IntOf(stream, "height");
  const TFrameRate rate = StreamFrameRate(
      TextOf(stream, "r_frame_rate"), TextOf(stream, "avg_frame_rate"), TaggedFrameRate(stream));
  info.fps_num = rate.num;
  info.fps_den = rate.den;
  info.video_bitrate = Int64Of(stream, "bit_rate");
  info.rotation = StreamRotation(stream);
}

void TakeAudio(const TJson& stream, TMediaInfo& info) {
  info.has_audio = true;
  info.audio_codec = TextOf(stream, "codec_name");
  info.sample_rate = IntOf(stream, "sample_rate");
  info.channels = IntOf(stream, "channels");
  info.channel_layout = TextOf(stream, "channel_layout");
  info.audio_bitrate = Int64Of(stream, "bit_rate");
}

// Returns whether the first video stream holds a single frame.
bool ReadStreams(const TJson& root, TMediaInfo& info) {
  const TJson* streams = json_read::Array(root, "streams");
  bool single_frame = false;
  if (!streams) return single_frame;
  for (const TJson& stream : *streams) {
    if (!stream.is_object()) continue;
    std::string type = TextOf(stream, "codec_type");
    if (type == "video" && !info.has_video) {
      TakeVideo(stream, info);
      single_frame = IntOf(stream, "nb_frames") == 1;
    } else if (type == "audio" && !info.has_audio)
      TakeAudio(stream, info);
    else
      ++info.extra_streams;
  }
  return single_frame;
}

bool IsPictureExtension(const std::string& path) {
  std::string ext = LowerAscii(ExtractFileExt(path));
  return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".bmp" || ext == ".webp";
}

bool IsPictureCodec(const std::string& codec) {
  return codec == "png" || codec == "mjpeg" || codec == "bmp" || codec == "webp" ||
         codec == "tiff" || codec == "gif";
}

// single_frame: the first video stream says it holds one frame ("nb_frames" 1). ffprobe gives
// a one-frame GIF a duration of one frame delay, so the duration alone would make a still
// GIF a 0.1 s video.
TMediaKind DecideKind(const std::string& path, const TMediaInfo& info, bool single_frame) {
  if (IsPictureExtension(path)) return TMediaKind::Image;
  if (info.has_video && (!(info.duration > 0) || single_frame) && IsPictureCodec(info.video_codec))
    return TMediaKind::Image;
  if (info.has_video || info.has_audio) return TMediaKind::Video;
  return TMediaKind::Unknown;
}

bool IsBlank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

}  // namespace

bool ParseProbeJson(const std::string& json_text, const std::string& path, TMediaInfo& info,
                    std::string& error) {
  info = TMediaInfo();
  error.clear();
  TJson root;
  if (IsBlank(json_text)) {
    error = "Ответ ffprobe пуст.";
    return false;
  }
  std::string parse_error;
  if (!json_read::Parse(json_text, root, parse_error)) {
    error = "Не удалось разобрать ответ ffprobe: " + parse_error;
    return false;
  }
  if (!root.is_object()) {
    error = "Ответ ffprobe пуст.";
    return false;
  }
  TMediaInfo parsed;
  if (const TJson* format = json_read::Object(root, "format")) {
    parsed.format_name = TextOf(*format, "format_name");
    double duration = 0;
    // A damaged file can report a negative length; it counts as unknown, as the project file
    // would read it back.
    if (InvariantToDouble(TextOf(*format, "duration"), duration) && std::isfinite(duration) &&
        duration > 0)
      parsed.duration = duration;
  }
  bool single_frame = ReadStreams(root, parsed);
  parsed.kind = DecideKind(path, parsed, single_frame);
  if (parsed.kind == TMediaKind::Unknown) {
    error = "В файле нет ни видео, ни звука.";
    return false;
  }
  parsed.valid = true;
  info = parsed;
  return true;
}

double FrameRate(const TMediaInfo& info) {
  if (info.fps_num == 0 || info.fps_den == 0) return 0;
  return static_cast<double>(info.fps_num) / info.fps_den;
}
