// Black gaps and stills between copied H.264 pieces taken in the same single run as the copies:
// each insert made once per project in a form that joins by copy (its own parameter-set id,
// headers repeated at its keyframes, the source's decode delay and time base). The output
// passes the built-in check (every copied packet the source's), shows by timeline time the
// source frame the edit puts there, black in the gaps, and decodes without a single warning.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>

#include "ExportKit.h"
#include "assembly/uConcatPlan.h"
#include "assembly/uJoinInsert.h"
#include "platform/uPaths.h"
#include "support/MakerFixtures.h"
#include "support/RunTool.h"

namespace {

// Length of one frame at 25 frames a second, in seconds. Decode delays and sampling steps below
// are multiples of it, and half of it reaches the middle of a frame.
constexpr double kFrame = 0.04;

// ---- the stream header and the fit, pure ----

// ffprobe's report of a libx264 MP4 (B-pyramid, 160x90), as StreamHeaderArgs prints it.
const std::vector<std::string> kHeaderLines = {
    "codec_name=h264",
    "time_base=1/12800",
    "extradata=",
    "00000000: 0164 000b ffe1 0019 6764 000b acd9 428d  .d......gd....B.",
    "00000010: f930 1100 0003 0001 0000 0300 320f 1429  .0..........2..)",
    "00000020: 9601 0006 68eb e3cb 22c0 fdf8 f800       ....h...\".....",
    ""};

// Feeds the printed report through ParseStreamHeader and the resulting record through
// AvcConfigIds, so the text parser and the record reader are tested without running ffprobe.
TEST(JoinInsertTest, TheStreamHeaderGivesTimeBaseAndParameterSetIds) {
  TStreamHeader header;
  ASSERT_TRUE(ParseStreamHeader(kHeaderLines, header));
  EXPECT_EQ(header.Codec, "h264");
  EXPECT_EQ(header.TimeBaseNum, 1);
  EXPECT_EQ(header.TimeBaseDen, 12800);
  // The dump has rows of 16, 16 and 14 bytes, 46 in all. The exact count shows that neither the
  // offsets on the left nor the text column on the right were taken for data.
  ASSERT_EQ(header.Extradata.size(), 46u);
  std::vector<int> sps, pps;
  ASSERT_TRUE(AvcConfigIds(header.Extradata, sps, pps));
  EXPECT_EQ(sps, std::vector<int>{0});
  EXPECT_EQ(pps, std::vector<int>{0});
  // A record cut short is no record.
  std::vector<uint8_t> cut(header.Extradata.begin(), header.Extradata.begin() + 20);
  EXPECT_FALSE(AvcConfigIds(cut, sps, pps));
}

// The picture format the inserts have to match, filled in by hand so that the fit can be tested
// without a file.
TMediaInfo Master() {
  TMediaInfo master;
  master.valid = true;
  master.video_codec = "h264";
  master.pix_fmt = "yuv420p";
  master.fps_num = 25;
  master.fps_den = 1;
  master.width = 160;
  master.height = 90;
  return master;
}

// Facts of a source whose decode delay is exactly its reorder depth in frames: depth 2 gives 2 *
// 0.04 = 0.08 s, depth 0 gives no delay and no B-frames.
TSourceFacts H264Facts(int depth) {
  TSourceFacts facts;
  facts.Ok = true;
  facts.Codec = "h264";
  facts.ReorderDepth = depth;
  facts.HasBFrames = depth > 0;
  facts.DecodeDelay = depth * kFrame;
  facts.FrameDuration = kFrame;
  return facts;
}

// One source and the verdict expected for it. Why holds a fragment of the refusal, so the rest of
// the message may be reworded freely.
struct TFitCase {
  const char* Name;
  TSourceFacts Facts;
  std::string Codec;
  std::string Why;  // empty: fits
};

TEST(JoinInsertTest, InsertsFitOnlyWhatTheyCanJoin) {
  TSourceFacts odd_delay = H264Facts(2);
  // The delay becomes 0.12 s while the depth stays 2, which would call for 0.08 s. The two facts
  // disagree, and the source must be refused although its depth alone would fit.
  odd_delay.DecodeDelay = 3 * kFrame;
  const std::vector<TFitCase> cases = {
      {"pyramid", H264Facts(2), "h264", ""},
      {"one_b_frame", H264Facts(1), "h264", ""},
      {"no_b_frames", H264Facts(0), "h264", ""},
      {"deep_reorder", H264Facts(3), "h264", "слишком глубокая перестановка"},
      {"odd_delay", odd_delay, "h264", "задержка декодирования"},
      {"hevc", H264Facts(2), "hevc", "только с H.264"},
  };
  for (const TFitCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TStreamHeader header;
    // Parsed afresh in each round because the next line overwrites the codec. In the hevc case the
    // facts still say h264, so the refusal has to come from the header.
    ASSERT_TRUE(ParseStreamHeader(kHeaderLines, header));
    header.Codec = c.Codec;
    TJoinTarget target;
    const std::string why = JoinTargetFor(c.Facts, header, Master(), target);
    if (c.Why.empty()) {
      EXPECT_EQ(why, "");
      // The insert takes over the denominator of the source's time base 1/12800.
      EXPECT_EQ(target.timescale, 12800);
      EXPECT_EQ(target.reorder_depth, c.Facts.ReorderDepth);
      // In H.264 a parameter set sent under an id already in use replaces the earlier one. An
      // insert that shared id 0 would change how the copies after it are decoded, so it gets the
      // next free id.
      EXPECT_EQ(target.sps_id, 1);  // the source uses 0
    } else {
      EXPECT_NE(why.find(c.Why), std::string::npos) << why;
    }
  }
}

// The file name is the cache's only key: two targets that need different inserts must not meet
// under one name, or an export would pick up an insert that does not join its copies.
TEST(JoinInsertTest, TheCacheNameChangesWithEveryParameterThatMakesItFit) {
  TStreamHeader header;
  ASSERT_TRUE(ParseStreamHeader(kHeaderLines, header));
  TJoinTarget base;
  ASSERT_EQ(JoinTargetFor(H264Facts(2), header, Master(), base), "");
  const std::string insert = "/p/x.ruko-cache/gen/black_2000.mkv";
  const std::string path = JoinInsertPath(insert, 25, base);
  // The joinable insert is kept beside the ordinary one it is named after.
  EXPECT_EQ(ExtractFileDir(path), "/p/x.ruko-cache/gen");
  // Equal parameters must give an equal name, otherwise the cache would never be hit and the
  // insert would be made again at each export.
  EXPECT_EQ(JoinInsertPath(insert, 25, base), path);
  // Six copies of the base, each then changed in exactly one field. The count must match the
  // assignments below: a copy left unchanged would keep the base's name and fail the loop.
  std::vector<TJoinTarget> others(6, base);
  others[0].timescale = 90000;
  others[1].reorder_depth = 1;
  others[2].sps_id = 2;
  others[3].video.width = 320;
  others[4].video.fps_num = 50;
  others[5].video.pix_fmt = "yuv422p";
  for (const TJoinTarget& other : others) EXPECT_NE(JoinInsertPath(insert, 25, other), path);
  // The second argument and the name of the ordinary insert count as well, not just the fields of
  // the target.
  EXPECT_NE(JoinInsertPath(insert, 26, base), path);
  EXPECT_NE(JoinInsertPath("/p/x.ruko-cache/gen/black_1000.mkv", 25, base), path);
}

// ---- end to end ----

struct TJoinCase {
  const char* Name;
  bool Gst;         // GStreamer's x264enc and mp4mux (one B-frame, no pyramid, no sound)
  bool LeadingGap;  // the edit starts with black
};
void PrintTo(const TJoinCase& c, std::ostream* os) { *os << c.Name; }

// Makes a 4 s source of 160x96 with the chosen tool. The ffmpeg one has a keyframe at least every
// 25 frames, which is 1 s, so stretches that start on a whole second can be copied from their
// first frame.
bool MakeSource(const std::string& path, bool gst, std::string& error) {
  if (gst) {
    TMakerSpec spec;
    spec.width = 160;
    spec.height = 96;
    spec.duration = 4;
    spec.sound = false;
    return MakeMakerFile(path, TMaker::GstMp4, spec, error);
  }
  TVideoSpec spec = H264Spec();
  spec.width = 160;
  spec.height = 96;
  spec.duration = 4;
  spec.gop = 25;
  return MakeVideo(path, spec, error);
}

class ExportJoinInsertTest : public ::testing::TestWithParam<TJoinCase> {};

TEST_P(ExportJoinInsertTest, GapsAndStillsJoinTheCopiesInOneRun) {
  const TJoinCase& c = GetParam();
  std::string missing;
  // GStreamer's tools are optional on a machine, so their cases are skipped, not failed, when a
  // tool is absent.
  if (c.Gst && !MakerToolsPresent(missing)) GTEST_SKIP() << "missing: " << missing;
  TempDir dir("ruko-join insert");
  TDispatcherScope dispatcher;
  const std::string source = dir.File("source.mp4");
  const std::string picture = dir.File("square.png");
  std::string error;
  ASSERT_TRUE(MakeSource(source, c.Gst, error)) << error;
  ASSERT_TRUE(MakePicture(picture, 100, 100, error)) << error;
  TTestProject project(dir.File("p.ruko"));
  TMediaItem* item = project.Add(source);
  // [lead gap] copy of 2..3 s, 0.6 s black, 0.8 s still, copy of 0..1 s.
  const double lead = c.LeadingGap ? 0.4 : 0;
  // With a lead of 0.4 the timeline reads: black 0..0.4, copy 0.4..1.4, black 1.4..2.0, still
  // 2.0..2.8, copy 2.8..3.8. The copies come in reverse source order, so the run has to jump back
  // in the source.
  project.Place(item, 2, 1, lead);
  project.Place(project.Add(picture), 0, 0.8, lead + 1.6);
  project.Place(item, 0, 1, lead + 2.4);
  const double length = lead + 3.4;
  const std::string output = dir.File("out.mp4");
  const TExportRun run = ExportProject(project, output);
  ASSERT_TRUE(run.Report.Success) << run.Report.Error << "\n" << run.LogText();
  EXPECT_TRUE(run.Report.Check.Passed) << run.LogText();
  EXPECT_TRUE(run.Logged("за один проход")) << run.LogText();
  EXPECT_EQ(run.Report.PictureRoute, "за один проход из источника");
  // No piece may be cut on its own; together with the route above this shows that the inserts went
  // into the single run and did not force the way by pieces.
  EXPECT_FALSE(run.Logged("Вырезаю кусок")) << run.LogText();
  EXPECT_EQ(DecodeWarnings(output), "");
  ExpectPlayableWithLength(output, length, !c.Gst);

  // By timeline time: the copies show the very source frames, black in the gaps, the still.
  TGreyFrames out, src;
  // Output and source are shrunk to the same 32x18 grey frames, so frames of the two can be
  // compared directly.
  ASSERT_TRUE(GreyFrames(output, dir.Path(), 32, 18, out, error)) << error;
  ASSERT_TRUE(GreyFrames(source, dir.Path(), 32, 18, src, error)) << error;
  struct TCopy {
    double TimelineStart, SourceIn, Length;
  };
  // Sampling starts half a frame in and moves by whole frames, so rounding cannot pick a
  // neighbour. The first sample of the first copy lies 0.02 s after its start and is compared with
  // the source at 2.02 s.
  for (const TCopy& copy : {TCopy{lead, 2, 1}, TCopy{lead + 2.4, 0, 1}})
    for (double t = copy.TimelineStart + kFrame / 2; t < copy.TimelineStart + copy.Length;
         t += kFrame) {
      const int shown = FrameShownAt(out, t);
      const int wanted = FrameShownAt(src, copy.SourceIn + t - copy.TimelineStart);
      ASSERT_GE(shown, 0);
      ASSERT_GE(wanted, 0);
      // Equality is exact because a copied packet decodes to the same pixels as in the source; a
      // stretch that was encoded again would show small differences.
      EXPECT_EQ(out.Frames[shown], src.Frames[wanted]) << "t = " << t;
    }
  // The first, a middle and the last frame of the gap, which runs from lead + 1 to lead + 1.6. If
  // no frame were shown at such a time, the negative index would make at() throw and not read
  // outside the vector.
  for (double t : {lead + 1.02, lead + 1.3, lead + 1.58})
    EXPECT_LT(MeanLevel(out.Frames.at(FrameShownAt(out, t))), 20) << t;
  if (c.LeadingGap) {
    EXPECT_LT(MeanLevel(out.Frames.at(FrameShownAt(out, 0.2))), 20);
  }
  const std::vector<uint8_t>& still = out.Frames.at(FrameShownAt(out, lead + 1.62));
  // The bound lies above the 20 allowed for black, so a gap shown in place of the still fails
  // here.
  EXPECT_GT(MeanLevel(still), 25);
  // The still runs from lead + 1.6 to lead + 2.4, so this is its last frame and the one above its
  // first. Both must be identical, which rules out a picture that changes or ends early.
  EXPECT_EQ(out.Frames.at(FrameShownAt(out, lead + 2.38)), still);
}

INSTANTIATE_TEST_SUITE_P(Makers, ExportJoinInsertTest,
                         ::testing::Values(TJoinCase{"ffmpeg", false, false},
                                           TJoinCase{"ffmpeg_leading_gap", false, true},
                                           TJoinCase{"mp4mux", true, false},
                                           TJoinCase{"mp4mux_leading_gap", true, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace

namespace {

// The joinable inserts (finished or half-written) in a project's cache.
std::vector<std::string> JoinFiles(const TTestProject& project) {
  std::vector<std::string> names;
  // With an error code, a gen folder that does not exist gives an empty listing and no exception.
  // The tests rely on this where no insert was made.
  std::error_code code;
  for (const auto& entry : std::filesystem::directory_iterator(
           IncludeTrailingDelimiter(project.project.CacheDir()) + "gen", code))
    if (entry.path().filename().string().rfind("join_", 0) == 0)
      names.push_back(entry.path().filename().string());
  // A directory is listed in no fixed order; sorting lets two listings be compared directly.
  std::sort(names.begin(), names.end());
  return names;
}

bool StatusSaid(const TExportRun& run, const std::string& prefix) {
  // Compares just the beginning of each status, so text that follows the prefix does not matter.
  return std::any_of(run.Statuses.begin(), run.Statuses.end(),
                     [&](const std::string& status) { return status.rfind(prefix, 0) == 0; });
}

// Two copies of source with a 0.6 s black gap between them.
void PlaceWithGap(TTestProject& project, const std::string& source) {
  // Source 0..1 s plays at 0 and source 2..3 s at 1.6, so black fills 1..1.6 and the edit is 2.6 s
  // long.
  TMediaItem* item = project.Add(source);
  project.Place(item, 0, 1, 0);
  project.Place(item, 2, 1, 1.6);
}

// Both copies of PlaceWithGap start at 0 and 2 s, which are keyframes with 25 frames to a group.
TVideoSpec SmallH264() {
  TVideoSpec spec = H264Spec();
  spec.width = 160;
  spec.height = 96;
  spec.duration = 4;
  spec.gop = 25;
  return spec;
}

// Serves two purposes: the prefix by which a test sees that an insert was made, and the status at
// which the cancel test stops the run.
constexpr const char* kMakingStatus = "Делаю вставку для склейки копированием";

TEST(ExportJoinInsertCacheTest, MadeOnceAndNotReusedForASourceWithOtherParameters) {
  TempDir dir("ruko-join insert cache");
  TDispatcherScope dispatcher;
  std::string error;
  const std::string pyramid = dir.File("pyramid.mp4");
  ASSERT_TRUE(MakeVideo(pyramid, SmallH264(), error)) << error;
  // Another time base and no B-frames: its copies need another insert.
  TVideoSpec plain_spec = SmallH264();
  // Both changes reach the name of the insert: no B-frames changes the reorder depth, 90000 the
  // time scale.
  plain_spec.bframes = 0;
  plain_spec.extra_args = {"-video_track_timescale", "90000"};
  const std::string plain = dir.File("plain.mp4");
  ASSERT_TRUE(MakeVideo(plain, plain_spec, error)) << error;

  TTestProject first(dir.File("p.ruko"));
  PlaceWithGap(first, pyramid);
  const TExportRun made = ExportProject(first, dir.File("one.mp4"));
  ASSERT_TRUE(made.Report.Success) << made.Report.Error << "\n" << made.LogText();
  EXPECT_TRUE(StatusSaid(made, kMakingStatus)) << made.LogText();
  const std::vector<std::string> after_first = JoinFiles(first);
  // One gap in the edit, hence one joinable insert in the cache.
  ASSERT_EQ(after_first.size(), 1u);
  const std::string join_path =
      IncludeTrailingDelimiter(first.project.CacheDir()) + "gen/" + after_first[0];
  // The listing alone could not tell a reused file from one written again under the same name, so
  // the time of its last write is kept for comparison.
  const auto written = std::filesystem::last_write_time(join_path);

  const TExportRun again = ExportProject(first, dir.File("two.mp4"));
  ASSERT_TRUE(again.Report.Success) << again.Report.Error;
  // Reuse is shown three ways: no status about making an insert, the same list of files, and an
  // unchanged write time.
  EXPECT_FALSE(StatusSaid(again, kMakingStatus)) << again.LogText();
  EXPECT_EQ(JoinFiles(first), after_first);
  EXPECT_EQ(std::filesystem::last_write_time(join_path), written);
  EXPECT_EQ(again.Report.PictureRoute, "за один проход из источника");

  // The same project file and cache, now cut from the other source.
  TTestProject second(dir.File("p.ruko"));
  // Guards the rest of the test: with a cache of its own the second project would make a new
  // insert anyway, and that would prove nothing about the name.
  ASSERT_EQ(second.project.CacheDir(), first.project.CacheDir());
  PlaceWithGap(second, plain);
  const TExportRun other = ExportProject(second, dir.File("three.mp4"));
  ASSERT_TRUE(other.Report.Success) << other.Report.Error << "\n" << other.LogText();
  EXPECT_TRUE(StatusSaid(other, kMakingStatus)) << other.LogText();
  EXPECT_EQ(other.Report.PictureRoute, "за один проход из источника");
  // The new insert is added beside the old one, so going back to the first source would still find
  // its own.
  EXPECT_EQ(JoinFiles(second).size(), 2u);
  for (const char* name : {"one.mp4", "two.mp4", "three.mp4"}) {
    EXPECT_EQ(DecodeWarnings(dir.File(name)), "") << name;
    ExpectPlayableWithLength(dir.File(name), 2.6);
  }
}

// Cancelled while the joinable insert is made or while the run joins: no output, no temporary
// folder, and no insert half-written into the cache.
class ExportJoinInsertCancelTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ExportJoinInsertCancelTest, NothingIsLeftBehind) {
  TempDir dir("ruko-join insert cancel");
  TDispatcherScope dispatcher;
  std::string error;
  const std::string source = dir.File("source.mp4");
  ASSERT_TRUE(MakeVideo(source, SmallH264(), error)) << error;
  TTestProject project(dir.File("p.ruko"));
  PlaceWithGap(project, source);
  const std::string output = dir.File("out.mp4");
  // This status is waited for with the direct write switched off; the other two cases leave it on.
  // A case whose status never came up would not be cancelled and would fail below.
  const bool muxed = std::string(GetParam()) == "Собираю картинку и звук";
  const TExportRun run = ExportProject(project, output, {}, GetParam(),
                                       [muxed](TExportThread& t) { t.SetDirectWrite(!muxed); });
  EXPECT_TRUE(run.Report.Cancelled) << run.LogText();
  EXPECT_EQ(run.Report.Error, "Отменено.");
  EXPECT_FALSE(FileExists(output));
  // Without this check an empty name would make the next one pass without having looked at a
  // folder.
  EXPECT_FALSE(run.TempFolder.empty());
  EXPECT_FALSE(DirectoryExists(run.TempFolder)) << run.TempFolder;
  const std::vector<std::string> joins = JoinFiles(project);
  // A finished insert may stay in the cache, since a later export can use it. A name with .part-
  // marks one that was still being written.
  for (const std::string& name : joins) EXPECT_EQ(name.find(".part-"), std::string::npos) << name;
  // Stopped while the insert was being made, the run had none finished before it, so the cache
  // must hold neither a part nor a whole file.
  if (std::string(GetParam()) == kMakingStatus) {
    EXPECT_TRUE(joins.empty());
  }
}

// The cases are named by index because googletest allows no blanks in a test name, and the
// statuses contain them.
INSTANTIATE_TEST_SUITE_P(Stages, ExportJoinInsertCancelTest,
                         ::testing::Values(kMakingStatus, "Собираю картинку и звук",
                                           "Записываю файл"),
                         [](const auto& info) { return std::to_string(info.index); });

}  // namespace

namespace {

// The source frame (nearest by PSNR among the two frames either side of where the edit puts
// it) that the output shows at t.
double ShownSourceTime(const TGreyFrames& out, const TGreyFrames& src, double t, double guess) {
  // The nearest frame is searched for, not an equal one, because encoded stretches differ slightly
  // from the source's pixels. With guess at frame 13 the candidates are 11..15; at frame 1 the
  // lower end is held at 0 and they are 0..3.
  const int at = FrameShownAt(out, t);
  const int near = FrameShownAt(src, guess);
  // No frame at one of the two times: -1 is not a time of any source frame, so the caller's
  // comparison fails.
  if (at < 0 || near < 0) return -1;
  const int first = std::max(0, near - 2);
  const int last = std::min(static_cast<int>(src.Frames.size()) - 1, near + 2);
  std::vector<std::vector<uint8_t>> candidates(src.Frames.begin() + first,
                                               src.Frames.begin() + last + 1);
  // NearestFrame counts within the candidates, so first is added to get back to an index into the
  // whole source.
  return src.Times[first + NearestFrame(out.Frames[at], candidates)];
}

class ExportJoinStretchTest : public ::testing::TestWithParam<TJoinCase> {};

// A precise in-edge between keyframes (its head encoded up to the next keyframe), a gap, and a
// snap out-edge whose last frames need a frame after the cut (its tail encoded): the encoded
// stretches join the copies in the one run too.
TEST_P(ExportJoinStretchTest, PreciseHeadsAndTailsJoinTheCopiesInOneRun) {
  const TJoinCase& c = GetParam();
  std::string missing;
  if (c.Gst && !MakerToolsPresent(missing)) GTEST_SKIP() << "missing: " << missing;
  TempDir dir("ruko-join stretch");
  TDispatcherScope dispatcher;
  const std::string source = dir.File("source.mp4");
  std::string error;
  ASSERT_TRUE(MakeSource(source, c.Gst, error)) << error;
  TTestProject project(dir.File("p.ruko"));
  TMediaItem* item = project.Add(source);
  const double lead = c.LeadingGap ? 0.4 : 0;
  // Source 0.52..2.0 plays from lead, and the gap runs from lead + 1.48 to lead + 1.88. In the
  // ffmpeg source the next keyframe is at 1 s, so 0.48 s, or 12 frames, have to be encoded before
  // copying can begin.
  TClip* precise = project.Place(item, 0.52, 1.48, lead);
  precise->edge_in = TEdgeMode::Precise;
  // Source 2..3.2 starts on a keyframe but ends inside a group, so it is the end that needs
  // encoding. The clip closes the edit at lead + 3.08.
  project.Place(item, 2, 1.2, lead + 1.88);
  const double length = lead + 3.08;
  const std::string output = dir.File("out.mp4");
  const TExportRun run = ExportProject(project, output);
  ASSERT_TRUE(run.Report.Success) << run.Report.Error << "\n" << run.LogText();
  EXPECT_TRUE(run.Report.Check.Passed) << run.LogText();
  EXPECT_EQ(run.Report.PictureRoute, "за один проход из источника") << run.LogText();
  int reencoded = 0;
  for (const TSegmentReport& part : run.Report.Parts) reencoded += part.Reencoded ? 1 : 0;
  // One head and one tail. A higher count would mean that a stretch meant to be copied was
  // encoded, a lower one that an edge was not treated.
  EXPECT_EQ(reencoded, 2) << run.LogText();
  EXPECT_EQ(DecodeWarnings(output), "");
  ExpectPlayableWithLength(output, length, !c.Gst);

  TGreyFrames out, src;
  ASSERT_TRUE(GreyFrames(output, dir.Path(), 32, 18, out, error)) << error;
  ASSERT_TRUE(GreyFrames(source, dir.Path(), 32, 18, src, error)) << error;
  struct TClipAt {
    double TimelineStart, SourceIn, Length;
  };
  for (const TClipAt& clip : {TClipAt{lead, 0.52, 1.48}, TClipAt{lead + 1.88, 2, 1.2}})
    for (double t = clip.TimelineStart + kFrame / 2; t < clip.TimelineStart + clip.Length;
         t += kFrame) {
      const double wanted = clip.SourceIn + t - clip.TimelineStart;
      // The tolerance of 0.001 s is far below the 0.04 s of a frame, so showing the neighbouring
      // frame already fails.
      EXPECT_NEAR(ShownSourceTime(out, src, t, wanted), src.Times[FrameShownAt(src, wanted)], 0.001)
          << "t = " << t;
    }
  if (c.LeadingGap) {
    EXPECT_LT(MeanLevel(out.Frames.at(FrameShownAt(out, 0.2))), 20);
  }
}

INSTANTIATE_TEST_SUITE_P(Makers, ExportJoinStretchTest,
                         ::testing::Values(TJoinCase{"ffmpeg", false, false},
                                           TJoinCase{"ffmpeg_leading_gap", false, true},
                                           TJoinCase{"mp4mux", true, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace

namespace {

// Where the single run cannot be exact the edit still goes piece by piece, and the report says
// why: a Matroska source, an HEVC source (its inserts cannot be made to join), two sources.
struct TFallbackCase {
  // A source that forces the way by pieces, with the exact reason that the report and the log must
  // give.
  const char* Name;
  const char* Extension;
  bool Hevc;
  bool TwoSources;
  const char* Why;
};
void PrintTo(const TFallbackCase& c, std::ostream* os) { *os << c.Name; }

class ExportJoinFallbackTest : public ::testing::TestWithParam<TFallbackCase> {};

TEST_P(ExportJoinFallbackTest, GapsGoPieceByPieceWhereTheRunCannotBeExact) {
  const TFallbackCase& c = GetParam();
  TempDir dir("ruko-join fallback");
  TDispatcherScope dispatcher;
  std::string error;
  // The common values are set after the choice of codec, so the HEVC source has the same size,
  // length and keyframe distance as the H.264 one and differs from it by codec.
  TVideoSpec spec = c.Hevc ? HevcSpec() : SmallH264();
  spec.width = 160;
  spec.height = 96;
  spec.duration = 4;
  spec.gop = 25;
  const std::string source = dir.File(std::string("source") + c.Extension);
  ASSERT_TRUE(MakeVideo(source, spec, error)) << error;
  TTestProject project(dir.File("p.ruko"));
  PlaceWithGap(project, source);
  if (c.TwoSources) {
    const std::string other = dir.File("other.mp4");
    // The second file is made from the same spec, so the number of files is what rules out the
    // single run. Its clip follows at 2.6 and brings the length to 3.6 s.
    ASSERT_TRUE(MakeVideo(other, spec, error)) << error;
    project.Place(project.Add(other), 0, 1, 2.6);
  }
  const std::string output = dir.File("out.mp4");
  const TExportRun run = ExportProject(project, output);
  ASSERT_TRUE(run.Report.Success) << run.Report.Error << "\n" << run.LogText();
  EXPECT_EQ(run.Report.PictureRoute, std::string("по кускам (") + c.Why + ")") << run.LogText();
  EXPECT_TRUE(run.Logged(std::string("Картинка собирается по кускам: ") + c.Why + "."));
  // On this way no joinable insert may be made, not even one that is then left unused in the
  // cache.
  EXPECT_TRUE(JoinFiles(project).empty());
  EXPECT_EQ(DecodeWarnings(output), "");
  ExpectPlayableWithLength(output, c.TwoSources ? 3.6 : 2.6);
}

// The hevc reason is a nested message: the refusal from the fit follows the general statement that
// the inserts do not join by copy.
INSTANTIATE_TEST_SUITE_P(
    Sources, ExportJoinFallbackTest,
    ::testing::Values(
        TFallbackCase{"matroska", ".mkv", false, false, "источник не MP4/MOV"},
        TFallbackCase{"hevc", ".mp4", true, false,
                      "вставки не склеиваются копированием: вставки склеиваются копированием "
                      "только с H.264"},
        TFallbackCase{"two_sources", ".mp4", false, true, "кусков из разных файлов несколько"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace

namespace {

// The stream header read from the MP4 header in-process is what ffprobe reports: the same time
// base and the same stored configuration, for ffmpeg's files and GStreamer's; a file cut short
// anywhere is refused or read, never a crash.
TEST(JoinInsertHeaderTest, TheHeaderReadInProcessIsFfprobes) {
  TempDir dir("ruko-join header");
  std::string error;
  std::vector<std::string> files = {dir.File("ffmpeg.mp4")};
  ASSERT_TRUE(MakeVideo(files[0], SmallH264(), error)) << error;
  TVideoSpec timescale = SmallH264();
  timescale.extra_args = {"-video_track_timescale", "90000"};
  files.push_back(dir.File("ffmpeg 90k.mov"));
  ASSERT_TRUE(MakeVideo(files[1], timescale, error)) << error;
  std::string missing;
  // Unlike the tests above, this one goes on without GStreamer and then compares just ffmpeg's two
  // files.
  if (MakerToolsPresent(missing)) {
    files.push_back(dir.File("gst.mp4"));
    ASSERT_TRUE(MakeSource(files.back(), true, error)) << error;
  }
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    std::vector<std::string> lines;
    // Each file is read twice, once through ffprobe's printed lines and once from the boxes, and
    // both ways end in a TStreamHeader, so the fields can be compared one to one.
    ASSERT_TRUE(RunFixtureFfprobe(StreamHeaderArgs(file), lines, error)) << error;
    TStreamHeader probed, read;
    ASSERT_TRUE(ParseStreamHeader(lines, probed));
    TMp4VideoEntry entry;
    ASSERT_TRUE(ReadMp4VideoEntry(file, entry));
    ASSERT_TRUE(StreamHeaderOfEntry(entry, read));
    EXPECT_EQ(read.Codec, probed.Codec);
    EXPECT_EQ(read.TimeBaseNum, probed.TimeBaseNum);
    EXPECT_EQ(read.TimeBaseDen, probed.TimeBaseDen);
    EXPECT_EQ(read.Extradata, probed.Extradata);
    // Two empty records would be equal too, so the comparison above counts only if something was
    // read.
    EXPECT_FALSE(read.Extradata.empty());
  }
  std::string bytes;
  ASSERT_TRUE(ReadFileText(files[0], bytes, error)) << error;
  // Tries the prefixes of 0, 97, 194 and so on bytes, so the cuts fall at many different places
  // inside the boxes.
  for (size_t size = 0; size < bytes.size(); size += 97) {
    TMemoryByteSource cut(reinterpret_cast<const uint8_t*>(bytes.data()), size);
    TMp4VideoEntry entry;
    // Either answer is accepted for a cut file. If an entry is returned, its time scale must not
    // be zero, since it becomes the denominator of the time base.
    if (ReadMp4VideoEntry(cut, entry)) {
      EXPECT_GT(entry.Timescale, 0u);
    }
  }
}

}  // namespace
