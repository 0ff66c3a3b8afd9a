// Assemblies of media that other programs made (GStreamer's muxers, the x264 / x265 command
// lines with mkvmerge), one small file per way such files have gone wrong, each assembled to
// .mp4 and to .mkv and judged by timeline time: every output frame is the source frame the
// edit puts there (nearest neighbour by PSNR, so encoded heads and tails count too, and a
// frozen or early frame shows), the decode is clean, the white flashes and the beeps of the
// source stay within a frame of each other, rotation and field order are kept, and the
// built-in check passed (which also holds every copied packet byte-identical to the source's).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>

#include "ExportKit.h"
#include "assembly/uExportReport.h"
#include "assembly/uSourceFacts.h"
#include "media/uKeyframeIndex.h"
#include "model/uEditOps.h"
#include "support/MakerFixtures.h"
#include "support/RunTool.h"

namespace {

struct TMakerCut {
  double In = 0;
  double Length = 0;
  bool PreciseIn = false;
  double GapBefore = 0;  // black before the clip, seconds
};

struct TMakerCase {
  const char* Name;
  TMaker Maker;
  const char* SourceExtension;
  std::function<void(TMakerSpec&)> Adjust;
  std::vector<TMakerCut> Cuts;
  TPlanReason Expected = TPlanReason::CopyExact;  // a reason some part must carry
  std::vector<std::string> Containers = {".mp4", ".mkv"};
  // Made otherwise than by the maker (the maker still names the case's kind of file).
  std::function<bool(const std::string& path, std::string& error)> Make = nullptr;
  // Each cut snaps to the keyframe of the index nearest to it, as the timeline snaps, and its
  // edge mode is the index's: every start must be copied from where it was asked.
  bool SnapToIndex = false;
};
void PrintTo(const TMakerCase& c, std::ostream* os) { *os << c.Name; }

struct TPlacedCut {
  TMakerCut Cut;
  double At = 0;  // where the clip starts in the edit
};

TSourceFacts StreamFacts(const std::string& path) {
  std::vector<std::string> lines;
  std::string error, json;
  TSourceFacts facts;
  EXPECT_TRUE(RunFixtureFfprobe(SourceListingArgs(path, 0), lines, error)) << error;
  for (const std::string& line : lines) json += line + "\n";
  EXPECT_TRUE(ParseSourceListing(json, 0, facts)) << facts.Error;
  return facts;
}

// The source frame nearest (by PSNR) to picture among the source frames within three frames
// of the expected time; its time from the source's first frame.
double NearestSourceTime(const TGreyFrames& source, double start,
                         const std::vector<uint8_t>& picture, double expected, double frame) {
  std::vector<std::vector<uint8_t>> candidates;
  std::vector<double> times;
  for (size_t i = 0; i < source.Frames.size(); ++i) {
    const double t = source.Times[i] - start;
    if (std::fabs(t - expected) <= 3 * frame) {
      candidates.push_back(source.Frames[i]);
      times.push_back(t);
    }
  }
  if (candidates.empty()) return -1;
  return times[NearestFrame(picture, candidates)];
}

// start: the source's start time (cut times count from it, as ffmpeg's -ss does). own_times:
// the source has no frame grid, so each cut starts exactly where the edit puts it (on a grid
// it may move by up to half a frame).
void ExpectFramesOfTheEdit(const std::string& output, const std::string& source, double start,
                           const std::vector<TPlacedCut>& cuts, double frame, bool own_times,
                           const std::string& work) {
  const double moved = own_times ? 0.001 : frame / 2;
  std::string error;
  TGreyFrames out, src;
  ASSERT_TRUE(GreyFrames(output, work, 32, 18, out, error)) << error;
  ASSERT_TRUE(GreyFrames(source, work, 32, 18, src, error)) << error;
  // Every source frame the edit shows appears once, in order.
  size_t expected_count = 0;
  for (const TPlacedCut& placed : cuts) {
    for (double t : src.Times) {
      const double rel = t - start;
      if (rel >= placed.Cut.In - 0.0005 && rel < placed.Cut.In + placed.Cut.Length - 0.0005)
        ++expected_count;
    }
    expected_count += static_cast<size_t>(std::llround(placed.Cut.GapBefore / frame));
  }
  EXPECT_EQ(out.Frames.size(), expected_count) << output;
  double previous = -1;
  const TPlacedCut* last_cut = nullptr;
  for (size_t j = 0; j < out.Frames.size(); ++j) {
    const double t = out.Times[j];
    const TPlacedCut* in = nullptr;
    for (const TPlacedCut& placed : cuts)
      if (t >= placed.At - moved && t < placed.At + placed.Cut.Length - 0.001) in = &placed;
    if (in != last_cut) previous = -1;
    last_cut = in;
    if (!in) {
      EXPECT_LT(MeanLevel(out.Frames[j]), 40) << output << ": frame at " << t << " in a gap";
      previous = -1;
      continue;
    }
    const double expected = in->Cut.In + (t - in->At);
    const double shown = NearestSourceTime(src, start, out.Frames[j], expected, frame);
    EXPECT_NEAR(shown, expected, frame / 2) << output << ": frame at " << t;
    EXPECT_GT(shown, previous) << output << ": frame at " << t << " repeats the one before";
    previous = shown;
  }
}

// Beep times minus flash times; the marks of the file.
std::vector<double> SyncOffsets(const std::string& path, const std::string& work) {
  const double start = StreamFacts(path).StartTime;
  std::string error;
  TGreyFrames frames;
  EXPECT_TRUE(GreyFrames(path, work, 16, 9, frames, error)) << error;
  std::vector<int16_t> samples;
  EXPECT_TRUE(MonoSamples(path, work, 48000, samples, error)) << error;
  const std::vector<double> flashes = FlashTimes(frames);
  const std::vector<double> beeps = BeepTimes(samples, 48000);
  EXPECT_EQ(flashes.size(), beeps.size()) << path;
  std::vector<double> offsets;
  for (size_t i = 0; i < std::min(flashes.size(), beeps.size()); ++i)
    offsets.push_back(beeps[i] - (flashes[i] - start));
  return offsets;
}

// Sound against picture as in the source: other encoders leave their priming in the sound
// (voaacenc's beep lands 33 ms after its flash), so the source's own offset is the measure.
void ExpectInStep(const std::string& output, const std::string& source, const std::string& work,
                  double frame) {
  const std::vector<double> in_source = SyncOffsets(source, work);
  ASSERT_FALSE(in_source.empty());
  for (double offset : SyncOffsets(output, work))
    EXPECT_NEAR(offset, in_source.front(), frame) << output;
}

// The frames go to the null output in the stream's own time base: in one of a frame of the
// guessed rate, a jittered source's frames a few milliseconds apart would fall on one tick.
std::string StreamDecodeErrors(const std::string& path, const char* stream) {
  const TToolRun run =
      RunTool(FixtureFfmpeg(), {"-nostdin", "-v", "error", "-i", path, "-map", stream,
                                "-enc_time_base", "-1", "-f", "null", "-"});
  EXPECT_EQ(run.ExitCode, 0) << path;
  return run.Err;
}

// Each stream decodes without a message, and picture and sound are as long as the edit.
void ExpectStreamsPlayable(const std::string& path, double length, double frame) {
  for (const char* stream : {"0:v:0", "0:a:0"})
    EXPECT_EQ(StreamDecodeErrors(path, stream), "") << path << " " << stream;
  TFileSpans spans;
  std::string error;
  ASSERT_TRUE(FileSpans(path, spans, error)) << error;
  EXPECT_NEAR(spans.Video.Start, 0, frame) << path;
  EXPECT_NEAR(spans.Video.End - spans.Video.Start, length, frame) << path;
  EXPECT_NEAR(spans.Audio.Start, spans.Video.Start, frame) << path;
  EXPECT_NEAR(spans.Audio.End, spans.Video.End, frame) << path;
}

// A screen recorder's variable frame rate: 25 fps, then 50 fps, then a frame every 0.1 s, then
// 25 fps again (ffprobe guesses 25 fps).
std::vector<double> VariableFrameTimes() {
  std::vector<double> times;
  for (int i = 0; i < 25; ++i) times.push_back(i * 0.04);
  for (int i = 0; i < 20; ++i) times.push_back(1.0 + i * 0.02);
  for (int i = 0; i < 6; ++i) times.push_back(1.4 + i * 0.1);
  for (int i = 0; i < 10; ++i) times.push_back(2.0 + i * 0.04);
  return times;
}

// ffmpeg's flash-and-beep source (a keyframe every 12 frames) written again with args:
// copied streams into another container, or encoded anew.
bool MakeSyncCopy(const std::string& path, const TArgs& args, std::string& error) {
  const std::string made = path + ".made.mp4";
  if (!MakeSyncSource(made, 2, 160, 96, 12, error)) return false;
  TArgs all = {"-i", made, "-map", "0", "-c", "copy"};
  all.insert(all.end(), args.begin(), args.end());
  all.push_back(path);
  return RunFixtureFfmpeg(all, error);
}

// A phone's frame times: 25 fps, each frame up to 4 ms early or late, so that the keyframes
// (every 2 s) lie off the 25 fps grid: 0, 1.996, 4.004, 6.0, 7.996.
std::vector<double> JitteredFrameTimes() {
  const double jitter[] = {0, 0.004, -0.004};
  std::vector<double> times;
  for (int i = 0; i < 249; ++i) times.push_back(i * 0.04 + jitter[i % 3]);
  return times;
}

void Jittered(TMakerSpec& spec) {
  spec.frame_times = JitteredFrameTimes();
  spec.gop = 50;
}

// A 4 s file cut from 1.3 s by a stream copy: its first shown frame is the source's at 1.32 s,
// its edit list hides the keyframe before it (at -0.32 s) and the frames up to it; the next
// keyframes are at 0.68 and 1.68 s.
void EditListCut(TMakerSpec& spec) {
  spec.duration = 4.0;
  spec.edit_cut = 1.3;
}

class MakerExportTest : public ::testing::TestWithParam<TMakerCase> {};

TEST_P(MakerExportTest, ExactOnBothContainers) {
  std::string missing;
  ASSERT_TRUE(MakerToolsPresent(missing)) << "missing: " << missing;
  const TMakerCase& c = GetParam();
  TempDir dir("ruko-maker-export");
  std::string error;
  TMakerSpec spec;
  if (c.Adjust) c.Adjust(spec);
  const std::string source = dir.File(std::string("source") + c.SourceExtension);
  if (c.Make) {
    ASSERT_TRUE(c.Make(source, error)) << error;
  } else {
    ASSERT_TRUE(MakeMakerFile(source, c.Maker, spec, error)) << error;
  }
  const TSourceFacts source_facts = StreamFacts(source);
  TKeyframeIndex index;
  if (c.SnapToIndex) {
    ASSERT_TRUE(BuildKeyframeIndex(source, index, error)) << error;
  }

  for (const std::string& extension : c.Containers) {
    SCOPED_TRACE(extension);
    TTestProject project(dir.File("edit" + extension + ".ruko"));
    TMediaItem* item = project.Add(source);
    std::vector<TPlacedCut> placed;
    double at = 0;
    for (TMakerCut cut : c.Cuts) {
      at += cut.GapBefore;
      if (c.SnapToIndex) cut.In = NearestKeyframe(index, cut.In);
      TClip* clip = project.Place(item, cut.In, cut.Length, at);
      if (cut.PreciseIn) clip->edge_in = TEdgeMode::Precise;
      if (c.SnapToIndex) {
        clip->edge_in = EdgeModeForCut(index, cut.In);
        EXPECT_EQ(clip->edge_in, TEdgeMode::Snap) << "a keyframe of the index at " << cut.In;
      }
      placed.push_back({cut, at});
      at += cut.Length;
    }
    const double frame = 1.0 / FrameRate(project.project.master);
    const std::string output = dir.File("result" + extension);
    const TExportRun run = ExportProject(project, output);
    ASSERT_TRUE(run.Report.Success) << run.Report.Error << "\n" << run.LogText();
    EXPECT_TRUE(run.Report.Check.Passed) << run.LogText();
    if (c.Expected != TPlanReason::CopyExact) {
      bool found = false;
      for (const TSegmentReport& part : run.Report.Parts) found |= part.Reason == c.Expected;
      EXPECT_TRUE(found) << "no part says \"" << PlanReasonText(c.Expected) << "\"\n"
                         << run.LogText();
    }
    if (c.SnapToIndex)
      for (const TSegmentReport& part : run.Report.Parts) {
        EXPECT_NE(part.Reason, TPlanReason::PreciseStart) << run.LogText();
        EXPECT_NE(part.Reason, TPlanReason::CopyPulledStart) << run.LogText();
      }
    ExpectStreamsPlayable(output, at, frame);
    ExpectFramesOfTheEdit(output, source, source_facts.StartTime, placed, frame,
                          source_facts.VariableRate, dir.Path());
    ExpectInStep(output, source, dir.Path(), frame);
    const TSourceFacts out_facts = StreamFacts(output);
    EXPECT_EQ(out_facts.Rotation, source_facts.Rotation);
    if (source_facts.FieldOrder != "progressive") {
      EXPECT_EQ(out_facts.FieldOrder, source_facts.FieldOrder);
    }
  }
}

const TMakerCase kCases[] = {
    // MPEG-TS whose clock starts at 3600 s: cuts count from the file's start.
    {"ts_start_time", TMaker::GstTs, ".ts", nullptr, {{1.0, 0.6}, {0.0, 0.8}}},
    // The same and ffmpeg's MPEG-TS (its clock from 1.4 s, or shifted to 4.4 s; H.264, MPEG-2),
    // cut where the timeline snaps to the keyframe index: the index is on the plan's scale, so
    // every such cut is copied from where it was asked.
    {"ts_index_cuts",
     TMaker::GstTs,
     ".ts",
     [](TMakerSpec& s) { s.gop = 12; },
     {{0.96, 0.6}, {0.0, 0.8}},
     TPlanReason::CopyExact,
     {".mp4", ".mkv"},
     nullptr,
     true},
    {"ffmpeg_ts_index_cuts",
     TMaker::GstTs,
     ".ts",
     nullptr,
     {{0.96, 0.6}, {0.0, 0.8}},
     TPlanReason::CopyExact,
     {".mp4", ".mkv"},
     [](const std::string& path, std::string& error) {
       return MakeSyncCopy(path, {"-f", "mpegts"}, error);
     },
     true},
    {"ffmpeg_ts_at_4_4_index_cuts",
     TMaker::GstTs,
     ".ts",
     nullptr,
     {{0.96, 0.6}, {0.0, 0.8}},
     TPlanReason::CopyExact,
     {".mp4", ".mkv"},
     [](const std::string& path, std::string& error) {
       return MakeSyncCopy(
           path, {"-muxdelay", "0", "-muxpreload", "0", "-output_ts_offset", "4.4", "-f", "mpegts"},
           error);
     },
     true},
    {"mpeg2_ts_index_cuts",
     TMaker::GstTs,
     ".ts",
     nullptr,
     {{0.96, 0.6}, {0.0, 0.8}},
     TPlanReason::CopyExact,
     {".mp4", ".mkv"},
     [](const std::string& path, std::string& error) {
       return MakeSyncCopy(path,
                           {"-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-flags", "+cgop",
                            "-sc_threshold", "1000000000", "-q:v", "2", "-f", "mpegts"},
                           error);
     },
     true},
    // Matroska with B-frames: ffmpeg's seek lands one keyframe early unless told otherwise.
    {"mkv_bframes_seek", TMaker::GstMkv, ".mkv", nullptr, {{1.0, 0.6}, {0.0, 0.5}}},
    // Fragmented MP4: the listing must hold every packet up to each cut.
    {"fragmented_mp4_ends",
     TMaker::GstFragmentedMp4,
     ".mp4",
     [](TMakerSpec& s) { s.gop = 10; },
     {{0.48, 0.72}, {0.88, 0.64}},
     TPlanReason::SnapEndTail},
    // An encoded stretch (a precise head, a black gap) followed by copied B-frames.
    {"encoded_then_copied_bframes",
     TMaker::X264Mkvmerge,
     ".mkv",
     nullptr,
     {{0.32, 1.2, true}, {1.0, 0.48, false, 0.4}},
     TPlanReason::PreciseStart},
    // A phone's rotated MP4: with an encoded head, and copied whole (in one run).
    {"rotated",
     TMaker::GstMp4,
     ".mp4",
     [](TMakerSpec& s) { s.rotation = 90; },
     {{0.44, 1.0, true}},
     TPlanReason::PreciseStart},
    {"rotated_copies",
     TMaker::GstMp4,
     ".mp4",
     [](TMakerSpec& s) { s.rotation = 270; },
     {{0.0, 1.0}}},
    // Interlaced: encoded parts keep the field order and interlaced coding.
    {"interlaced",
     TMaker::X264Mkvmerge,
     ".mkv",
     [](TMakerSpec& s) { s.interlaced = true; },
     {{0.32, 1.2, true}},
     TPlanReason::PreciseStart},
    // HEVC with open GOPs: a piece starting at a CRA keyframe whose leading pictures need the
    // GOP before it.
    {"hevc_open_gop",
     TMaker::X265Mkvmerge,
     ".mkv",
     [](TMakerSpec& s) {
       s.open_gop = true;
       s.gop = 24;
     },
     {{0.96, 0.6}, {0.0, 0.48}},
     TPlanReason::OpenGopStart},
    // The same in MP4 (GStreamer's x265enc and mp4mux), which stores the decode times: the
    // keyframe waits for its leading pictures too.
    {"hevc_open_gop_mp4",
     TMaker::GstHevcMp4,
     ".mp4",
     [](TMakerSpec& s) {
       s.open_gop = true;
       s.gop = 24;
     },
     {{0.96, 0.6}, {0.0, 0.48}},
     TPlanReason::OpenGopStart},
    // Two open-GOP keyframes of GStreamer's x265enc, the later one first: the second piece's
    // CRA must start a sequence of its own, or the decoder shows it mixed with the first.
    {"hevc_open_gop_mp4_out_of_order",
     TMaker::GstHevcMp4,
     ".mp4",
     [](TMakerSpec& s) {
       s.open_gop = true;
       s.gop = 24;
       s.duration = 3;
     },
     {{1.92, 0.52}, {0.96, 0.52}},
     TPlanReason::OpenGopStart},
    // H.264 open GOP (x264 --open-gop): a recovery-point keyframe with leading B-frames. No
    // copy can start there (the frames after it name pictures before it), so the clip is
    // encoded up to a keyframe one can.
    {"h264_open_gop",
     TMaker::X264Mkvmerge,
     ".mkv",
     [](TMakerSpec& s) {
       s.open_gop = true;
       s.gop = 24;
     },
     {{0.96, 0.6}, {0.0, 0.48}},
     TPlanReason::OpenGopHead},
    // Variable frame rate: pieces counted and cut by the source's own packet times (the first
    // ends off ffprobe's 25 fps grid, right before a keyframe), their frames at the source's
    // own times; the second ends in the 50 fps stretch with two encoded frames and decode
    // times that must still rise into the 25 fps piece after it.
    {"variable_frame_rate",
     TMaker::X264Mkvmerge,
     ".mkv",
     [](TMakerSpec& s) {
       s.frame_times = VariableFrameTimes();
       s.gop = 12;
     },
     {{0.96, 0.74}, {1.22, 0.17}, {0.0, 0.48}},
     TPlanReason::SnapEndTail},
    // Jittered frame times: snap copies from the keyframes at 6.0 and 7.996 take exactly the
    // GOPs planned, not the ones before them, from Matroska and from a 90 kHz MP4.
    {"jittered_rate", TMaker::X264Mkvmerge, ".mkv", Jittered, {{6.0, 1.2}, {7.996, 0.8}}},
    {"jittered_rate_mp4", TMaker::X264Mp4, ".mp4", Jittered, {{6.0, 1.2}, {7.996, 0.8}}},
    // The same keyframe's whole GOP, copied in one run straight from the source.
    {"jittered_rate_mp4_gop", TMaker::X264Mp4, ".mp4", Jittered, {{6.0, 1.996}}},
    // An MP4 whose edit list hides the start of its first GOP: the whole file, and a clip from
    // its first frame followed by one from a keyframe later in the file. The frames up to the
    // first visible keyframe are encoded, the rest copied.
    {"edit_list_whole",
     TMaker::X264Mp4,
     ".mp4",
     EditListCut,
     {{0.0, 2.68}},
     TPlanReason::HiddenKeyStart},
    {"edit_list_head_then_later",
     TMaker::X264Mp4,
     ".mp4",
     EditListCut,
     {{0.0, 0.6}, {1.68, 0.8}},
     TPlanReason::HiddenKeyStart},
    // A snap out-edge whose last frames need a frame after the cut: encoded, never held.
    {"snap_end_tail",
     TMaker::GstMov,
     ".mov",
     nullptr,
     {{0.0, 0.52}, {1.0, 0.6}},
     TPlanReason::SnapEndTail},
};

INSTANTIATE_TEST_SUITE_P(Faults, MakerExportTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// A clip of a file without B-frames, then one of a file with them: the first copy's decode
// times move back by the second's reorder delay, so they keep rising at the joint, and both
// copies stay byte for byte the sources' (the built-in check holds every packet to it).
TEST(MixedSourcesExportTest, AFileWithoutBFramesBeforeOneWithThemJoinsExactly) {
  std::string missing;
  ASSERT_TRUE(MakerToolsPresent(missing)) << "missing: " << missing;
  TempDir dir("ruko-maker-mixed");
  std::string error;
  TMakerSpec plain;
  plain.bframes = 0;
  const std::string first = dir.File("plain.mkv"), second = dir.File("bframes.mkv");
  ASSERT_TRUE(MakeMakerFile(first, TMaker::X264Mkvmerge, plain, error)) << error;
  ASSERT_TRUE(MakeMakerFile(second, TMaker::X264Mkvmerge, TMakerSpec{}, error)) << error;
  TTestProject project(dir.File("edit.ruko"));
  project.Place(project.Add(first), 0.0, 1.0, 0.0);
  project.Place(project.Add(second), 1.0, 1.0, 1.0);
  const std::string output = dir.File("result.mp4");
  const TExportRun run = ExportProject(project, output);
  ASSERT_TRUE(run.Report.Success) << run.Report.Error << "\n" << run.LogText();
  EXPECT_TRUE(run.Report.Check.Passed) << run.LogText();
  EXPECT_EQ(run.Report.FinalPackets, 50);
  ExpectPlayableWithLength(output, 2.0);
}

}  // namespace
