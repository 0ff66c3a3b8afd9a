// What the preview plays for the current edit: the flattened picture with the assembly plan's
// pulled starts applied, one sound description per audible audio track (moved along with
// pulled pictures), the inserts still missing, and the render plan itself. A pure function of
// the project and the sources' listings (it only looks at the file system to see which
// inserts exist); run by the main window's rebuild on the GUI thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "assembly/uFlatTypes.h"
#include "assembly/uRenderPlan.h"
#include "model/uProject.h"
#include "tools/uThread.h"

struct TPreviewEdit {
  bool Ok = false;            // flattening made picture segments
  TFlatSegmentArray Picture;  // as the assembly will show it
  TGenRequests Requests;      // inserts still to make, picture ones first
  // Copies of sources still to make (uPreviewCopy.h); the sources play meanwhile.
  TGenRequests Copies;
  std::vector<std::string> AudioDescriptions;  // one per audible audio track with clips
  std::vector<std::string> AudioTracks;        // those tracks' ids, same order
  TRenderPlan Plan;
  TPlanNeeds Needs;           // sources the plan still lacks
  TSourceClocks Clocks;       // the listed sources' clocks (uSourceClock.h), for the descriptions
  double SeekRunIn = 0;       // the player's seek run-in for the picture's sources
  std::string PictureFilter;  // the player's picture filter (uPreviewFilter); empty for none
  // A piece's file starts its clock anywhere (MPEG-TS, MPEG-PS) and is not listed yet: the
  // descriptions cannot place it, so the preview waits for the listing (it is in Needs).
  bool AwaitsClocks = false;
};

// Removes the clips whose file is gone (black clips need none); how many. The preview plays
// their time as a gap.
int DropOfflineClips(TProject& project);

TPreviewEdit BuildPreviewEdit(const TProject& project, const TPlanFacts& facts);

// How far ahead of its start each picture piece is taken. mpv leaves out a piece's first frame
// when the piece starts even a fraction of a millisecond after that frame's time (a start
// written to six decimals, a keyframe time kept in milliseconds), and an exact seek shows the
// first frame at most 5 ms before the asked time. Taken this much early, every frame of a
// piece stands at its own timeline time plus at most this lead: a seek to a frame's start
// shows that frame, and the position mpv reports is within the lead of it.
inline constexpr double kPictureLead = 0.001;

// The picture's edit description: every piece kPictureLead early (a piece near its source's
// start from the start). Source times are put on each file's own clock (mpv reads a
// description's start on the file's own time stamps).
std::string PictureDescription(const TFlatSegmentArray& segments, const TSourceClocks& clocks = {});
// A sound description: every piece exactly where it is.
std::string SoundDescription(const TFlatSegmentArray& segments, const TSourceClocks& clocks = {});

// The longest seek run-in among the files the segments show.
double SeekRunInOf(const TFlatSegmentArray& segments, const TSourceClocks& clocks);

// Builds the preview's edit off the GUI thread: on a 2 000-clip project flattening and planning
// take tens of milliseconds, which the GUI thread would spend between two inputs. Takes the
// project as its file text (a snapshot of the moment of the request). Created by the main
// window, which reads Edit() after the end and frees it.
class TPreviewEditThread : public TWorkerThread {
 public:
  // file_name and unsaved_cache are the project's own (its cache folder is found by them).
  TPreviewEditThread(std::string project_json, std::string file_name, std::string unsaved_cache,
                     std::shared_ptr<const TPlanFacts> facts);
  ~TPreviewEditThread() override { StopAndWait(); }
  const TPreviewEdit& Edit() const { return edit_; }  // after the end

 protected:
  void Execute() override;

 private:
  const std::string json_;
  const std::string file_name_;
  const std::string unsaved_cache_;
  const std::shared_ptr<const TPlanFacts> facts_;
  TPreviewEdit edit_;  // worker writes; GUI reads after the end
};
