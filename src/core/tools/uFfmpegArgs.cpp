// The argument lists of the command catalogue: shared pieces, ffprobe probes and the ffmpeg
// commands. Builders never fail; empty strings and zero numbers drop optional pieces.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/uAppTypes.h"
#include "platform/uPaths.h"
#include "tools/uFfmpegCmd.h"

namespace {

void Add(TArgs& args, const TArgs& more) { args.insert(args.end(), more.begin(), more.end()); }

std::string T(double seconds) { return SecondsToText(seconds); }
std::string I(int64_t n) { return std::to_string(n); }

bool VolumeChanges(double volume) { return std::fabs(volume - 1) >= 0.001; }

TArgs FastStart(const std::string& out) {
  return IsMp4Family(out) ? TArgs{"-movflags", "+faststart"} : TArgs{};
}

// The index written in moov_reserve bytes kept at the front, or moved there afterwards.
TArgs IndexInFront(const std::string& out, int64_t moov_reserve) {
  if (moov_reserve > 0 && IsMp4Family(out)) return {"-moov_size", I(moov_reserve)};
  return FastStart(out);
}

TArgs MapVideoAndAudio() { return {"-map", "0:v:0", "-map", "0:a:0?"}; }

// The picture and, unless the target drops it, the first sound stream.
TArgs MapStreams(const TAudioTarget& audio) {
  return audio.dropped ? TArgs{"-map", "0:v:0", "-an"} : MapVideoAndAudio();
}

// The target without its frame size: commands that fit the picture with a filter.
TVideoTarget Unsized(TVideoTarget video) {
  video.width = video.height = 0;
  return video;
}

bool HasSound(const TAudioTarget& audio) { return !audio.dropped && !audio.codec.empty(); }

TArgs SilentSource(int sample_rate, int channels) {
  return {"-f", "lavfi", "-i",
          InvariantFormat("anullsrc=channel_layout=%s:sample_rate=%d",
                          channels == 1 ? "mono" : "stereo", sample_rate)};
}

// Nearest integer to kbps * 1.5, a half going to the even neighbour.
int64_t MaxRate(int64_t kbps) {
  int64_t triple = kbps * 3;
  int64_t half = triple / 2;
  if (triple % 2 != 0 && half % 2 != 0) ++half;
  return half;
}

// A layer whose level runs linearly from From to To over the segment. The segment may be only
// the middle of a longer fade or transition (another track's boundary split it), so ffmpeg's
// fade runs over the whole 0..1 span and the frames' times are moved on by the part of it that
// lies before the segment: a split fade carries on where the previous piece stopped.
std::string LevelRamp(const TSegmentLayer& layer, double duration, bool alpha) {
  double change = layer.To - layer.From;
  if (std::fabs(change) < 0.001) change = change < 0 ? -0.001 : 0.001;
  const bool in = change > 0;
  const double span = duration / std::fabs(change);
  const double before = (in ? layer.From : 1 - layer.From) * span;
  std::string fade = InvariantFormat("fade=t=%s:st=0:d=%s:alpha=%d", in ? "in" : "out",
                                     T(span).c_str(), alpha ? 1 : 0);
  if (!(before >= 0.0000005)) return fade;
  // A fine time base first: the shift must not be rounded to whole frames.
  return InvariantFormat("settb=AVTB,setpts=PTS+%s/TB,%s,setpts=PTS-STARTPTS", T(before).c_str(),
                         fade.c_str());
}

std::string BlendGraph(const TSegmentLayers& layers, double duration, int width, int height,
                       int fps_num, int fps_den) {
  // Each layer is put on the project's frame grid from 0, whatever its file's rate, time base
  // or start offset: the blend then has matching inputs and exactly the frames of its length.
  const std::string grid = fps_num > 0 && fps_den > 0
                               ? InvariantFormat("fps=%d/%d:start_time=0,", fps_num, fps_den)
                               : std::string();
  // A single layer fades to black, which the fade filter makes the limited range's black only
  // without an alpha plane (with one it writes luma 0).
  const char* format = layers.size() == 1 ? "yuv420p" : "yuva420p";
  std::string graph;
  for (size_t i = 0; i < layers.size(); ++i) {
    std::string filter = layers[i].Filter.empty()
                             ? InvariantFormat("scale=%d:%d,setsar=1", width, height)
                             : layers[i].Filter;
    graph += InvariantFormat("[%d:v]%s%s,format=%s[v%d];", static_cast<int>(i), grid.c_str(),
                             filter.c_str(), format, static_cast<int>(i));
  }
  if (layers.size() == 1) return graph + "[v0]" + LevelRamp(layers[0], duration, false) + "[out]";
  bool changing = false;
  for (const TSegmentLayer& layer : layers)
    changing = changing || std::fabs(layer.From - layer.To) > 0.001;
  // The upper layer's alpha carries its level over the full lower one (in a transition the
  // two levels add up to 1). Alpha is set in YUV: no round trip through RGB.
  const std::string upper =
      changing ? LevelRamp(layers[1], duration, true)
               : "lutyuv=a=val*" + (layers.empty() ? T(1) : T(layers.back().Level));
  return graph + "[v1]" + upper + "[t];[v0][t]overlay=0:0[out]";
}

// Still pictures: JPEG decodes to the full-range "yuvj" formats, which swscale accepts only
// with a warning per frame; the colour-space filter turns them into limited-range YUV first.
std::string StillPictureFilter(const std::string& source, int width, int height) {
  const std::string ext = LowerAscii(ExtractFileExt(source));
  const bool jpeg = ext == ".jpg" || ext == ".jpeg" || ext == ".jpe" || ext == ".jfif";
  std::string letterbox = DefaultLetterboxFilter(width, height);
  if (!jpeg) return letterbox;
  return "colorspace=all=bt601-6-625:iall=bt601-6-625:range=tv:format=yuv420p," + letterbox;
}

// The encoder delay of the sound (AAC: 1024 samples) gives its first packet a negative time,
// and Matroska then moves every stream later, the picture to 0.021 s; starting the sound's
// packets at 0 keeps the picture at 0. The sound of these inserts is silence.
TArgs SoundStartsAtZero() { return {"-bsf:a", "setts=pts=PTS-STARTPTS:dts=DTS-STARTDTS"}; }

// x264 by name (the parameter-set id and the repeated headers are its options) at the target's
// picture; at_master_rate: "-r" too (an insert has no rate of its own worth keeping).
TArgs JoinEncodeArgs(const TJoinTarget& target, bool at_master_rate) {
  TVideoTarget video = Unsized(target.video);
  video.codec = "libx264";
  if (!at_master_rate) video.fps_num = video.fps_den = 0;
  TArgs args = EncodeArgs(video, TAudioTarget::None());
  // The B-frames give the piece the source's decode delay: its decode times then run on from
  // the copied pictures' without stepping back, and the decoder's reorder buffer stays as deep.
  const int bframes = target.reorder_depth >= 2 ? 3 : target.reorder_depth;
  Add(args, {"-bf", I(bframes)});
  std::string params = "sps-id=" + I(target.sps_id) + ":repeat-headers=1";
  if (bframes == 1) params += ":b-pyramid=none";
  Add(args, {"-x264-params", params});
  // The source's time base: the concat demuxer rescales every file to the first one's, and a
  // different base would round the piece's times.
  if (target.timescale > 0) Add(args, {"-video_track_timescale", I(target.timescale)});
  return args;
}

// The muxer of an intermediate piece and its file. An MPEG-TS piece of a frame or two holds
// too few packets for the joining ffmpeg to recognise it (it takes it for MPEG-PS and cannot
// open it): its tables go with every frame, so that even the shortest piece reads as MPEG-TS.
TArgs PieceMuxerArgs(const std::string& format, const std::string& out) {
  if (format != "mpegts") return {"-f", format, out};
  return {"-mpegts_flags", "+resend_headers", "-pat_period", "0", "-f", format, out};
}

}  // namespace

