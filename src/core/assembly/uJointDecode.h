// The decode of an assembled file around its joints. Packet listings and hashes cannot see a
// joint the decoder cannot pass (parameter sets missing before a keyframe, leading pictures
// whose references were cut away): every packet is there and the picture is still broken. So
// the file is decoded in short windows, from a clean start before each joint (a place where a
// decode may begin without the stretch before it: a stretch's start or a keyframe without
// leading pictures) to a second past it, and any decoder message or a frame count other than
// the plan's fails the check. Windows that meet are decoded as one; the start of the file is a
// joint too.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "assembly/uAssemblyPlan.h"
#include "tools/uProcRunner.h"

// One stretch of the output to decode, in output times.
struct TDecodeWindow {
  double From = 0;                  // a clean start
  double To = 0;                    // where counting ends
  std::vector<double> Joints;       // the joints it covers
  bool operator==(const TDecodeWindow&) const = default;
};

// The windows of a plan. sources: the facts the plan was made from (their keyframes give the
// clean starts inside copied stretches).
std::vector<TDecodeWindow> JointWindows(const TAssemblyOutputPlan& plan,
                                        const TSourceFactsMap& sources, double frame);

// ffmpeg arguments that decode window of path and list every frame (framemd5) at its own time.
// seek_lead: how much before the asked time the container's seek lands (uSourceFacts.h).
TArgs JointDecodeArgs(const std::string& path, const TDecodeWindow& window, double seek_lead,
                      double frame);

// Planned frames shown inside the window's counting span.
int64_t PlannedFramesIn(const TAssemblyOutputPlan& plan, const TDecodeWindow& window,
                        double frame);

// Judges one window's decode: listing (stdout lines), messages (stderr lines). Empty when it
// passed, else one Russian failure text.
std::string JudgeJointDecode(const TAssemblyOutputPlan& plan, const TDecodeWindow& window,
                             double frame, const std::vector<std::string>& listing,
                             const std::vector<std::string>& messages);

struct TJointDecodeRun {
  std::string Ffmpeg;  // the ffmpeg executable
  double SeekLead = 0;
  double Frame = 0.04;  // one frame of the master
  std::function<void(const std::string&)> Log;
  TCancelQuery Cancel;
};

// Decodes every window of the plan in path; the failures, Russian, at most one per window.
std::vector<std::string> DecodeJoints(const std::string& path, const TAssemblyOutputPlan& plan,
                                      const TSourceFactsMap& sources, const TJointDecodeRun& run);
