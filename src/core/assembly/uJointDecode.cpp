#include "assembly/uJointDecode.h"

#include <algorithm>
#include <cmath>

#include "assembly/uAssemblyCheck.h"
#include "base/uAppTypes.h"

namespace {

// How far past a joint the decode goes: the stretch after it must stand on its own for longer
// than its first frames (a missing parameter set breaks every slice, a lost reference the
// frames that follow it).
constexpr double kPastJoint = 1.0;
// Frames the decode goes on for past the counting span, beyond those a copy reorders, so that
// every frame shown inside it is out.
constexpr int kReadMarginFrames = 2;

// How long before a joint counting starts where the stretch before it may be entered anywhere.
constexpr double kBeforeJoint = 0.5;

// seconds as whole frames: counting spans then end between frames, never on one.
double WholeFrames(double seconds, double frame) { return std::round(seconds / frame) * frame; }

// A place where a decode may begin: sought at Seek, counted from From.
struct TCleanStart {
  double Seek = 0;
  double From = 0;
};

// Where a decode may begin inside a copied stretch: its later keyframes that allow it (its
// first packet is the stretch's start, and a copy starts only where a decode may).
void CopyCleanStarts(const TPlanStretch& stretch, const TSourceFacts& facts,
                     std::vector<double>& starts) {
  for (int64_t k = stretch.FirstPacket + 1; k <= stretch.LastPacket; ++k)
    if (facts.Packets[k].Key && DecodableFrom(facts, k))
      starts.push_back(stretch.TimelineStart + (facts.Packets[k].Pts - stretch.SourceStart));
}

// Every stretch's start and the keyframes of copies a decode may begin at, ascending.
std::vector<double> KeyframeStarts(const TAssemblyOutputPlan& plan,
                                   const TSourceFactsMap& sources) {
  std::vector<double> starts;
  for (const TPlanStretch* stretch : plan.Stretches()) {
    starts.push_back(stretch->TimelineStart);
    auto facts = sources.find(stretch->File);
    if (stretch->Kind == TStretchKind::Copy && stretch->FirstPacket >= 0 &&
        facts != sources.end() && facts->second.Ok &&
        stretch->LastPacket < static_cast<int64_t>(facts->second.Packets.size()))
      CopyCleanStarts(*stretch, facts->second, starts);
  }
  std::sort(starts.begin(), starts.end());
  return starts;
}

// The latest clean start at least half a frame before joint: one of starts, or inside the
// stretch before the joint when ffmpeg encoded it (an encode, insert or blend, whose every
// keyframe is clean): kBeforeJoint before the joint (at most its last frame), sought early
// enough that the keyframe a seek finds by decode time is shown before counting starts.
TCleanStart LatestCleanStart(const std::vector<double>& starts, const TPlanStretch* before,
                             double joint, double frame, double decode_delay) {
  const double latest = joint - frame / 2;
  TCleanStart best;
  const auto after = std::upper_bound(starts.begin(), starts.end(), latest + kTimeEps);
  if (after != starts.begin()) best = {*(after - 1), *(after - 1)};
  if (!before || before->Kind == TStretchKind::Copy) return best;
  const double begin = before->TimelineStart;
  const double from = std::max(
      begin, std::min(joint - WholeFrames(kBeforeJoint, frame), begin + before->Slot - frame));
  if (from <= best.From || from > latest + kTimeEps) return best;
  return {std::max(begin, from - decode_delay - 2 * frame), from};
}

// "склейка в 1.000000 с", "склейки в 1.000000, 2.400000 с"
std::string JointsText(const std::vector<TDecodeWindow>& windows) {
  std::string text;
  size_t count = 0;
  for (const TDecodeWindow& window : windows)
    for (double joint : window.Joints) {
      text += (text.empty() ? "" : ", ") + SecondsToText(joint);
      ++count;
    }
  return (count > 1 ? "склейки в " : "склейка в ") + text + " с";
}

// "[h264 @ 0x55d0c8a1c2c0] non-existing PPS 0 referenced" -> "h264: non-existing PPS 0 ...".
std::string PlainMessage(const std::string& line) {
  if (line.empty() || line[0] != '[') return line;
  const size_t close = line.find(']');
  const size_t at = line.find(" @ ");
  if (close == std::string::npos) return line;
  const std::string source = line.substr(1, (at < close ? at : close) - 1);
  size_t text = close + 1;
  while (text < line.size() && line[text] == ' ') ++text;
  return source + ": " + line.substr(text);
}

bool InCountingSpan(double t, const TDecodeWindow& window, double frame) {
  return t >= window.From - frame / 2 && t < window.To - frame / 2;
}

struct TDecodeAnswer {
  std::vector<std::string> Listing, Messages;
  std::string Error;  // the run failed
  bool Cancelled = false;
};

TDecodeAnswer RunJointDecode(const std::string& path, const std::vector<TDecodeWindow>& windows,
                             const TJointDecodeRun& run) {
  const TArgs args = JointDecodeArgs(path, windows, run.SeekLead);
  if (run.Log) run.Log("> " + ArgsToText(run.Ffmpeg, args));
  TDecodeAnswer answer;
  const TProcResult result = RunProcess(
      run.Ffmpeg, args, [&answer](const std::string& line) { answer.Listing.push_back(line); },
      [&](const std::string& line) {
        answer.Messages.push_back(line);
        if (run.Log) run.Log("ffmpeg: " + line);
      },
      run.Cancel);
  answer.Cancelled = result.Cancelled;
  answer.Error = ProcessFailureText(result, "ffmpeg");
  return answer;
}

// The failures of one run of windows; false when it was cancelled.
bool DecodeWindows(const std::string& path, const TAssemblyOutputPlan& plan,
                   const std::vector<TDecodeWindow>& windows, const TJointDecodeRun& run,
                   std::vector<std::string>& failures) {
  const TDecodeAnswer answer = RunJointDecode(path, windows, run);
  if (answer.Cancelled) return false;
  if (!answer.Error.empty()) {
    failures.push_back(JointsText(windows) + ": декодировать не удалось: " + answer.Error);
    return true;
  }
  if (answer.Messages.empty() || windows.size() == 1) {
    for (const std::string& failure :
         JudgeJointDecode(plan, windows, run.Frame, answer.Listing, answer.Messages))
      failures.push_back(failure);
    return true;
  }
  for (const TDecodeWindow& window : windows)
    if ((run.Cancel && run.Cancel()) || !DecodeWindows(path, plan, {window}, run, failures))
      return false;
  return true;
}

}  // namespace