TArgs HeadArgs() { return {"-hide_banner", "-nostdin", "-loglevel", "warning", "-y"}; }
TArgs ProgressArgs() { return {"-progress", "pipe:1", "-nostats"}; }
TArgs NoBFramesArgs() { return {"-bf", "0"}; }
TArgs ReorderArgs(int depth) { return {"-bf", I(std::clamp(depth, 0, 2))}; }

std::string DropPacketsFilter(const std::vector<int64_t>& places) {
  // The noise filter only drops here (no "amount"): its expression sees each packet's place.
  std::string which;
  for (int64_t place : places)
    which += (which.empty() ? "" : "+") + std::string("eq(n\\,") + std::to_string(place) + ")";
  return "noise=drop=" + which;
}

std::string DecodeDelayFilter(double seconds) {
  // Without its own expression the presentation time would take the decode time's value.
  return "setts=pts=PTS:dts=DTS-" + std::to_string(std::llround(seconds * 90000));
}

std::string JoinFilters(const std::vector<std::string>& filters) {
  std::string chain;
  for (const std::string& filter : filters) chain += (chain.empty() ? "" : ",") + filter;
  return chain;
}

TVideoTarget VideoTargetOf(const TMediaInfo& master) {
  return {master.video_codec, master.pix_fmt, master.fps_num,
          master.fps_den,     master.width,   master.height};
}

