/*
 * Turns fixture specs into ffmpeg argument lists and runs the ffmpeg or ffprobe found on PATH.
 * MakeVideo, MakeAudio, MakePicture and MakeGif build arguments and finish in RunFixtureFfmpeg,
 * which reports a failure as text in error. FfprobeKeyframes works the same way through
 * RunFixtureFfprobe and parses the lines it gets back. No state is kept between calls, so the tool
 * is looked up anew for each run.
 */
#include "MediaFixtures.h"

#include <cstdlib>

#include "base/uAppTypes.h"
#include "platform/uPaths.h"

namespace {

// Tries the folders of PATH in order and returns the first one holding a file of that name, or an
// empty string. An unset PATH counts as an empty one.
std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "";
  size_t start = 0;
  // The `<=` lets the last folder, which has no colon after it, go through the same code. With
  // "/usr/bin:/bin" (13 characters) the first round takes 0 to 8, the second starts at 9 and takes
  // the rest, and start becomes 14, which ends the loop.
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(start, end - start);
    if (!folder.empty()) {
      std::string candidate = IncludeTrailingDelimiter(folder) + name;
      if (FileExists(candidate)) return candidate;
    }
    start = end + 1;
  }
  return std::string();
}

std::string Text(int value) { return InvariantFormat("%d", value); }

// Appends the encoder and its options. Each encoder takes the GOP in its own way, and B-frames are
// set for x264 and x265 only, so gop and bframes have no effect on MJPEG.
void AddVideoEncoder(const TVideoSpec& spec, TArgs& args) {
  args.insert(args.end(), {"-c:v", spec.video_codec});
  std::string gop = Text(spec.gop);
  std::string bf = Text(spec.bframes);
  if (spec.video_codec == "libx264") {
    // Fixed GOPs and a fixed B-frame pattern, so keyframe positions are predictable.
    args.insert(args.end(), {"-preset", "ultrafast", "-x264-params",
                             "keyint=" + gop + ":min-keyint=" + gop + ":scenecut=0:bframes=" + bf +
                                 ":b-adapt=0"});
  } else if (spec.video_codec == "libx265") {
    // The same fixed pattern as for x264. x265 has its own log level, apart from ffmpeg's
    // -loglevel, so it is lowered here too.
    args.insert(args.end(), {"-preset", "ultrafast", "-x265-params",
                             "keyint=" + gop + ":min-keyint=" + gop + ":scenecut=0:bframes=" + bf +
                                 ":b-adapt=0:log-level=error"});
  } else if (spec.video_codec == "mjpeg") {
    args.insert(args.end(), {"-q:v", "5"});
  } else {
    args.insert(args.end(), {"-g", gop});
  }
  // An empty pix_fmt leaves the choice of pixel format to ffmpeg.
  if (!spec.pix_fmt.empty()) args.insert(args.end(), {"-pix_fmt", spec.pix_fmt});
}

std::string SineSource(double duration, int sample_rate, double frequency) {
  return InvariantFormat("sine=frequency=%g:sample_rate=%d:duration=%s", frequency, sample_rate,
                         SecondsToText(duration).c_str());
}

// One cue in the first half second: enough for ffmpeg to make a subtitle stream.
bool WriteSubtitle(const std::string& path, std::string& error) {
  return WriteFileAtomic(path, "1\n00:00:00,000 --> 00:00:00,500\nПривет\n\n", error);
}

}  // namespace

TVideoSpec H264Spec() { return TVideoSpec(); }

TVideoSpec HevcSpec() {
  TVideoSpec spec;
  spec.video_codec = "libx265";
  return spec;
}

// The MJPEG branch of AddVideoEncoder reads neither gop nor bframes: every frame stands alone.
TVideoSpec MjpegSpec() {
  TVideoSpec spec;
  spec.video_codec = "mjpeg";
  spec.pix_fmt = "yuvj420p";
  spec.bframes = 0;
  spec.audio_streams = 0;
  return spec;
}