std::vector<TDecodeWindow> JointWindows(const TAssemblyOutputPlan& plan,
                                        const TSourceFactsMap& sources, double frame) {
  std::vector<TDecodeWindow> windows;
  const std::vector<double> starts = KeyframeStarts(plan, sources);
  const std::vector<const TPlanStretch*> stretches = plan.Stretches();
  for (size_t i = 0; i < stretches.size(); ++i) {
    const double joint = stretches[i]->TimelineStart;
    const TCleanStart start = LatestCleanStart(starts, i > 0 ? stretches[i - 1] : nullptr, joint,
                                               frame, plan.DecodeDelay);
    TDecodeWindow window;
    window.Seek = start.Seek;
    window.From = start.From;
    window.To = std::min(joint + WholeFrames(kPastJoint, frame), plan.Length);
    window.ReadTo = window.To + (plan.ReorderDepth + kReadMarginFrames) * frame;
    window.Joints = {joint};
    if (window.To <= window.From + kTimeEps) continue;
    if (!windows.empty() && window.From <= windows.back().ReadTo + kTimeEps) {
      TDecodeWindow& last = windows.back();
      last.Seek = std::min(last.Seek, window.Seek);
      last.From = std::min(last.From, window.From);
      last.To = std::max(last.To, window.To);
      last.ReadTo = std::max(last.ReadTo, window.ReadTo);
      last.Joints.push_back(joint);
    } else {
      windows.push_back(window);
    }
  }
  return windows;
}