TAudioTarget AudioTargetOf(const TMediaInfo& master, const std::string& codec) {
  return {codec, master.sample_rate, master.channels};
}

TArgs EncodeArgs(const TVideoTarget& video, const TAudioTarget& audio) {
  TArgs args;
  // No codec: the output has no picture (a sound file brought to the project's sound).
  if (!video.codec.empty()) {
    Add(args, {"-c:v", PickEncoder(video.codec)});
    if (video.width > 0 && video.height > 0)
      Add(args, {"-s", I(video.width) + "x" + I(video.height)});
    if (video.fps_num > 0 && video.fps_den > 0)
      Add(args, {"-r", I(video.fps_num) + "/" + I(video.fps_den)});
    if (!video.pix_fmt.empty()) Add(args, {"-pix_fmt", video.pix_fmt});
  }
  if (HasSound(audio)) {
    Add(args, {"-c:a", audio.codec});
    if (audio.sample_rate > 0) Add(args, {"-ar", I(audio.sample_rate)});
    if (audio.channels > 0) Add(args, {"-ac", I(audio.channels)});
  }
  return args;
}

bool IsMp4Family(const std::string& path) {
  std::string ext = LowerAscii(ExtractFileExt(path));
  return ext == ".mp4" || ext == ".mov" || ext == ".m4v";
}

bool TsCompatible(const std::string& video_codec, const std::string& audio_codec) {
  bool video = video_codec == "h264" || video_codec == "hevc" || video_codec == "mpeg2video" ||
               video_codec == "mpeg4";
  bool audio = audio_codec.empty() || audio_codec == "aac" || audio_codec == "mp3" ||
               audio_codec == "ac3" || audio_codec == "mp2";
  return video && audio;
}

bool Mp4Compatible(const std::string& video_codec, const std::string& audio_codec) {
  bool video = video_codec == "h264" || video_codec == "hevc" || video_codec == "mpeg4" ||
               video_codec == "mpeg2video";
  bool audio = audio_codec.empty() || audio_codec == "aac" || audio_codec == "mp3" ||
               audio_codec == "ac3" || audio_codec == "eac3" || audio_codec == "alac";
  return video && audio;
}

std::string DefaultLetterboxFilter(int width, int height) {
  return InvariantFormat(
      "scale=%d:%d:force_original_aspect_ratio=decrease,pad=%d:%d:(ow-iw)/2:(oh-ih)/2,setsar=1",
      width, height, width, height);
}

TArgs ProbeInfoArgs(const std::string& path) {
  return {"-v", "error", "-print_format", "json", "-show_format", "-show_streams", path};
}

TArgs ProbeDurationArgs(const std::string& path) {
  return {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path};
}

