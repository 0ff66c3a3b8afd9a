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
// What the decode reads beyond the counting span, so that frames waiting for reordering at its
// end are out too.
constexpr double kReadMargin = 0.5;

// Keyframes a decode may start at in a copied stretch: its first packet (whose leading
// pictures the copy left out) and every later keyframe without leading pictures. An HEVC
// decoder that starts at a CRA picture skips its leading pictures itself, without a message.
void CopyCleanStarts(const TPlanStretch& stretch, const TSourceFacts& facts,
                     std::vector<double>& starts) {
  const bool skips_leading = facts.Codec == "hevc";
  for (int64_t k = stretch.FirstPacket + 1; k <= stretch.LastPacket; ++k) {
    const TSourcePacket& packet = facts.Packets[k];
    if (!packet.Key || (!skips_leading && !LeadingPictures(facts.Packets, k).empty())) continue;
    starts.push_back(stretch.TimelineStart + (packet.Pts - stretch.SourceStart));
  }
}

std::vector<double> CleanStarts(const TAssemblyOutputPlan& plan, const TSourceFactsMap& sources) {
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

std::string JointsText(const TDecodeWindow& window) {
  std::string text;
  for (double joint : window.Joints) text += (text.empty() ? "" : ", ") + SecondsToText(joint);
  return (window.Joints.size() > 1 ? "склейки в " : "склейка в ") + text + " с";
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

}  // namespace

std::vector<TDecodeWindow> JointWindows(const TAssemblyOutputPlan& plan,
                                        const TSourceFactsMap& sources, double frame) {
  std::vector<TDecodeWindow> windows;
  const std::vector<double> starts = CleanStarts(plan, sources);
  for (const TPlanStretch* stretch : plan.Stretches()) {
    const double joint = stretch->TimelineStart;
    TDecodeWindow window;
    window.From = 0;
    // The latest clean start at least half a frame before the joint, so that the decode
    // passes through it.
    for (double start : starts)
      if (start <= joint - frame / 2) window.From = start;
    window.To = std::min(joint + kPastJoint, plan.Length);
    window.Joints = {joint};
    if (window.To <= window.From + kTimeEps) continue;
    if (!windows.empty() && window.From <= windows.back().To + kTimeEps) {
      TDecodeWindow& last = windows.back();
      last.From = std::min(last.From, window.From);
      last.To = std::max(last.To, window.To);
      last.Joints.push_back(joint);
    } else {
      windows.push_back(window);
    }
  }
  return windows;
}

TArgs JointDecodeArgs(const std::string& path, const TDecodeWindow& window, double seek_lead,
                      double frame) {
  // The seek lands on the clean start itself (the container's lead is given back) and every
  // frame decoded from there is kept, each at its own time in the file.
  TArgs args = {"-hide_banner", "-nostdin", "-loglevel", "error", "-noaccurate_seek", "-copyts"};
  if (window.From > kTimeEps)
    args.insert(args.end(), {"-ss", SecondsToText(window.From + seek_lead)});
  const double read = window.To - window.From + kReadMargin + 2 * frame;
  args.insert(args.end(), {"-t", SecondsToText(read), "-i", path, "-map", "0:v:0", "-fps_mode",
                           "passthrough", "-enc_time_base", "-1", "-f", "framemd5", "-"});
  return args;
}

int64_t PlannedFramesIn(const TAssemblyOutputPlan& plan, const TDecodeWindow& window,
                        double frame) {
  int64_t count = 0;
  for (const TPlanStretch* stretch : plan.Stretches())
    for (const TPlanFrame& planned : stretch->Frames)
      if (planned.TimelineTime >= window.From - frame / 2 &&
          planned.TimelineTime < window.To - frame / 2)
        ++count;
  return count;
}

std::string JudgeJointDecode(const TAssemblyOutputPlan& plan, const TDecodeWindow& window,
                             double frame, const std::vector<std::string>& listing,
                             const std::vector<std::string>& messages) {
  const std::string where = JointsText(window);
  if (!messages.empty())
    return InvariantFormat("%s: декодер сообщает об ошибках (строк: %d), первая: %s",
                           where.c_str(), static_cast<int>(messages.size()),
                           PlainMessage(messages.front()).c_str());
  TPacketList decoded;
  if (!ParsePacketHashes(listing, decoded))
    return where + ": ffmpeg не перечислил декодированные кадры";
  int64_t count = 0;
  for (const TListedPacket& picture : decoded.Packets)
    if (picture.Pts >= window.From - frame / 2 && picture.Pts < window.To - frame / 2) ++count;
  const int64_t planned = PlannedFramesIn(plan, window, frame);
  if (count == planned) return {};
  return InvariantFormat("%s: декодировано кадров %lld из %lld по плану (%s..%s с)", where.c_str(),
                         static_cast<long long>(count), static_cast<long long>(planned),
                         SecondsToText(window.From).c_str(), SecondsToText(window.To).c_str());
}

std::vector<std::string> DecodeJoints(const std::string& path, const TAssemblyOutputPlan& plan,
                                      const TSourceFactsMap& sources, const TJointDecodeRun& run) {
  std::vector<std::string> failures;
  for (const TDecodeWindow& window : JointWindows(plan, sources, run.Frame)) {
    if (run.Cancel && run.Cancel()) break;
    const TArgs args = JointDecodeArgs(path, window, run.SeekLead, run.Frame);
    if (run.Log) run.Log("> " + ArgsToText(run.Ffmpeg, args));
    std::vector<std::string> listing, messages;
    const TProcResult result = RunProcess(
        run.Ffmpeg, args, [&listing](const std::string& line) { listing.push_back(line); },
        [&](const std::string& line) {
          messages.push_back(line);
          if (run.Log) run.Log("ffmpeg: " + line);
        },
        run.Cancel);
    if (result.Cancelled) break;
    const std::string error = ProcessFailureText(result, "ffmpeg");
    const std::string failure =
        error.empty() ? JudgeJointDecode(plan, window, run.Frame, listing, messages)
                      : JointsText(window) + ": декодировать не удалось: " + error;
    if (!failure.empty()) failures.push_back(failure);
  }
  return failures;
}
