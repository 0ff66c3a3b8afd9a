/*
 * Measures produced files by running ffprobe or ffmpeg and parsing the text they print. The
 * ffprobe measurements share ProbeLines, which turns a failed run into an empty list, so failure
 * gives the same value as a stream without packets. The ffmpeg ones gather lines through callbacks
 * during the run. The rest builds flat-colour sources and the media description the tests start
 * from.
 */
#include "InsertChecks.h"

#include <algorithm>
#include <limits>

#include "MediaFixtures.h"
#include "MediaInfos.h"
#include "base/uAppTypes.h"

namespace {

std::vector<std::string> ProbeLines(const TArgs& args) {
  std::vector<std::string> out;
  std::string error;
  // Drops any lines printed before the failure, so a partial listing is not measured as if it were
  // whole.
  if (!RunFixtureFfprobe(args, out, error)) out.clear();
  return out;
}

bool ToNumber(const std::string& text, double& value) { return InvariantToDouble(text, value); }

}  // namespace

int CountVideoFrames(const std::string& path) {
  const std::vector<std::string> lines =
      ProbeLines({"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                  "stream=nb_read_frames", "-of", "csv=p=0", path});
  double frames = -1;
  // Text that is not a number also gives -1, so a real count of 0 stays distinct from no answer.
  if (lines.empty() || !ToNumber(lines[0], frames)) return -1;
  return static_cast<int>(frames);
}

double StreamStart(const std::string& path, const std::string& stream) {
  // The earliest packet time: ffprobe leaves start_time out for some short Matroska files.
  const std::vector<std::string> lines =
      ProbeLines({"-v", "error", "-select_streams", stream, "-show_entries", "packet=pts_time",
                  "-of", "csv=p=0", path});
  double start = std::numeric_limits<double>::quiet_NaN();
  for (const std::string& line : lines) {
    double pts = 0;
    // Comparison with NaN is false, so the negated test accepts the first number; after that a
    // packet replaces start when it is earlier.
    if (ToNumber(line, pts) && !(pts >= start)) start = pts;
  }
  return start;
}

double SoundEnd(const std::string& path) {
  const std::vector<std::string> lines =
      ProbeLines({"-v", "error", "-select_streams", "a:0", "-show_entries",
                  "packet=pts_time,duration_time", "-of", "csv=p=0", path});
  double end = -1;
  for (const std::string& line : lines) {
    const size_t comma = line.find(',');
    double pts = 0, duration = 0;
    if (comma == std::string::npos || !ToNumber(line.substr(0, comma), pts)) continue;
    // A packet without a readable duration still counts, as ending at its own start. For example
    // "3.98,0.02" ends at 4.0, and "3.98,N/A" at 3.98.
    if (!ToNumber(line.substr(comma + 1), duration)) duration = 0;
    // The maximum is kept so the result does not depend on the packet order.
    end = std::max(end, pts + duration);
  }
  return end;
}

std::string DecodeMessages(const std::string& path) {
  std::string printed;
  auto collect = [&](const std::string& line) { printed += line + "\n"; };
  const TProcResult r =
      RunProcess(FixtureFfmpeg(), {"-nostdin", "-v", "error", "-i", path, "-f", "null", "-"},
                 collect, collect);
  // A failed run adds its exit code even when it printed nothing, so an empty result means a
  // decode that ran and exited with 0.
  if (!r.Started || r.ExitCode != 0) printed += "exit " + std::to_string(r.ExitCode);
  return printed;
}

std::vector<double> FrameLuma(const std::string& path) {
  std::vector<double> values;
  // signalstats measures the picture and metadata=print writes the value to standard output as
  // key=value. Other lines, such as the frame headers, lack the key and are skipped.
  auto read = [&](const std::string& line) {
    const std::string key = "lavfi.signalstats.YAVG=";
    const size_t at = line.find(key);
    double value = 0;
    if (at != std::string::npos && ToNumber(line.substr(at + key.size()), value))
      values.push_back(value);
  };
  RunProcess(FixtureFfmpeg(),
             {"-nostdin", "-v", "error", "-i", path, "-vf",
              "signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=-", "-f", "null", "-"},
             read);
  return values;
}

bool MakeFlatVideo(const std::string& path, const std::string& colour, double duration, int width,
                   int height, std::string& error) {
  // The same text sets the length of the picture, the tone and the output, so the three cannot
  // differ by rounding.
  const std::string length = SecondsToText(duration);
  return RunFixtureFfmpeg({"-f",
                           "lavfi",
                           "-i",
                           InvariantFormat("color=c=%s:s=%dx%d:r=25:d=%s", colour.c_str(), width,
                                           height, length.c_str()),
                           "-f",
                           "lavfi",
                           "-i",
                           "sine=frequency=440:sample_rate=48000:duration=" + length,
                           "-c:v",
                           "libx264",
                           "-preset",
                           "ultrafast",
                           "-pix_fmt",
                           "yuv420p",
                           "-c:a",
                           "aac",
                           "-ac",
                           "2",
                           "-t",
                           length,
                           path},
                          error);
}

TMediaInfo InsertTestMaster() {
  TMediaInfo m = VideoInfo(0, 64, 36);
  m.format_name.clear();
  return m;
}