TArgs CountPacketsArgs(const std::string& path) {
  return {"-v",
          "error",
          "-select_streams",
          "v:0",
          "-count_packets",
          "-show_entries",
          "stream=nb_read_packets",
          "-of",
          "csv=p=0",
          path};
}

TArgs PacketListArgs(const std::string& path) {
  // The container's start time comes with the packets: keyframe times count from it, as
  // ffmpeg's input seek does. A demuxer that leaves pictures without a presentation time
  // (MPEG-PS) has them derived from the decode order, as the export's listing derives them.
  return {"-v",
          "error",
          "-fflags",
          "+genpts",
          "-select_streams",
          "v:0",
          "-show_entries",
          "format=start_time:packet=pts_time,flags",
          "-of",
          "csv=p=1",
          path};
}

TArgs StreamHeaderArgs(const std::string& path) {
  return {"-v",         "error",         "-select_streams",
          "v:0",        "-show_entries", "stream=codec_name,time_base,extradata",
          "-show_data", "-of",           "default=nw=1",
          path};
}

TArgs CutCopyArgs(const std::string& source, const std::string& out, double start, double end,
                  const std::string& format, double volume, const std::string& audio_codec) {
  TArgs args = HeadArgs();
  Add(args, {"-ss", T(start), "-to", T(end), "-i", source});
  Add(args, MapVideoAndAudio());
  if (VolumeChanges(volume))
    Add(args, {"-c:v", "copy", "-af", "volume=" + T(volume), "-c:a",
               audio_codec.empty() ? "aac" : audio_codec});
  else
    Add(args, {"-c", "copy"});
  Add(args, {"-avoid_negative_ts", "make_zero"});
  Add(args, ProgressArgs());
  Add(args, PieceMuxerArgs(format, out));
  return args;
}

TArgs CutEncodeArgs(const TInputSpan& span, const std::string& out, const TVideoTarget& video,
                    const TAudioTarget& audio, const std::string& format) {
  // Half a frame short, so the cut never takes the first frame of what follows.
  double e = video.fps_num > 0 && video.fps_den > 0
                 ? span.end - (static_cast<double>(video.fps_den) / video.fps_num * 0.5)
                 : span.end - 0.001;
  if (!(e > span.start)) e = span.end;
  TArgs args = HeadArgs();
  Add(args, {"-ss", T(span.start), "-to", T(e), "-i", span.file});
  Add(args, MapStreams(audio));
  TVideoTarget at_source_rate = Unsized(video);
  at_source_rate.fps_num = at_source_rate.fps_den = 0;
  Add(args, EncodeArgs(at_source_rate, audio));
  Add(args, NoBFramesArgs());
  Add(args, {"-avoid_negative_ts", "make_zero"});
  Add(args, ProgressArgs());
  Add(args, PieceMuxerArgs(format, out));
  return args;
}

TArgs CutScaleArgs(const TInputSpan& span, const std::string& out, const TVideoTarget& video,
                   const TAudioTarget& audio, double volume, const std::string& format,
                   const std::string& filter) {
  TArgs args = HeadArgs();
  Add(args, {"-ss", T(span.start), "-to", T(span.end), "-i", span.file});
  Add(args, MapStreams(audio));
  Add(args, {"-vf", filter.empty() ? DefaultLetterboxFilter(video.width, video.height) : filter});
  if (!audio.dropped && VolumeChanges(volume)) Add(args, {"-af", "volume=" + T(volume)});
  Add(args, EncodeArgs(Unsized(video), audio));
  Add(args, NoBFramesArgs());
  Add(args, {"-avoid_negative_ts", "make_zero"});
  Add(args, ProgressArgs());
  Add(args, PieceMuxerArgs(format, out));
  return args;
}

TArgs ConcatCopyArgs(const std::string& list, const std::string& out, int64_t moov_reserve) {
  TArgs args = HeadArgs();
  Add(args, {"-f", "concat", "-safe", "0", "-i", list});
  Add(args, MapVideoAndAudio());
  Add(args, {"-c", "copy"});
  Add(args, ProgressArgs());
  Add(args, IndexInFront(out, moov_reserve));
  args.push_back(out);
  return args;
}

