// Hand-built projects for the flattening tests: a master of 64x36 H.264 at 25 fps with AAC
// sound, a project file name in a temporary folder (so the cache folder is known), and
// short helpers to add pool items and clips.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "assembly/uFlatten.h"
#include "model/uProject.h"
#include "support/MediaInfos.h"
#include "support/TempDir.h"

class FlattenTest : public ::testing::Test {
 protected:
  FlattenTest() : dir("ruko-flatten") {
    project.InitNew();
    project.FileName = dir.File("edit.ruko");
    project.SetMaster(VideoInfo());
    cache = dir.File("edit.ruko-cache/");
  }

  TMediaItem* Media(const std::string& path, const TMediaInfo& info = VideoInfo()) {
    return project.AddMedia(path, info);
  }
  TTrack* Track(const std::string& name) {
    for (auto& track : project.tracks)
      if (track->name == name) return track.get();
    return nullptr;
  }
  TClip* Clip(const std::string& track, const TMediaItem* item, double src_in, double tl_start,
              double duration) {
    return project.AddClip(Track(track), item, src_in, duration, tl_start);
  }
  std::string Gen(const std::string& name) const { return cache + "gen/" + name; }
  // The insert a request names for this project's master.
  std::string Insert(int kind, double length, const std::string& input = "") const {
    return InsertPath(cache, project.master, TGenRequest{kind, input, length, "", {}, 0, 0});
  }

  void FlattenVideo() {
    ASSERT_TRUE(FlattenKind(project, TTrackKind::Video, TimelineLength(project), video, requests));
  }
  void FlattenAudio() {
    ASSERT_TRUE(FlattenKind(project, TTrackKind::Audio, TimelineLength(project), audio, requests));
  }

  TempDir dir;
  TProject project;
  std::string cache;
  TFlatSegmentArray video, audio;
  TGenRequests requests;
};

inline double TotalDuration(const TFlatSegmentArray& segments) {
  double total = 0;
  for (const TFlatSegment& seg : segments) total += seg.Duration;
  return total;
}
