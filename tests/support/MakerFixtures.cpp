/*
 * Makes test media with several encoders and muxers. MakeMakerFile chooses between a GStreamer
 * pipeline and x264 or x265 followed by mkvmerge; X264Mp4 takes the second route and is then
 * remuxed by ffmpeg. Both routes begin with a raw picture, and sound if asked for, rendered by
 * ffmpeg into a work folder beside the output. The finished file can then be cut and rotated in
 * place, in that order. Steps report failure by returning false with the reason in error, and the
 * work folder is removed either way.
 */
#include "support/MakerFixtures.h"

#include <cmath>
#include <filesystem>

#include "base/uAppTypes.h"
#include "platform/uPaths.h"
#include "support/MediaFixtures.h"
#include "support/RunTool.h"
#include "tools/uFfmpegCmd.h"

namespace {

// Accepts a plain number or a fraction: "30000/1001" gives about 29.97.
double RateValue(const std::string& rate) {
  const size_t slash = rate.find('/');
  double num = 0, den = 1;
  if (slash == std::string::npos) {
    InvariantToDouble(rate, num);
  } else {
    InvariantToDouble(rate.substr(0, slash), num);
    InvariantToDouble(rate.substr(slash + 1), den);
  }
  // A rate that cannot be read, or is zero or negative, counts as 25, so callers can divide by the
  // result.
  return num > 0 && den > 0 ? num / den : 25;
}

bool RunMaker(const std::string& tool, const TArgs& args, std::string& error) {
  const std::string path = LocateTool(tool);
  // A missing tool gets its own message, so it can be told from a tool that ran and failed.
  if (path.empty()) {
    error = tool + " is not installed";
    return false;
  }
  const TToolRun run = RunTool(path, args);
  if (!run.Started) {
    error = tool + ": " + run.ErrorText;
    return false;
  }
  // mkvmerge exits 1 for warnings only; its file is complete then.
  if (run.ExitCode != 0 && !(tool == "mkvmerge" && run.ExitCode == 1)) {
    error = tool + " exit code " + std::to_string(run.ExitCode) + ": " + run.Output;
    return false;
  }
  return true;
}

int FrameCount(const TMakerSpec& spec) {
  // Given frame times decide the count, and duration is then ignored. Otherwise it is rounded: 2 s
  // at 30000/1001 is 59.94, so 60 frames.
  if (!spec.frame_times.empty()) return static_cast<int>(spec.frame_times.size());
  return static_cast<int>(std::lround(spec.duration * RateValue(spec.rate)));
}

// Which raw frames flash: those shown first in each whole second. With frame times of its own
// the picture's raw times are not its times, so the frames are named by number: the frame
// nearest each whole second (jittered times put it up to a few milliseconds either side).
std::string FlashCondition(const TMakerSpec& spec) {
  // At a constant rate a frame flashes when it starts less than one frame length into a second.
  // The 0.0001 keeps a time rounded to just under a whole second from being taken for the end of
  // the second before.
  if (spec.frame_times.empty())
    return InvariantFormat("lt(mod(t+0.0001\\,1)\\,%.6f)", 1 / RateValue(spec.rate));
  std::string condition;
  size_t i = 0;
  // The index i moves only forward across the seconds, so frame_times must be in ascending order.
  for (int second = 0; second <= std::floor(spec.frame_times.back()); ++second) {
    while (i < spec.frame_times.size() && spec.frame_times[i] < second - 0.0001) ++i;
    if (i == spec.frame_times.size()) break;
    size_t nearest = i;
    // At this point frame i is the first at or after the second, so the nearest is either it or
    // the one before. With frame 25 at 0.997 and frame 26 at 1.038, second 1 is 0.003 from the
    // former and 0.038 from the latter, so frame 25 flashes.
    if (i > 0 && second - spec.frame_times[i - 1] < spec.frame_times[i] - second) nearest = i - 1;
    // Adding the eq() terms acts as a logical or, because the filter is enabled for any nonzero
    // value.
    condition += (condition.empty() ? "" : "+") + InvariantFormat("eq(n\\,%d)", int(nearest));
  }
  return condition;
}

// The raw picture: testsrc2 with a white frame at the start of every whole second.
bool MakeRawPicture(const std::string& y4m, const TMakerSpec& spec, std::string& error) {
  // A picture source of the caller's own is used as it stands, without the flash being drawn over
  // it.
  const std::string source =
      !spec.picture_source.empty()
          ? spec.picture_source
          : InvariantFormat(
                "testsrc2=s=%dx%d:r=%s,drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='%s'",
                spec.width, spec.height, spec.rate.c_str(), FlashCondition(spec).c_str());
  // The frame count ends the endless test pattern. With given frame times it also yields exactly
  // one picture per timestamp, which the muxer assigns later.
  return RunFixtureFfmpeg({"-f", "lavfi", "-i", source, "-frames:v",
                           std::to_string(FrameCount(spec)), "-pix_fmt", "yuv420p", y4m},
                          error);
}

// The raw sound: a 1 kHz beep during the first 40 ms of every whole second.
bool MakeRawSound(const std::string& out, double duration, std::string& error) {
  TArgs args = {"-f", "lavfi", "-i",
                "aevalsrc='0.5*sin(2*PI*1000*t)*lt(mod(t\\,1)\\,0.04)':s=48000:c=stereo:d=" +
                    SecondsToText(duration)};
  // mkvmerge does not encode, so its sound must already be AAC; the GStreamer route takes WAV and
  // encodes it in the pipeline.
  if (ExtractFileExt(out) == ".aac") args.insert(args.end(), {"-c:a", "aac", "-b:a", "128k"});
  args.push_back(out);
  return RunFixtureFfmpeg(args, error);
}

// The sound is made this long so that it ends with the picture. The last of the given times has no
// successor, so its frame is taken to last as long as the one before: 0, 0.04, 0.10 gives 0.16. A
// single frame lasts 0.04.
double PictureLength(const TMakerSpec& spec) {
  if (spec.frame_times.empty()) return FrameCount(spec) / RateValue(spec.rate);
  const double last = spec.frame_times.back();
  const double step =
      spec.frame_times.size() > 1 ? last - spec.frame_times[spec.frame_times.size() - 2] : 0.04;
  return last + step;
}

// GStreamer's encoder and parser for the picture, up to the muxer.
TArgs GstPictureEncoder(TMaker maker, const TMakerSpec& spec) {
  // The maximum and minimum keyframe distance are both gop, with scene cut detection off and fixed
  // B-frame placement, so the structure follows the spec and not the picture; a flash would
  // otherwise invite extra keyframes.
  const std::string gop = std::to_string(spec.gop);
  if (maker == TMaker::GstHevcMp4)
    return {"x265enc",
            "speed-preset=ultrafast",
            "key-int-max=" + gop,
            "option-string=scenecut=0:b-adapt=0:min-keyint=" + gop + ":bframes=" +
                std::to_string(spec.bframes) + (spec.open_gop ? ":open-gop=1" : ":open-gop=0"),
            "!",
            "h265parse"};
  return {"x264enc",
          "speed-preset=veryfast",
          "key-int-max=" + gop,
          "bframes=" + std::to_string(spec.bframes),
          "b-adapt=false",
          "option-string=scenecut=0:min-keyint=" + gop,
          "!",
          "h264parse"};
}

bool MakeGst(const std::string& path, TMaker maker, const TMakerSpec& spec, const std::string& work,
             std::string& error) {
  const std::string y4m = work + "picture.y4m";
  const std::string wav = work + "sound.wav";
  if (!MakeRawPicture(y4m, spec, error)) return false;
  if (spec.sound && !MakeRawSound(wav, PictureLength(spec), error)) return false;
  std::string muxer;
  switch (maker) {
    case TMaker::GstMp4:
      muxer = "mp4mux";
      break;
    case TMaker::GstMov:
      muxer = "qtmux";
      break;
    case TMaker::GstMkv:
      muxer = "matroskamux";
      break;
    case TMaker::GstTs:
      muxer = "mpegtsmux";
      break;
    // The fragmented and the HEVC variants also use mp4mux; they differ in a muxer property and in
    // the encoder.
    default:
      muxer = "mp4mux";
      break;
  }
  // The chain ends in a link sign, so whoever appends it must put the muxer's pad next.
  const TArgs sound_chain = {
      "filesrc",  "location=" + wav, "!", "wavparse", "!", "audioconvert", "!",
      "voaacenc", "bitrate=128000",  "!", "aacparse", "!"};
  // Larger interleave times make the muxer write longer runs of one stream before switching to the
  // other. The property is in nanoseconds: 0.5 s becomes 500000000.
  if (spec.interleave > 0 && spec.sound) {
    // The muxer first, then the sound's branch, so the sound's pad is the muxer's first.
    TArgs coarse = {"-q",
                    muxer,
                    "name=m",
                    "interleave-time=" + std::to_string(std::llround(spec.interleave * 1e9)),
                    "!",
                    "filesink",
                    "location=" + path};
    coarse.insert(coarse.end(), sound_chain.begin(), sound_chain.end());
    coarse.insert(coarse.end(), {"m.audio_0", "filesrc", "location=" + y4m, "!", "y4mdec", "!"});
    const TArgs encoder = GstPictureEncoder(maker, spec);
    coarse.insert(coarse.end(), encoder.begin(), encoder.end());
    coarse.insert(coarse.end(), {"!", "m.video_0"});
    return RunMaker("gst-launch-1.0", coarse, error);
  }
  TArgs args = {"-q", "filesrc", "location=" + y4m, "!", "y4mdec", "!"};
  const TArgs encoder = GstPictureEncoder(maker, spec);
  args.insert(args.end(), encoder.begin(), encoder.end());
  args.insert(args.end(), {"!", muxer, "name=m"});
  // This is a property of the muxer, in milliseconds, so it must come before the next link sign.
  if (maker == TMaker::GstFragmentedMp4) args.push_back("fragment-duration=500");
  args.insert(args.end(), {"!", "filesink", "location=" + path});
  if (spec.sound) {
    args.insert(args.end(), sound_chain.begin(), sound_chain.end());
    // The muxer's name with a dot and no pad lets GStreamer choose a fitting pad.
    args.push_back("m.");
  }
  return RunMaker("gst-launch-1.0", args, error);
}

bool WriteTimestamps(const std::string& path, const std::vector<double>& times,
                     std::string& error) {
  std::string text = "# timestamp format v2\n";
  // The v2 format wants one time per frame in milliseconds, so 0.04 s is written as 40.000.
  for (double t : times) text += InvariantFormat("%.3f\n", t * 1000);
  return WriteFileAtomic(path, text, error);
}

bool MakeCli(const std::string& path, TMaker maker, const TMakerSpec& spec, const std::string& work,
             std::string& error) {
  const std::string y4m = work + "picture.y4m";
  const std::string aac = work + "sound.aac";
  const bool hevc = maker == TMaker::X265Mkvmerge;
  const std::string stream = work + (hevc ? "picture.hevc" : "picture.264");
  if (!MakeRawPicture(y4m, spec, error)) return false;
  if (spec.sound && !MakeRawSound(aac, PictureLength(spec), error)) return false;
  const std::string gop = std::to_string(spec.gop);
  const std::string bf = std::to_string(spec.bframes);
  if (hevc) {
    TArgs args = {"--log-level",
                  "error",
                  "--input",
                  y4m,
                  "--preset",
                  "ultrafast",
                  "--keyint",
                  gop,
                  "--min-keyint",
                  gop,
                  "--no-scenecut",
                  "--bframes",
                  bf,
                  "--b-adapt",
                  "0",
                  spec.open_gop ? "--open-gop" : "--no-open-gop",
                  "--output",
                  stream};
    if (!RunMaker("x265", args, error)) return false;
  } else {
    TArgs args = {"--quiet", "--preset",      "veryfast",  "--keyint", gop,         "--min-keyint",
                  gop,       "--no-scenecut", "--bframes", bf,         "--b-adapt", "0"};
    if (spec.open_gop) args.push_back("--open-gop");
    if (spec.interlaced) args.push_back("--tff");
    args.insert(args.end(), {"-o", stream, y4m});
    if (!RunMaker("x264", args, error)) return false;
  }
  TArgs mux = {"-q", "-o", path};
  // A raw H.264 or HEVC stream has no container times, so mkvmerge is given either a list of them
  // or a constant frame duration. Track options apply to the next input file, hence they precede
  // the stream; 0 is the track's number in that file.
  if (!spec.frame_times.empty()) {
    const std::string stamps = work + "timestamps.txt";
    if (!WriteTimestamps(stamps, spec.frame_times, error)) return false;
    mux.insert(mux.end(), {"--timestamps", "0:" + stamps});
  } else {
    mux.insert(mux.end(), {"--default-duration", "0:" + spec.rate + "fps"});
  }
  mux.push_back(stream);
  if (spec.sound) {
    // The delay is passed in whole milliseconds, 0.12 s as 0:120, and must stand before the sound
    // file it applies to.
    if (spec.sound_delay != 0)
      mux.insert(mux.end(),
                 {"--sync",
                  InvariantFormat("0:%d", static_cast<int>(std::lround(spec.sound_delay * 1000)))});
    mux.push_back(aac);
  }
  return RunMaker("mkvmerge", mux, error);
}

// ffmpeg's MP4 muxer at the 90 kHz time scale many phones write.
bool RemuxToMp4(const std::string& mkv, const std::string& path, std::string& error) {
  return RunFixtureFfmpeg(
      {"-i", mkv, "-map", "0", "-c", "copy", "-video_track_timescale", "90000", path}, error);
}

// A stream copy from inside a GOP: ffmpeg starts it at the keyframe before and hides the frames
// before the cut with an edit list.
bool CutWithEditList(const std::string& path, double at, const std::string& work,
                     std::string& error) {
  // ffmpeg cannot read and write the same file, so the input moves aside. Keeping the extension
  // lets ffmpeg recognise the container by name, and path stays the final result.
  const std::string uncut = work + "uncut" + ExtractFileExt(path);
  std::error_code code;
  std::filesystem::rename(path, uncut, code);
  if (code) {
    error = code.message();
    return false;
  }
  return RunFixtureFfmpeg({"-ss", SecondsToText(at), "-i", uncut, "-map", "0", "-c", "copy", path},
                          error);
}

// Phones store the rotation in the track header; written here the way such a file carries it.
bool AddRotation(const std::string& path, int rotation, const std::string& work,
                 std::string& error) {
  const std::string rotated = work + "rotated" + ExtractFileExt(path);
  if (!RunFixtureFfmpeg({"-i", path, "-map", "0", "-c", "copy", "-metadata:s:v:0",
                         "rotate=" + std::to_string(rotation), rotated},
                        error))
    return false;
  std::error_code code;
  // The original is replaced after the rotated copy has been written successfully; a failed run
  // leaves it as it was.
  std::filesystem::rename(rotated, path, code);
  if (code) error = code.message();
  return !code;
}

}  // namespace

