// The decode of an assembled file around its joints. Packet listings and hashes cannot see a
// joint the decoder cannot pass (parameter sets missing before a keyframe, references to
// pictures that were cut away): every packet is there and the picture is still broken. So the
// file is decoded in short windows, from a clean start before each joint (a place where a
// decode may begin without the stretch before it: a stretch's start, a keyframe of a copy that
// a decode may begin at, or anywhere in an encoded stretch, whose keyframes ffmpeg made) to a
// second past it, and any decoder message or a frame count other than the plan's fails the
// check. Windows that meet are decoded as one; the start of the file is a
// joint too. One ffmpeg run decodes several windows, each from its own input.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "assembly/uAssemblyPlan.h"
#include "tools/uProcRunner.h"

// One stretch of the output to decode, in output times.
struct TDecodeWindow {
  double Seek = 0;             // where the decode is sought: a clean start, at or before From
  double From = 0;             // where counting starts
  double To = 0;               // where counting ends
  double ReadTo = 0;           // where decoding ends: later, so that reordered frames are out
  std::vector<double> Joints;  // the joints it covers
  bool operator==(const TDecodeWindow&) const = default;
};

// The windows of a plan. sources: the facts the plan was made from (their keyframes give the
// clean starts inside copied stretches). frame: one frame of the master.
std::vector<TDecodeWindow> JointWindows(const TAssemblyOutputPlan& plan,
                                        const TSourceFactsMap& sources, double frame);

// ffmpeg arguments that decode each window of path from an input of its own and list every
// frame (framemd5, the window's place in windows as the stream index) at its own time.
// seek_lead: how much before the asked time the container's seek lands (uSourceFacts.h).
TArgs JointDecodeArgs(const std::string& path, const std::vector<TDecodeWindow>& windows,
                      double seek_lead);

// Planned frames shown inside the window's counting span.
int64_t PlannedFramesIn(const TAssemblyOutputPlan& plan, const TDecodeWindow& window, double frame);

// Judges one run's decode of windows: listing (stdout lines), messages (stderr lines). The
// failures, Russian: one for the messages (naming every window of the run, which the messages
// do not tell apart) and one per window whose frame count is not the plan's.
std::vector<std::string> JudgeJointDecode(const TAssemblyOutputPlan& plan,
                                          const std::vector<TDecodeWindow>& windows, double frame,
                                          const std::vector<std::string>& listing,
                                          const std::vector<std::string>& messages);

struct TJointDecodeRun {
  std::string Ffmpeg;  // the ffmpeg executable
  double SeekLead = 0;
  double Frame = 0.04;  // one frame of the master
  std::function<void(const std::string&)> Log;
  TCancelQuery Cancel;
};

// How many windows one ffmpeg run decodes (each is an input the run keeps open).
constexpr size_t kWindowsPerRun = 12;

// Decodes every window of the plan in path, kWindowsPerRun to a run; a run whose decoder
// spoke is repeated window by window, so that each failure names its own joint. The
// failures, Russian.
std::vector<std::string> DecodeJoints(const std::string& path, const TAssemblyOutputPlan& plan,
                                      const TSourceFactsMap& sources, const TJointDecodeRun& run);
