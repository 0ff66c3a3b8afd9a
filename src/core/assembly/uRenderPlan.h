// The render plan of an edit: for every stretch of the picture, whether the assembly will copy
// it or encode it, and why, worked out the way the export cuts its pieces (the same keyframe
// choice, precise heads and tails, pulled starts and the same copy ends found by packet
// listings). The timeline's strip, the status line and the preview read it; the preview takes
// its picture starts and the moved sound of pulled pieces from it, so it shows what the
// assembled file will show. The facts it needs about the sources (keyframe indices, copy ends)
// are gathered off the GUI thread by TRenderPlanThread; building the plan is then a pure
// function.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "assembly/uExportEnds.h"
#include "assembly/uExportPull.h"
#include "assembly/uFlatTypes.h"
#include "model/uMediaTypes.h"
#include "tools/uThread.h"

enum class TStretchKind { Copy, Encode, Insert };

enum class TStretchReason {
  None,         // a plain copy
  PreciseEdge,  // a precise cut: the frames up to the next keyframe are encoded
  Mismatch,     // a file whose parameters differ from the project's, or a transformed clip
  Gap,          // black where no clip is
  Still,        // a still picture
  Overlap,      // two clips over each other: a transition
  Opacity,      // a clip shown semi-transparent
  Fade,         // a fade in or out
  PulledStart,  // copied, but from the keyframe nearest the cut
  InexactEnd,   // the copy cannot stop exactly at the cut: the last frames are encoded
  HeldEnd,      // the copy stops a few frames early and its last frame is held
};

// What the user is told about a reason (the strip's hint).
std::string StretchReasonText(TStretchReason reason);

// One piece of the assembly, as the export will report it.
struct TRenderStretch {
  int Segment = 0;   // the picture segment, 0-based
  double Start = 0;  // timeline
  double End = 0;
  TStretchKind Kind = TStretchKind::Copy;
  TStretchReason Reason = TStretchReason::None;
  std::string File;        // what the piece is taken from
  double SourceStart = 0;  // where the piece starts in File

  bool operator==(const TRenderStretch&) const = default;
};
using TRenderStretches = std::vector<TRenderStretch>;

struct TRenderPlan {
  bool Complete = false;  // every keyframe index and copy end was known
  TRenderStretches Stretches;
  double EncodedSeconds = 0;  // timeline seconds of Encode stretches
  double TotalSeconds = 0;
  TPicturePulls Pulls;  // copied pieces whose start moved to a keyframe
};

// Keyframe indices and copy ends of source files, shared by rebuilds. The gatherer thread
// writes while the GUI thread reads, so every access takes the lock.
class TPlanFacts {
 public:
  bool Keyframes(const std::string& file, bool& ok, TKeyframeIndex& index) const;
  void SetKeyframes(const std::string& file, bool ok, const TKeyframeIndex& index);
  bool CopyEnd(const std::string& file, double end, TCopyEnd& result) const;
  void SetCopyEnd(const std::string& file, double end, const TCopyEnd& result);
  // Forgets everything (the files may have changed).
  void Clear();

 private:
  mutable std::mutex lock_;
  std::map<std::string, std::pair<bool, TKeyframeIndex>> keyframes_;  // guarded by lock_
  std::map<std::pair<std::string, double>, TCopyEnd> ends_;           // guarded by lock_
};

// The files whose keyframe index is missing, and the copy ends still to find per file.
struct TPlanNeeds {
  std::set<std::string> KeyframeFiles;
  std::map<std::string, std::vector<double>> Ends;
  bool Empty() const { return KeyframeFiles.empty() && Ends.empty(); }
};

TRenderPlan BuildRenderPlan(const TFlatSegmentArray& video, const TMediaInfo& master,
                            const TPlanFacts& facts, TPlanNeeds* needs = nullptr);

// The preview's picture: each pulled copy shows its file from where the copy starts.
TFlatSegmentArray PreviewPicture(const TFlatSegmentArray& video, const TRenderPlan& plan);
// The preview's sound of one track: the stretches that belong to a pulled piece move with it.
TFlatSegmentArray PreviewSound(const TFlatSegmentArray& sound, const TRenderPlan& plan);

// Gathers the missing facts: one keyframe index per file, one packet listing per file for its
// copy ends. Created by the main window, which frees it after it ended.
class TRenderPlanThread : public TWorkerThread {
 public:
  TRenderPlanThread(std::shared_ptr<TPlanFacts> facts, TPlanNeeds needs);
  ~TRenderPlanThread() override { StopAndWait(); }

 protected:
  void Execute() override;

 private:
  void FindEnds(const std::string& file, const std::vector<double>& ends);

  const std::shared_ptr<TPlanFacts> facts_;
  const TPlanNeeds needs_;
};