bool MakeMakerFile(const std::string& path, TMaker maker, const TMakerSpec& spec,
                   std::string& error) {
  // The folder sits next to the output, normally on the same file system, which the renames
  // between the two need.
  const std::string work = path + ".work/";
  std::error_code code;
  std::filesystem::create_directories(work, code);
  const bool cli = maker == TMaker::X264Mkvmerge || maker == TMaker::X265Mkvmerge;
  bool ok = false;
  if (maker == TMaker::X264Mp4) {
    const std::string mkv = work + "muxed.mkv";
    // The Matroska file is an intermediate step; if making it fails, the remux is skipped and the
    // first error is kept.
    ok = MakeCli(mkv, TMaker::X264Mkvmerge, spec, work, error) && RemuxToMp4(mkv, path, error);
  } else {
    ok = cli ? MakeCli(path, maker, spec, work, error) : MakeGst(path, maker, spec, work, error);
  }
  // Both changes read the file at path and leave their result there, so they can be combined; the
  // rotation is applied to the file already cut.
  if (ok && spec.edit_cut > 0) ok = CutWithEditList(path, spec.edit_cut, work, error);
  if (ok && spec.rotation != 0) ok = AddRotation(path, spec.rotation, work, error);
  std::filesystem::remove_all(work, code);
  // A tool can exit with success and still write nothing, so the file itself is checked before
  // success is reported.
  if (ok && !FileExists(path)) {
    error = std::string(MakerName(maker)) + " made no file";
    ok = false;
  }
  return ok;
}

bool MakerToolsPresent(std::string& missing) {
  missing.clear();
  // Collects all absent tools instead of stopping at the first, giving text such as "x264,
  // mkvmerge".
  for (const char* tool : {"gst-launch-1.0", "x264", "x265", "mkvmerge"})
    if (LocateTool(tool).empty()) missing += std::string(missing.empty() ? "" : ", ") + tool;
  return missing.empty();
}

const char* MakerName(TMaker maker) {
  switch (maker) {
    case TMaker::GstMp4:
      return "gst_mp4mux";
    case TMaker::GstMov:
      return "gst_qtmux";
    case TMaker::GstMkv:
      return "gst_matroskamux";
    case TMaker::GstTs:
      return "gst_mpegtsmux";
    case TMaker::GstFragmentedMp4:
      return "gst_fragmented_mp4";
    case TMaker::GstHevcMp4:
      return "gst_x265_mp4mux";
    case TMaker::X264Mkvmerge:
      return "x264_mkvmerge";
    case TMaker::X265Mkvmerge:
      return "x265_mkvmerge";
    case TMaker::X264Mp4:
      return "x264_ffmpeg_mp4";
  }
  return "unknown";
}
