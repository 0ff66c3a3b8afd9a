/*
 * Carries an export test from source media to checks on the finished file. Fixtures are generated
 * with ffmpeg, probed into a project and placed as clips; the project is planned, with a generator
 * thread run first if the plan requests inserts, and the flattened tracks go to an export thread.
 * Both threads are started and awaited inside a dispatcher scope on the test's own thread. The
 * remaining helpers read an output back through decoding, stream spans, packet hashes or sample
 * differences, and report mostly through non-fatal expectations, so a test continues after a
 * failed one.
 */
#include "ExportKit.h"

#include <cmath>
#include <sstream>

#include "assembly/uFlatten.h"
#include "support/RunTool.h"
#include "tools/uFfmpegCmd.h"

namespace {

// One frame at 25 fps (1 / 25 s), the tolerance of every time comparison below.
constexpr double kFrame = 0.04;

}  // namespace

TExportRun RunExportThread(const TFlatSegmentArray& video, const TFlatSegmentArray& audio,
                           const std::string& output, const TMediaInfo& master,
                           const TEncodeProfile& profile, bool keep_temp,
                           const std::string& cancel_on, const TExportSetup& setup) {
  // Declared before the thread object, so it is destroyed after it and the dispatcher stays
  // installed for the thread's whole life.
  TDispatcherScope dispatcher;
  TExportRun run;
  TExportThread thread(video, audio, output, master, profile, keep_temp);
  // Runs before the two handlers are assigned, so a setup can change settings, but any OnLog or
  // OnProgress it sets is replaced.
  if (setup) setup(thread);
  thread.OnLog = [&run](const std::string& line) { run.Log.push_back(line); };
  thread.OnProgress = [&run, &cancel_on](TExportThread& t) {
    // Only changes of status are recorded: A, A, B, A is kept as A, B, A.
    if (run.Statuses.empty() || run.Statuses.back() != t.Status()) {
      run.Statuses.push_back(t.Status());
      // rfind with position 0 can match only at the start, which makes this a prefix test. It sits
      // inside the change check, so repeated progress calls with an unchanged status don't cancel
      // again.
      if (!cancel_on.empty() && t.Status().rfind(cancel_on, 0) == 0) t.Cancel();
    }
  };
  thread.Start();
  thread.WaitFor();
  run.Report = thread.Report();
  run.TempFolder = thread.TempFolder();
  // Every assembly a test makes must pass the built-in check of the output against its plan.
  if (run.Report.Success) {
    std::string failures;
    for (const std::string& failure : run.Report.Check.Failures) failures += failure + "\n";
    EXPECT_TRUE(run.Report.Check.Passed) << output << ":\n" << failures;
  }
  return run;
}

TTestProject::TTestProject(const std::string& project_path) {
  project.InitNew();
  std::string error;
  EXPECT_TRUE(project.SaveToFile(project_path, error)) << error;
  // Save() and the cache folder lookup in ExportProject work from the project's own state, so the
  // path is kept there.
  project.FileName = project_path;
}

TMediaItem* TTestProject::Add(const std::string& path) {
  TMediaInfo info;
  std::string error;
  EXPECT_TRUE(ProbeMedia(path, info, error)) << path << ": " << error;
  // The master comes from the first video item; a sound-only file added earlier leaves it unset.
  if (!project.HasMaster() && info.kind == TMediaKind::Video) project.SetMaster(info);
  return project.AddMedia(path, info);
}

void TTestProject::Save() {
  std::string error;
  EXPECT_TRUE(project.SaveToFile(project.FileName, error)) << error;
}

TTrack* TTestProject::Video(int n) { return project.TrackOfKind(TTrackKind::Video, n); }
TTrack* TTestProject::Audio(int n) { return project.TrackOfKind(TTrackKind::Audio, n); }

TClip* TTestProject::Place(TMediaItem* item, double src_in, double duration, double tl_start,
                           int video_track) {
  return project.AddClipLinked(Video(video_track), item, src_in, duration, tl_start);
}

TAssemblyPlan TTestProject::Plan() {
  TAssemblyPlan plan = PlanAssembly(project);
  if (!plan.Requests.empty()) {
    // Limited to this block: the scope's destructor uninstalls the dispatcher, so it must end
    // before RunExportThread installs its own.
    TDispatcherScope dispatcher;
    TGenerateThread generator(plan.Requests, project.master);
    generator.Start();
    generator.WaitFor();
    EXPECT_TRUE(generator.Error().empty()) << generator.Error();
    // The first plan was made while the inserts were still missing, so planning is repeated once
    // they are generated.
    plan = PlanAssembly(project);
  }
  EXPECT_TRUE(plan.Ok) << plan.Refusal;
  return plan;
}

TExportRun ExportProject(TTestProject& project, const std::string& output,
                         const TEncodeProfile& profile, const std::string& cancel_on,
                         const TExportSetup& setup) {
  TAssemblyPlan plan = project.Plan();
  // As the editor does: the sound's bridges are kept in the project's cache.
  const std::string cache = project.project.CacheDir();
  // The lambda holds cache and setup by reference, which works because the export finishes before
  // this call returns. The caller's setup runs last and can override the cache folder.
  return RunExportThread(plan.Video, plan.Audio, output, project.project.master, profile, false,
                         cancel_on, [&setup, &cache](TExportThread& thread) {
                           thread.SetCacheFolder(cache);
                           if (setup) setup(thread);
                         });
}