TArgs ConcatEncodeArgs(const std::string& list, const std::string& out, const TVideoTarget& video,
                       int kbps, bool allow_hw) {
  const std::string encoder = PickEncoder(video.codec);
  TArgs args = HeadArgs();
  if (allow_hw && encoder.find("nvenc") != std::string::npos) Add(args, {"-hwaccel", "cuda"});
  Add(args, {"-f", "concat", "-safe", "0", "-i", list});
  Add(args, MapVideoAndAudio());
  if (video.width > 0 && video.height > 0)
    Add(args, {"-vf", DefaultLetterboxFilter(video.width, video.height)});
  Add(args, {"-c:v", encoder});
  if (kbps > 0)
    Add(args, {"-b:v", I(kbps) + "k", "-maxrate", I(MaxRate(kbps)) + "k", "-bufsize",
               I(int64_t{kbps} * 2) + "k"});
  if (video.fps_num > 0 && video.fps_den > 0)
    Add(args, {"-r", I(video.fps_num) + "/" + I(video.fps_den)});
  if (!video.pix_fmt.empty()) Add(args, {"-pix_fmt", video.pix_fmt});
  Add(args, {"-c:a", "copy"});
  Add(args, ProgressArgs());
  Add(args, FastStart(out));
  args.push_back(out);
  return args;
}

TArgs MuxArgs(const std::string& video, const std::string& audio, const std::string& out) {
  TArgs args = HeadArgs();
  Add(args, {"-i", video});
  if (!audio.empty()) Add(args, {"-i", audio});
  Add(args, {"-map", "0:v:0"});
  if (!audio.empty()) Add(args, {"-map", "1:a:0"});
  Add(args, {"-c", "copy", "-avoid_negative_ts", "make_zero"});
  Add(args, ProgressArgs());
  args.push_back(out);
  return args;
}

TArgs ConcatMuxArgs(const std::string& list, const std::string& audio, const TArgs& audio_options,
                    const std::string& out, int64_t moov_reserve) {
  TArgs args = HeadArgs();
  // -copyts: the first keyframe stays at 0 with its decode delay before it, as the plan says;
  // without it ffmpeg moves the whole picture later by that delay.
  Add(args, {"-copyts", "-f", "concat", "-safe", "0", "-auto_convert", "0", "-i", list});
  if (!audio.empty()) {
    Add(args, audio_options);
    Add(args, {"-i", audio});
  }
  Add(args, {"-map", "0:v:0"});
  if (!audio.empty()) Add(args, {"-map", "1:a:0"});
  Add(args, {"-c", "copy", "-avoid_negative_ts", "disabled"});
  Add(args, ProgressArgs());
  Add(args, IndexInFront(out, moov_reserve));
  args.push_back(out);
  return args;
}

TArgs AudioToPcmArgs(const std::string& source, const std::string& out, double start,
                     double duration, int sample_rate, int channels, double volume) {
  TArgs args = {"-hide_banner", "-nostdin",  "-loglevel", "error", "-y",  "-ss",  T(start),
                "-t",           T(duration), "-i",        source,  "-vn", "-map", "0:a:0?"};
  if (std::fabs(volume - 1) > 0.001) Add(args, {"-af", "volume=" + T(volume)});
  Add(args, {"-ac", I(channels), "-ar", I(sample_rate), "-f", "s16le", out});
  return args;
}

TArgs PcmEncodeArgs(const std::string& source, const std::string& out, int sample_rate,
                    int channels, const std::string& audio_codec, int kbps) {
  TArgs args = {"-hide_banner", "-nostdin",  "-loglevel",
                "error",        "-y",        "-f",
                "s16le",        "-ar",       I(sample_rate),
                "-ac",          I(channels), "-i",
                source,         "-c:a",      audio_codec.empty() ? "aac" : audio_codec};
  if (kbps > 0) Add(args, {"-b:a", I(kbps) + "k"});
  Add(args, ProgressArgs());
  args.push_back(out);
  return args;
}

