// The render plan of an edit as the editor shows and plays it: the assembly plan (made by the
// same PlanAssemblyOutput the export executes, from the same source listings) turned into the
// stretches of the timeline's strip with the reason the user is told, the re-encoded seconds,
// and the preview's picture and sound with every pulled copy start applied, so the preview
// shows what the assembled file will show. The source listings are gathered off the GUI
// thread by TRenderPlanThread into TPlanFacts; building the plan is then a pure function.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "assembly/uAssemblyPlan.h"
#include "assembly/uFlatTypes.h"
#include "assembly/uSourceClock.h"
#include "model/uMediaTypes.h"
#include "tools/uThread.h"

// What the strip's hint says about a stretch: the plan's reason, with an insert told apart as
// a gap or a still and a blend as a transition, an opacity or a fade.
enum class TStretchReason {
  Copy,         // a plain copy
  PulledStart,  // copied, but from the keyframe nearest the cut
  CopyByTime,   // copied by time: the file's packets could not be listed
  PreciseEdge,  // a precise cut: the frames up to the next keyframe are encoded
  OpenGop,      // copied from a keyframe whose leading pictures are left out
  OpenGopHead,  // H.264 open GOP: the frames up to a keyframe a copy can start at are encoded
  InexactEnd,   // the copy cannot stop exactly at the cut: the last frames are encoded
  Mismatch,     // a file whose parameters differ from the project's, or a transformed clip
  Gap,          // black where no clip is
  Still,        // a still picture
  Overlap,      // two clips over each other: a transition
  Opacity,      // a clip shown semi-transparent
  Fade,         // a fade in or out
};

std::string StretchReasonText(TStretchReason reason);

// One piece of the assembly, placed on the timeline.
struct TRenderStretch {
  int Segment = 0;   // the picture segment, 0-based
  double Start = 0;  // timeline
  double End = 0;
  TStretchKind Kind = TStretchKind::Copy;
  TPlanReason PlanReason = TPlanReason::CopyExact;
  TStretchReason Reason = TStretchReason::Copy;
  std::string File;        // what the piece is taken from
  double SourceStart = 0;  // its first frame in File

  bool Encoded() const {
    return Kind == TStretchKind::Encode || Kind == TStretchKind::Blend ||
           Kind == TStretchKind::Render;
  }
  bool operator==(const TRenderStretch&) const = default;
};
using TRenderStretches = std::vector<TRenderStretch>;

struct TRenderPlan {
  bool Complete = false;  // every copied source had its listing
  TRenderStretches Stretches;
  double EncodedSeconds = 0;  // as the assembly plan counts them (inserts excluded)
  double TotalSeconds = 0;
  TPicturePulls Pulls;  // copied pieces whose start moved to a keyframe
};

// The sources' listings, shared by rebuilds. The gatherer thread writes while the GUI thread
// reads, so every access takes the lock.
class TPlanFacts {
 public:
  bool Has(const std::string& file) const;
  void Set(const std::string& file, const TSourceFacts& facts);
  TSourceFactsMap Sources() const;
  // Each listed file's clock (made once, when its listing came), without copying listings.
  TSourceClocks Clocks() const;

 private:
  mutable std::mutex lock_;
  TSourceFactsMap sources_;  // guarded by lock_
  TSourceClocks clocks_;     // guarded by lock_
};

// The sources still to list (whole files: one listing serves every later edit).
struct TPlanNeeds {
  std::vector<std::string> Files;
  bool Empty() const { return Files.empty(); }
};

TRenderPlan BuildRenderPlan(const TFlatSegmentArray& video, const TMediaInfo& master,
                            const TPlanFacts& facts, TPlanNeeds* needs = nullptr);

// The preview's picture: each pulled copy shows its file from where the copy starts.
TFlatSegmentArray PreviewPicture(const TFlatSegmentArray& video, const TRenderPlan& plan);
// The preview's sound of one track: the stretches that belong to a pulled piece move with it.
TFlatSegmentArray PreviewSound(const TFlatSegmentArray& sound, const TRenderPlan& plan);

// Lists the sources the plan lacks, one ffprobe per file. Created by the main window, which
// frees it after it ended.
class TRenderPlanThread : public TWorkerThread {
 public:
  TRenderPlanThread(std::shared_ptr<TPlanFacts> facts, TPlanNeeds needs);
  ~TRenderPlanThread() override { StopAndWait(); }

 protected:
  void Execute() override;

 private:
  const std::shared_ptr<TPlanFacts> facts_;
  const TPlanNeeds needs_;
};