// With frag_keyframe a new fragment starts at each video keyframe. GOP 25 at the default 25 fps
// puts keyframes at 0 s and 1 s, so the default two seconds hold more than one fragment.
TVideoSpec FragmentedSpec() {
  TVideoSpec spec;
  spec.gop = 25;
  spec.movflags = "+frag_keyframe+empty_moov+default_base_moof";
  return spec;
}

std::string FixtureFfmpeg() { return FindOnPath("ffmpeg"); }
std::string FixtureFfprobe() { return FindOnPath("ffprobe"); }

bool RunFixtureFfmpeg(const TArgs& args, std::string& error) {
  std::string ffmpeg = FixtureFfmpeg();
  if (ffmpeg.empty()) {
    error = "ffmpeg not found on PATH";
    return false;
  }
  // -nostdin keeps ffmpeg from reading the test's own input, and -y lets it overwrite an existing
  // file instead of refusing.
  TArgs full = {"-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
  full.insert(full.end(), args.begin(), args.end());
  std::string err;
  TProcResult result =
      RunProcess(ffmpeg, full, {}, [&err](const std::string& line) { err += line + "\n"; });
  // A program that did not start has no exit code worth reporting, so this case comes first and
  // passes on the runner's own text.
  if (!result.Started) {
    error = result.ErrorText;
    return false;
  }
  if (result.ExitCode != 0) {
    error = "ffmpeg exit code " + Text(result.ExitCode) + ": " + err;
    return false;
  }
  return true;
}

bool RunFixtureFfprobe(const TArgs& args, std::vector<std::string>& out, std::string& error) {
  std::string ffprobe = FixtureFfprobe();
  if (ffprobe.empty()) {
    error = "ffprobe not found on PATH";
    return false;
  }
  // out is emptied only once ffprobe has been found, and it fills as lines arrive. After a failed
  // run it can therefore hold part of the output.
  out.clear();
  std::string err;
  TProcResult result = RunProcess(
      ffprobe, args, [&out](const std::string& line) { out.push_back(line); },
      [&err](const std::string& line) { err += line + "\n"; });
  if (!result.Started || result.ExitCode != 0) {
    error = result.Started ? "ffprobe exit code " + Text(result.ExitCode) + ": " + err
                           : result.ErrorText;
    return false;
  }
  return true;
}

// Inputs are added in a fixed order, picture, sounds, subtitle, and the -map numbers below rely on
// it. With two sounds and a subtitle the inputs are 0 to 3 and the maps are 0:v, 1:a, 2:a and 3:s.
// Adding an input in between means renumbering the maps.
bool MakeVideo(const std::string& path, const TVideoSpec& spec, std::string& error) {
  std::string length = SecondsToText(spec.duration);
  TArgs args = {"-f", "lavfi", "-i",
                !spec.picture_source.empty()
                    ? spec.picture_source
                    : InvariantFormat("testsrc2=size=%dx%d:rate=%s:duration=%s", spec.width,
                                      spec.height, spec.rate.c_str(), length.c_str())};
  // Each sound stream gets its own pitch (440 Hz, 880 Hz, 1320 Hz), so a test can tell which one
  // it hears.
  for (int i = 0; i < spec.audio_streams; ++i)
    args.insert(args.end(), {"-f", "lavfi", "-i",
                             SineSource(spec.duration, spec.sample_rate, 440.0 * (i + 1))});
  // The subtitle text lies beside the output for the length of the run: "clip.mp4" gives
  // "clip.mp4.srt".
  std::string subtitle_path = path + ".srt";
  if (spec.subtitle) {
    if (!WriteSubtitle(subtitle_path, error)) return false;
    args.insert(args.end(), {"-i", subtitle_path});
  }
  args.insert(args.end(), {"-map", "0:v"});
  for (int i = 0; i < spec.audio_streams; ++i)
    args.insert(args.end(), {"-map", Text(i + 1) + ":a"});
  if (spec.subtitle) args.insert(args.end(), {"-map", Text(spec.audio_streams + 1) + ":s"});
  AddVideoEncoder(spec, args);
  if (spec.audio_streams > 0)
    args.insert(args.end(), {"-c:a", spec.audio_codec, "-ac", Text(spec.channels), "-ar",
                             Text(spec.sample_rate)});
  if (spec.subtitle) {
    // The subtitle codec must suit the container: MP4 and MOV take mov_text, Matroska takes srt.
    bool matroska = LowerAscii(ExtractFileExt(path)) == ".mkv";
    args.insert(args.end(), {"-c:s", matroska ? "srt" : "mov_text"});
  }
  if (!spec.movflags.empty()) args.insert(args.end(), {"-movflags", spec.movflags});
  // Limits the output to the wanted length even when picture_source is a source that never ends by
  // itself.
  args.insert(args.end(), {"-t", length});
  // ffmpeg applies output options to the next output named, so extra_args must come before the
  // path.
  args.insert(args.end(), spec.extra_args.begin(), spec.extra_args.end());
  args.push_back(path);
  bool ok = RunFixtureFfmpeg(args, error);
  // Removed whether or not ffmpeg succeeded, which is why the result waits in ok.
  if (spec.subtitle) DeleteFileIfExists(subtitle_path);
  return ok;
}

bool MakeAudio(const std::string& path, const TAudioSpec& spec, std::string& error) {
  std::string source = SineSource(spec.duration, spec.sample_rate, spec.frequency);
  // The gain is a filter chained to the source inside the same lavfi graph, so no separate filter
  // option is needed.
  if (spec.volume != 1.0) source += InvariantFormat(",volume=%g", spec.volume);
  TArgs args = {"-f",   "lavfi",
                "-i",   source,
                "-c:a", spec.codec,
                "-ac",  Text(spec.channels),
                "-ar",  Text(spec.sample_rate),
                path};
  return RunFixtureFfmpeg(args, error);
}

// The source has no duration and would run for ever; -frames:v 1 ends it after one picture. JPEG
// gets the full-range yuvj420p format.
bool MakePicture(const std::string& path, int width, int height, std::string& error) {
  TArgs args = {"-f",        "lavfi",
                "-i",        InvariantFormat("testsrc2=size=%dx%d:rate=1", width, height),
                "-frames:v", "1"};
  std::string ext = LowerAscii(ExtractFileExt(path));
  if (ext == ".jpg" || ext == ".jpeg") args.insert(args.end(), {"-pix_fmt", "yuvj420p"});
  args.insert(args.end(), {"-f", "image2", path});
  return RunFixtureFfmpeg(args, error);
}

// The frame count alone sets the length, since the source is endless: 25 frames at 10 per second
// last 2.5 s.
bool MakeGif(const std::string& path, int width, int height, int frames, std::string& error) {
  TArgs args = {"-f",        "lavfi",
                "-i",        InvariantFormat("testsrc2=size=%dx%d:rate=10", width, height),
                "-frames:v", Text(frames),
                "-f",        "gif",
                path};
  return RunFixtureFfmpeg(args, error);
}

// Reads one CSV line per packet, such as "0.400000,K__": the time before the comma, the flags
// after it. times and packets stay untouched when ffprobe fails.
bool FfprobeKeyframes(const std::string& path, std::vector<double>& times, int& packets,
                      std::string& error) {
  std::vector<std::string> lines;
  if (!RunFixtureFfprobe({"-v", "error", "-select_streams", "v:0", "-show_entries",
                          "packet=pts_time,flags", "-of", "csv=p=0", path},
                         lines, error))
    return false;
  times.clear();
  packets = 0;
  for (const std::string& line : lines) {
    size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    ++packets;
    double t = 0;
    // The search for K starts at the comma, so only the flags are looked at. A keyframe whose time
    // does not parse still counts in packets but adds no time.
    if (line.find('K', comma) != std::string::npos && InvariantToDouble(line.substr(0, comma), t))
      times.push_back(t);
  }
  return true;
}