namespace {

// A normalised copy is joined by stream copy from its very start, so its picture is put on the
// master's frame grid from 0 (a first frame later than the file's start is held back to 0) and
// its sound is padded with silence from 0 when it starts later.
std::string NormalizePictureFilter(const TVideoTarget& video, const std::string& filter) {
  std::string grid = video.fps_num > 0 && video.fps_den > 0
                         ? InvariantFormat("fps=%d/%d:start_time=0", video.fps_num, video.fps_den)
                         : std::string();
  if (grid.empty() || filter.empty()) return grid + filter;
  return grid + "," + filter;
}

// The sound encoder's delay (AAC: 1024 samples) gives its first packets negative times. MP4
// keeps them and hides them by an edit list; Matroska would move every stream later by them,
// the picture to 0.021 s, so there the packets that end by 0 are left out (they hold only the
// encoder's priming; the first 21 ms of sound then decode without their overlap).
TArgs DropPrimingPackets() { return {"-bsf:a", "noise=drop=lte(pts+duration\\,0)"}; }

}  // namespace

TArgs NormalizeArgs(const std::string& source, const std::string& out, const TVideoTarget& video,
                    const TAudioTarget& audio, const std::string& filter) {
  TArgs args = HeadArgs();
  Add(args, {"-i", source});
  if (!video.codec.empty()) Add(args, {"-map", "0:v:0"});
  if (HasSound(audio)) Add(args, {"-map", "0:a:0?"});
  const std::string picture = NormalizePictureFilter(video, filter);
  if (!picture.empty()) Add(args, {"-vf", picture});
  if (HasSound(audio)) Add(args, {"-af", "aresample=first_pts=0"});
  Add(args, EncodeArgs(Unsized(video), audio));
  if (HasSound(audio) && !IsMp4Family(out)) Add(args, DropPrimingPackets());
  Add(args, FastStart(out));
  Add(args, ProgressArgs());
  args.push_back(out);
  return args;
}

TArgs StillClipArgs(const std::string& source, const std::string& out, double duration,
                    const TVideoTarget& video, const TAudioTarget& audio,
                    const std::string& stored_turn) {
  TArgs args = HeadArgs();
  Add(args, {"-loop", "1", "-i", source});
  if (HasSound(audio)) Add(args, SilentSource(audio.sample_rate, audio.channels));
  const std::string fit = StillPictureFilter(source, video.width, video.height);
  Add(args, {"-vf", stored_turn.empty() ? fit : fit + "," + stored_turn});
  Add(args, EncodeArgs(Unsized(video), audio));
  Add(args, NoBFramesArgs());
  // An output option: before the silent input it would limit only that input, and the
  // endless picture would run on past the length.
  Add(args, {"-t", T(duration)});
  if (HasSound(audio)) Add(args, SoundStartsAtZero());
  args.push_back("-shortest");
  Add(args, ProgressArgs());
  args.push_back(out);
  return args;
}

TArgs StreamCopyArgs(const std::string& input, const std::string& out) {
  TArgs args = HeadArgs();
  Add(args, {"-i", input, "-map", "0:v?", "-map", "0:a?", "-c", "copy", "-copyts"});
  Add(args, ProgressArgs());
  args.push_back(out);
  return args;
}

TArgs BlackClipArgs(const std::string& out, double duration, const TVideoTarget& video,
                    const TAudioTarget& audio) {
  const std::string rate =
      video.fps_num > 0 && video.fps_den > 0 ? I(video.fps_num) + "/" + I(video.fps_den) : "25";
  TArgs args = HeadArgs();
  Add(args, {"-f", "lavfi", "-i",
             InvariantFormat("color=c=black:s=%dx%d:r=%s:d=%s", video.width, video.height,
                             rate.c_str(), T(duration).c_str())});
  if (HasSound(audio)) Add(args, SilentSource(audio.sample_rate, audio.channels));
  Add(args, EncodeArgs(Unsized(video), audio));
  Add(args, NoBFramesArgs());
  Add(args, {"-t", T(duration)});
  if (HasSound(audio)) Add(args, SoundStartsAtZero());
  Add(args, ProgressArgs());
  args.push_back(out);
  return args;
}