TArgs JointDecodeArgs(const std::string& path, const std::vector<TDecodeWindow>& windows,
                      double seek_lead) {
  // Each seek lands on the keyframe at or before its clean start (the container's lead is given
  // back) and every frame decoded from there is kept, each at its own time in the file. A
  // window ends by that time (an input's own length would count from where its seek landed),
  // and its input is read no further once its stream has ended.
  TArgs args = {"-hide_banner", "-nostdin", "-loglevel", "error", "-copyts"};
  std::string graph;
  for (size_t i = 0; i < windows.size(); ++i) {
    const TDecodeWindow& window = windows[i];
    // The seek time is one of the file's own times, not one counted from its start (which
    // a sound's priming can put before the picture's first frame).
    args.push_back("-noaccurate_seek");
    if (window.Seek > kTimeEps)
      args.insert(args.end(),
                  {"-seek_timestamp", "1", "-ss", SecondsToText(window.Seek + seek_lead)});
    args.insert(args.end(), {"-i", path});
    // Only the frames' times and the decoder's messages matter: the pictures are made tiny, so
    // that the frames one window's stream holds back while another's catch up take no room.
    const std::string n = std::to_string(i);
    graph += (graph.empty() ? "" : ";") + ("[" + n + ":v:0]trim=end=") +
             SecondsToText(window.ReadTo) + ",scale=16:16[w" + n + "]";
  }
  args.insert(args.end(), {"-filter_complex", graph});
  for (size_t i = 0; i < windows.size(); ++i)
    args.insert(args.end(), {"-map", "[w" + std::to_string(i) + "]"});
  args.insert(args.end(),
              {"-fps_mode", "passthrough", "-enc_time_base", "-1", "-f", "framemd5", "-"});
  return args;
}

int64_t PlannedFramesIn(const TAssemblyOutputPlan& plan, const TDecodeWindow& window,
                        double frame) {
  int64_t count = 0;
  for (const TPlanStretch* stretch : plan.Stretches())
    for (const TPlanFrame& planned : stretch->Frames)
      if (InCountingSpan(planned.TimelineTime, window, frame)) ++count;
  return count;
}

std::vector<std::string> JudgeJointDecode(const TAssemblyOutputPlan& plan,
                                          const std::vector<TDecodeWindow>& windows, double frame,
                                          const std::vector<std::string>& listing,
                                          const std::vector<std::string>& messages) {
  std::vector<std::string> failures;
  if (!messages.empty())
    failures.push_back(InvariantFormat(
        "%s: декодер сообщает об ошибках (строк: %d), первая: %s", JointsText(windows).c_str(),
        static_cast<int>(messages.size()), PlainMessage(messages.front()).c_str()));
  TPacketList decoded;
  if (!ParsePacketHashes(listing, decoded)) {
    failures.push_back(JointsText(windows) + ": ffmpeg не перечислил декодированные кадры");
    return failures;
  }
  for (size_t i = 0; i < windows.size(); ++i) {
    const TDecodeWindow& window = windows[i];
    int64_t count = 0;
    for (const TListedPacket& picture : decoded.Packets)
      if (picture.Stream == static_cast<int>(i) && InCountingSpan(picture.Pts, window, frame))
        ++count;
    const int64_t planned = PlannedFramesIn(plan, window, frame);
    if (count != planned)
      failures.push_back(InvariantFormat(
          "%s: декодировано кадров %lld из %lld по плану (%s..%s с)", JointsText({window}).c_str(),
          static_cast<long long>(count), static_cast<long long>(planned),
          SecondsToText(window.From).c_str(), SecondsToText(window.To).c_str()));
  }
  return failures;
}

std::vector<std::string> DecodeJoints(const std::string& path, const TAssemblyOutputPlan& plan,
                                      const TSourceFactsMap& sources, const TJointDecodeRun& run) {
  std::vector<std::string> failures;
  const std::vector<TDecodeWindow> windows = JointWindows(plan, sources, run.Frame);
  for (size_t first = 0; first < windows.size(); first += kWindowsPerRun) {
    if (run.Cancel && run.Cancel()) break;
    const size_t end = std::min(windows.size(), first + kWindowsPerRun);
    const std::vector<TDecodeWindow> batch(windows.begin() + first, windows.begin() + end);
    if (!DecodeWindows(path, plan, batch, run, failures)) break;
  }
  return failures;
}