void ExpectPlayableWithLength(const std::string& path, double length, bool with_sound) {
  std::string errors;
  EXPECT_TRUE(DecodeErrors(path, errors)) << errors;
  EXPECT_EQ(errors, "") << path;
  TFileSpans spans;
  std::string error;
  // A failed ASSERT leaves only this function; the calling test goes on.
  ASSERT_TRUE(FileSpans(path, spans, error)) << error;
  ASSERT_TRUE(spans.Video.Present);
  EXPECT_NEAR(spans.Video.Start, 0, kFrame) << path;
  EXPECT_NEAR(spans.Video.End - spans.Video.Start, length, kFrame) << path;
  EXPECT_NEAR(spans.FormatDuration, length, kFrame) << path;
  if (with_sound) {
    ASSERT_TRUE(spans.Audio.Present) << path;
    EXPECT_NEAR(spans.Audio.Start, spans.Video.Start, kFrame) << path;
    EXPECT_NEAR(spans.Audio.End, spans.Video.End, kFrame) << path;
  }
}

// A 16 s 64x36 picture with a mono chirp (150 Hz to 6 kHz) as its sound.
bool MakeChirpSource(const std::string& path, std::string& error, int rate) {
  // The sine's phase is 150t + 5850t²/32 cycles, so its frequency is the derivative, 150 +
  // 5850t/16: 150 Hz at 0 s, 3075 Hz at 8 s and 6000 Hz at 16 s. The divisor 32 is twice the
  // duration, so the two must change together.
  return RunFixtureFfmpeg(
      {"-f",
       "lavfi",
       "-i",
       "testsrc2=s=64x36:r=25:d=16",
       "-f",
       "lavfi",
       "-i",
       "aevalsrc='0.4*sin(2*PI*(150*t+(6000-150)/32*t*t))':c=mono:d=16:s=" + std::to_string(rate),
       "-c:v",
       "libx264",
       "-preset",
       "veryfast",
       "-g",
       "25",
       "-pix_fmt",
       "yuv420p",
       "-c:a",
       "aac",
       "-b:a",
       "128k",
       path},
      error);
}

// Root mean square of a - b over [from, to).
double RmsDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int64_t from,
                     int64_t to, int64_t lag) {
  double sum = 0;
  int64_t n = 0;
  for (int64_t i = std::max<int64_t>(from, 0); i < to; ++i) {
    const int64_t j = i + lag;
    // Pairs that fall outside either array are left out of the mean: with lag -100, the first i
    // compared is 100.
    if (i >= static_cast<int64_t>(a.size()) || j < 0 || j >= static_cast<int64_t>(b.size()))
      continue;
    const double d = static_cast<double>(a[i]) - b[j];
    sum += d * d;
    ++n;
  }
  // A range with no overlapping pair also gives 0, the same value as identical samples.
  return n > 0 ? std::sqrt(sum / n) : 0;
}

std::string DecodeWarnings(const std::string& path) {
  // The frames reach the null output in the stream's own time base: in one of a frame of the
  // guessed rate, frames of a jittered source a few milliseconds apart would share a tick.
  const TToolRun run = RunTool(FixtureFfmpeg(), {"-nostdin", "-v", "warning", "-i", path,
                                                 "-enc_time_base", "-1", "-f", "null", "-"});
  // A failed run never yields an empty string, so comparing with "" catches it too.
  return run.ExitCode == 0 ? run.Err : "exit " + std::to_string(run.ExitCode) + ": " + run.Err;
}

// The CRC of every packet of the first sound stream, in order.
std::vector<std::string> SoundPacketHashes(const std::string& path) {
  const TToolRun run =
      RunTool(FfmpegPath(), {"-hide_banner", "-nostdin", "-v", "error", "-i", path, "-map", "0:a:0",
                             "-c", "copy", "-f", "framehash", "-hash", "crc32", "-"});
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  std::vector<std::string> hashes;
  std::istringstream lines(run.Out);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    // The hash is the last field of a framehash line, after the final space; lines starting with #
    // are headers.
    hashes.push_back(line.substr(line.rfind(' ') + 1));
  }
  return hashes;
}

TVideoSpec SmallSourceSpec(bool hevc, bool sound, int rotation) {
  TVideoSpec spec = hevc ? HevcSpec() : H264Spec();
  spec.width = 160;
  spec.height = 90;
  spec.duration = 3;
  spec.gop = 25;
  spec.audio_streams = sound ? 1 : 0;
  // Replaces whatever extra arguments the base spec holds.
  if (rotation != 0) spec.extra_args = {"-metadata:s:v:0", "rotate=" + std::to_string(rotation)};
  return spec;
}

double PlaceBackToBack(TTestProject& project, TMediaItem* item,
                       const std::vector<TEditPiece>& pieces) {
  double at = 0;
  for (const TEditPiece& piece : pieces) {
    // Pieces of 2 s and 1.5 s start at 0 and 2, and 3.5 is returned.
    project.Place(item, piece.In, piece.Length, at);
    at += piece.Length;
  }
  return at;
}
