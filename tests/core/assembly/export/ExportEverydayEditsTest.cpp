// Everyday edits come out as the timeline shows them: a cut-out whose right piece runs to the
// source's end, fades and crossfades between snap clips, a still over a running video, a
// one-frame clip. Every output frame is read back by the number drawn into its source.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "EditJudge.h"

namespace {

struct TEverydayCase {
  const char* Name;
  // Builds the edit on a project whose pool holds the numbered 14 s source (keyframes every
  // 2 s) and, for the cases that want one, a picture.
  std::function<void(TTestProject&, TMediaItem* video, TMediaItem* picture)> Build;
  const char* Extension;
  const char* LogLine = "";  // a line the log must hold
};

class ExportEverydayEditsTest : public ::testing::TestWithParam<TEverydayCase> {};

TEST_P(ExportEverydayEditsTest, ShowsWhatTheTimelineShows) {
  const TEverydayCase& one = GetParam();
  TempDir dir("ruko-everyday");
  std::string error;
  const std::string source = dir.File("source.mp4");
  ASSERT_TRUE(MakeNumberedSource(source, 14, 50, error)) << error;
  const std::string still = dir.File("still.png");
  ASSERT_TRUE(MakePicture(still, 192, 32, error)) << error;
  TTestProject project(dir.File("edit.ruko"));
  TMediaItem* video = project.Add(source);
  TMediaItem* picture = project.Add(still);
  one.Build(project, video, picture);
  const std::string output = dir.File(std::string("out") + one.Extension);
  const TExportRun run = ExportProject(project, output);
  ASSERT_TRUE(run.Report.Success) << run.Report.Error << "\n" << run.LogText();
  EXPECT_TRUE(run.Report.Check.Passed) << run.LogText();
  if (*one.LogLine) {
    EXPECT_TRUE(run.Logged(one.LogLine)) << run.LogText();
  }
  EXPECT_EQ(DecodeWarnings(output), "");
  EXPECT_EQ(JudgeFrames(project.project, run.Report, output, dir.Path()), "") << run.LogText();
}

const TEverydayCase kEverydayCases[] = {
    {"cut_out_to_the_end_mp4",
     [](TTestProject& p, TMediaItem* v, TMediaItem*) {
       // the in point 5.24 is nearer the keyframe at 6, which would need 0.76 s past the end
       p.Place(v, 0, 3.24, 0);
       p.Place(v, 5.24, 8.76, 3.24);
     },
     ".mp4", "начало притянуто к опорному кадру, 4.000000 вместо 5.240000"},
    {"cut_out_to_the_end_mkv",
     [](TTestProject& p, TMediaItem* v, TMediaItem*) {
       p.Place(v, 0, 3.24, 0);
       p.Place(v, 5.24, 8.76, 3.24);
     },
     ".mkv"},
    {"cut_out_to_the_end_that_no_keyframe_fits",
     [](TTestProject& p, TMediaItem* v, TMediaItem*) {
       // 4.0 would show the first piece's last frames again
       p.Place(v, 0, 4.24, 0);
       p.Place(v, 5.24, 8.76, 4.24);
     },
     ".mp4", "опорные кадры рядом с 5.240000 не годятся"},
    {"fade_in_and_out_between_snap_clips",
     [](TTestProject& p, TMediaItem* v, TMediaItem*) {
       TClip* first = p.Place(v, 2.0, 4.0, 0);
       first->fade_in = 0.5;
       first->fade_out = 0.5;
       p.Place(v, 10.0, 4.0, 4.0);
     },
     ".mp4"},
    {"fade_in_ending_mid_gop_mkv",
     [](TTestProject& p, TMediaItem* v, TMediaItem*) { p.Place(v, 0, 8, 0)->fade_in = 5.08; },
     ".mkv"},
    {"same_track_crossfade",
     [](TTestProject& p, TMediaItem* v, TMediaItem*) {
       p.Place(v, 2.0, 4.0, 0);
       p.Place(v, 10.0, 4.0, 3.5);
     },
     ".mp4"},
    {"still_over_a_running_video",
     [](TTestProject& p, TMediaItem* v, TMediaItem* picture) {
       p.project.AddTrack("V2", TTrackKind::Video);
       p.Place(v, 0, 6, 0, 1);
       p.Place(picture, 0, 1.32, 1.0, 0);
     },
     ".mkv"},
    {"one_frame_snap_clip_mkv",
     [](TTestProject& p, TMediaItem* v, TMediaItem*) {
       p.Place(v, 4.0, 0.04, 0);
       p.Place(v, 8.0, 1.0, 0.04);
     },
     ".mkv"},
    {"one_frame_snap_clip_mp4",
     [](TTestProject& p, TMediaItem* v, TMediaItem*) {
       p.Place(v, 4.0, 0.04, 0);
       p.Place(v, 8.0, 1.0, 0.04);
     },
     ".mp4"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ExportEverydayEditsTest, ::testing::ValuesIn(kEverydayCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The whole re-encode has no keyframes to keep: it cuts where the timeline cuts.
TEST(ExportEverydayEditsReencodeTest, CutsExactlyWhereTheTimelineCuts) {
  TempDir dir("ruko-everyday reencode");
  std::string error;
  const std::string source = dir.File("source.mp4");
  ASSERT_TRUE(MakeNumberedSource(source, 14, 50, error)) << error;
  TTestProject project(dir.File("edit.ruko"));
  TMediaItem* video = project.Add(source);
  project.Place(video, 0, 3.24, 0);
  project.Place(video, 5.24, 8.76, 3.24);
  TEncodeProfile profile;
  profile.Active = true;
  profile.Codec = "h264";
  profile.Width = 192;
  profile.Height = 32;
  profile.BitrateKbps = 2000;
  const std::string output = dir.File("перекодировано.mp4");
  const TExportRun run = ExportProject(project, output, profile);
  ASSERT_TRUE(run.Report.Success) << run.Report.Error << "\n" << run.LogText();
  EXPECT_FALSE(run.Logged("притянуто")) << run.LogText();
  TExportReport unpulled = run.Report;
  for (TSegmentReport& part : unpulled.Parts) part.Reason = TPlanReason::CopyExact;
  EXPECT_EQ(JudgeFrames(project.project, unpulled, output, dir.Path()), "") << run.LogText();
}

}  // namespace
