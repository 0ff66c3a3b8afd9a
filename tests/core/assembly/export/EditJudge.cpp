#include "EditJudge.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "base/uAppTypes.h"
#include "platform/uPaths.h"
#include "support/RunTool.h"
#include "tools/uFfmpegCmd.h"

namespace {

// What the timeline shows at t: the top clip, or nothing worth judging.
struct TShownClip {
  const TClip* Clip = nullptr;  // nullptr: a gap, a blend or a picture
  bool Covered = false;         // some clip is there
};

bool Blended(const TTrack& track, const TClip& clip, double t) {
  if (clip.opacity < 0.999) return true;
  if (clip.fade_in > 0 && t < clip.tl_start + clip.fade_in) return true;
  if (clip.fade_out > 0 && t >= clip.EndTime() - clip.fade_out) return true;
  for (const auto& other : track.clips)
    if (other.get() != &clip && other->Contains(t)) return true;
  return false;
}

TShownClip TopClipAt(const TProject& project, double t) {
  for (const auto& track : project.tracks) {
    if (track->kind != TTrackKind::Video || !project.IsTrackAudible(track.get())) continue;
    for (const auto& clip : track->clips) {
      if (!clip->Contains(t)) continue;
      TShownClip shown{nullptr, true};
      if (clip->kind == TClipKind::Video && !Blended(*track, *clip, t)) shown.Clip = clip.get();
      return shown;
    }
  }
  return {};
}

// The pull of the piece at edit time t (0 when its start was not moved).
double PullAt(const TExportReport& report, double t) {
  double at = 0;
  for (size_t p = 0; p < report.Parts.size(); ++p) {
    const TSegmentReport& part = report.Parts[p];
    if (t < at + part.Slot) {
      for (const TSegmentReport& first : report.Parts)
        if (first.Segment == part.Segment)
          return first.Reencoded ? 0 : first.ActualStart - first.RequestedStart;
      return 0;
    }
    at += part.Slot;
  }
  return 0;
}

}  // namespace

bool MakeNumberedSource(const std::string& path, double length, int gop, std::string& error,
                        const std::string& codec, const std::string& rate, int first_number) {
  TVideoSpec spec = H264Spec();
  spec.video_codec = codec;
  spec.width = 192;
  spec.height = 32;
  spec.duration = length;
  spec.rate = rate;
  spec.gop = gop;
  spec.picture_source = FrameCodeSource(spec.width, spec.height, rate, length, first_number);
  return MakeVideo(path, spec, error);
}

bool MakeX264NumberedSource(const std::string& path, double length, int gop, bool open_gop,
                            int first_number, std::string& error) {
  const std::string y4m = path + ".y4m", stream = path + ".264", mkv = path + ".mkv";
  if (!RunFixtureFfmpeg({"-f", "lavfi", "-i", FrameCodeSource(192, 32, "25", length, first_number),
                         "-pix_fmt", "yuv420p", y4m},
                        error))
    return false;
  const std::string keyint = std::to_string(gop);
  TArgs x264 = {"--quiet", "--preset",      "veryfast",  "--keyint", keyint,      "--min-keyint",
                keyint,    "--no-scenecut", "--bframes", "2",        "--b-adapt", "0"};
  if (open_gop) x264.push_back("--open-gop");
  x264.insert(x264.end(), {"-o", stream, y4m});
  TToolRun run = RunTool(LocateTool("x264"), x264);
  if (run.ExitCode == 0)
    run =
        RunTool(LocateTool("mkvmerge"), {"-q", "-o", mkv, "--default-duration", "0:25fps", stream});
  std::error_code code;
  std::filesystem::remove(y4m, code);
  std::filesystem::remove(stream, code);
  if (run.ExitCode != 0) {
    error = "x264 / mkvmerge: " + run.Err + run.Out;
    return false;
  }
  if (ExtractFileExt(path) != ".mp4") {
    std::filesystem::rename(mkv, path, code);
    error = code ? code.message() : "";
    return !code;
  }
  const bool remuxed = RunFixtureFfmpeg({"-i", mkv, "-c", "copy", path}, error);
  std::filesystem::remove(mkv, code);
  return remuxed;
}

std::string JudgeFrames(const TProject& project, const TExportReport& report,
                        const std::string& output, const std::string& work_folder,
                        const std::map<std::string, TNumbering>& numbering) {
  TShownNumbers shown;
  std::string error;
  if (!ReadFrameNumbers(output, work_folder, shown, error)) return "unreadable: " + error;
  const double fps = static_cast<double>(project.master.fps_num) / project.master.fps_den;
  const double length = project.Duration();
  const auto frames = static_cast<int64_t>(std::llround(length * fps));
  std::string faults;
  int wrong = 0;
  if (static_cast<int64_t>(shown.Numbers.size()) != frames)
    faults += InvariantFormat("%zu frames, the edit has %lld\n", shown.Numbers.size(),
                              static_cast<long long>(frames));
  for (int64_t k = 0; k < frames; ++k) {
    // A clip that starts exactly at a frame's middle gets the frame after it, as the frame
    // grid rounds its start half up.
    const double t = (static_cast<double>(k) + 0.5) / fps - 1e-7;
    const TShownClip top = TopClipAt(project, t);
    if (!top.Clip) continue;
    const TMediaItem* item = project.FindMediaById(top.Clip->media);
    if (!item) continue;
    // The frame on screen when the output frame starts (its clip is the one at its middle).
    const double start = static_cast<double>(k) / fps;
    // A clip whose first output frame starts before the clip does begins with its in point's
    // frame there: its frames come that much earlier than the timeline's.
    const double first_frame = std::round(top.Clip->tl_start * fps) / fps;
    const double source =
        top.Clip->src_in + (start - std::min(first_frame, top.Clip->tl_start)) + PullAt(report, t);
    auto found = numbering.find(item->path);
    const TNumbering own = found == numbering.end() ? TNumbering{} : found->second;
    // The times of the edit are as exact as the program's own time step.
    const int expected =
        own.First + static_cast<int>(std::floor((source - own.Start + kTimeEps) * fps + 1e-6));
    const int got = shown.At(t);
    if (got != expected && ++wrong <= 8)
      faults += InvariantFormat("at %.3f s: frame %d, the timeline shows %d\n", t, got, expected);
  }
  if (wrong > 8) faults += InvariantFormat("... %d frames wrong in all\n", wrong);
  return faults;
}

TNumbering ReadNumbering(const std::string& path, const std::string& work_folder,
                         std::string& error) {
  TNumbering numbering;
  numbering.First = -1;
  TShownNumbers shown;
  if (!ReadFrameNumbers(path, work_folder, shown, error)) return numbering;
  if (shown.Numbers.empty()) {
    error = path + ": no frames";
    return numbering;
  }
  // The picture's start against the file's: a container may start its sound first.
  std::vector<std::string> out;
  if (!RunFixtureFfprobe({"-v", "error", "-select_streams", "v:0", "-show_entries",
                          "stream=start_time:format=start_time", "-of", "csv=p=0", path},
                         out, error))
    return numbering;
  double times[2] = {0, 0};
  int read = 0;
  for (const std::string& line : out)
    if (read < 2 && !line.empty() && InvariantToDouble(line, times[read])) ++read;
  if (read < 2) {
    error = path + ": no start times";
    return numbering;
  }
  numbering.First = shown.Numbers.front();
  numbering.Start = times[0] - times[1];
  return numbering;
}