TArgs SilenceArgs(const std::string& out, double duration, const TAudioTarget& audio) {
  const std::string codec = audio.codec.empty() ? "aac" : audio.codec;
  const int channels = audio.channels < 1 ? 2 : audio.channels;
  TArgs args = HeadArgs();
  Add(args, SilentSource(audio.sample_rate, channels));
  Add(args, {"-c:a", codec, "-ac", I(channels), "-ar", I(audio.sample_rate), "-t", T(duration)});
  Add(args, ProgressArgs());
  args.push_back(out);
  return args;
}

TArgs JoinInsertArgs(const std::string& insert, const std::string& out, int64_t frames,
                     const TJoinTarget& target) {
  TArgs args = HeadArgs();
  Add(args, {"-i", insert, "-map", "0:v:0", "-an", "-frames:v", I(frames)});
  Add(args, JoinEncodeArgs(target, true));
  Add(args, ProgressArgs());
  Add(args, {"-f", "mp4", out});
  return args;
}

TArgs JoinStretchArgs(const std::string& source, double from, double skip, const std::string& out,
                      int64_t frames, const TJoinTarget& target) {
  TArgs args = HeadArgs();
  Add(args, {"-ss", T(from), "-i", source, "-map", "0:v:0", "-an"});
  if (skip > 0) Add(args, {"-ss", T(skip)});
  Add(args, {"-frames:v", I(frames)});
  Add(args, JoinEncodeArgs(target, false));
  Add(args, ProgressArgs());
  Add(args, {"-f", "mp4", out});
  return args;
}

TArgs BlendArgs(const TSegmentLayers& layers, const std::string& out, double duration,
                const TVideoTarget& video, bool as_mpegts) {
  TArgs args = HeadArgs();
  for (const TSegmentLayer& layer : layers)
    Add(args, {"-ss", T(layer.SourceIn), "-t", T(duration), "-i", layer.File});
  Add(args, {"-filter_complex",
             BlendGraph(layers, duration, video.width, video.height, video.fps_num, video.fps_den),
             "-map", "[out]", "-t", T(duration), "-c:v", PickEncoder(video.codec), "-r",
             I(video.fps_num) + "/" + I(video.fps_den), "-pix_fmt", video.pix_fmt});
  Add(args, NoBFramesArgs());
  Add(args, {"-an", "-avoid_negative_ts", "make_zero"});
  Add(args, ProgressArgs());
  if (as_mpegts) {
    Add(args, PieceMuxerArgs("mpegts", out));
  } else {
    args.push_back(out);
  }
  return args;
}

TArgs ThumbnailArgs(const std::string& source, const std::string& out, double time, int width,
                    int height) {
  TArgs args = HeadArgs();
  if (time > 0) Add(args, {"-ss", T(time)});
  Add(args, {"-i", source, "-map", "0:v:0", "-frames:v", "1", "-vf",
             InvariantFormat("scale=%d:%d:force_original_aspect_ratio=decrease,"
                             "pad=%d:%d:(ow-iw)/2:(oh-ih)/2",
                             width, height, width, height),
             "-f", "image2", out});
  return args;
}

TArgs FrameGrabArgs(const std::string& source, const std::string& out, double time,
                    const std::string& filter) {
  TArgs args = HeadArgs();
  if (time > 0) Add(args, {"-ss", T(time)});
  Add(args, {"-i", source, "-map", "0:v:0", "-frames:v", "1"});
  if (!filter.empty()) Add(args, {"-vf", filter});
  Add(args, {"-f", "image2", out});
  return args;
}

TArgs RemuxArgs(const std::string& source, const std::string& out) {
  TArgs args = HeadArgs();
  Add(args, {"-i", source, "-map", "0", "-ignore_unknown", "-c", "copy"});
  Add(args, ProgressArgs());
  Add(args, FastStart(out));
  args.push_back(out);
  return args;
}
