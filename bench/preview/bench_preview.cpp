// The preview rebuild after an edit of a 2 000-clip project (flattening, the assembly plan
// from the sources' listings, the picture and sound descriptions: everything the debounced
// rebuild computes on its builder thread, and the snapshot the GUI thread takes for it),
// against one full paint of the same project's timeline in a 1 600 x 400
// control. 1 000 linked video and sound pairs on 4 + 4 tracks from 20 sources of 60 s, each
// listed as 1 500 packets with a keyframe every second. Runs on Qt's offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>
#include <map>

#include "model/uProject.h"
#include "assembly/uPreviewEdit.h"
#include "timeline/uTimelineCtrl.h"

namespace {

constexpr int kClipPairs = 1000;

TSourceFacts Listing() {
  TSourceFacts facts;
  facts.Ok = true;
  facts.Codec = "h264";
  facts.FrameDuration = 0.04;
  facts.ReachesEnd = true;
  for (int i = 0; i < 1500; ++i) {
    TSourcePacket packet;
    packet.Pts = packet.Dts = i * 0.04;
    packet.HasDts = true;
    packet.Duration = 0.04;
    packet.Key = i % 25 == 0;
    packet.Pos = 1000 + i * 4000;
    packet.Size = 4000;
    facts.Packets.push_back(packet);
  }
  return facts;
}

struct TBench {
  TProject project;
  TPlanFacts facts;
  TTimelineControl control;
  TClip* edited = nullptr;

  TBench() {
    project.InitNew();
    for (int i = 0; i < 2; ++i) project.AddTrack("V" + std::to_string(3 + i), TTrackKind::Video);
    project.EnsureAudioTracks();
    project.FileName = "/tmp/ruko-bench-preview/bench.ruko";
    TMediaInfo info;
    info.valid = true;
    info.kind = TMediaKind::Video;
    info.has_video = info.has_audio = true;
    info.duration = 60;
    info.video_codec = "h264";
    info.pix_fmt = "yuv420p";
    info.width = 1920;
    info.height = 1080;
    info.fps_num = 25;
    info.fps_den = 1;
    info.audio_codec = "aac";
    info.sample_rate = 48000;
    info.channels = 2;
    project.SetMaster(info);
    std::vector<TMediaItem*> items;
    for (int i = 0; i < 20; ++i) {
      items.push_back(project.AddMedia("/media/take " + std::to_string(i) + ".mp4", info));
      facts.Set(items.back()->path, Listing());
    }
    for (int i = 0; i < kClipPairs; ++i) {
      TTrack* track = project.TrackOfKind(TTrackKind::Video, i % 4);
      // Snap starts inside GOPs, so many copies are pulled to a keyframe.
      TClip* clip = project.AddClipLinked(track, items[i % 20], (i % 7) * 3.0 + 0.3, 2.0,
                                          (i / 4) * 2.4 + (i % 4) * 0.6);
      if (i == kClipPairs / 2) edited = clip;
    }
    control.TrackHeight = 46;
    control.resize(1600, 400);
    control.SetProject(&project);
    control.ZoomToFit();
  }
};

TBench& Bench() {
  static TBench bench;
  return bench;
}

std::map<std::string, double> g_ms;

void BM_RebuildAfterEdit(benchmark::State& state) {
  TBench& bench = Bench();
  bool forth = true;
  size_t pieces = 0;
  for (auto _ : state) {
    bench.edited->tl_start += forth ? 0.04 : -0.04;  // the edit: a clip nudged by a frame
    forth = !forth;
    const TPreviewEdit edit = BuildPreviewEdit(bench.project, bench.facts);
    const std::string picture = PictureDescription(edit.Picture, edit.Clocks);
    benchmark::DoNotOptimize(picture.data());
    pieces = edit.Plan.Stretches.size();
  }
  state.counters["stretches"] = static_cast<double>(pieces);
}

// What the GUI thread itself spends on a rebuild: the snapshot handed to the builder thread.
void BM_RebuildGuiThreadPart(benchmark::State& state) {
  TBench& bench = Bench();
  for (auto _ : state) benchmark::DoNotOptimize(bench.project.ToJson().data());
}

void BM_TimelinePaint(benchmark::State& state) {
  TBench& bench = Bench();
  for (auto _ : state) benchmark::DoNotOptimize(bench.control.RenderBitmap().constBits());
}

BENCHMARK(BM_RebuildAfterEdit)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_RebuildGuiThreadPart)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_TimelinePaint)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.aggregate_name == "median")
        g_ms[run.run_name.function_name] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double rebuild = g_ms["BM_RebuildAfterEdit"], paint = g_ms["BM_TimelinePaint"];
  const double gui = g_ms["BM_RebuildGuiThreadPart"];
  if (paint > 0) {
    std::printf(
        "rebuild after an edit (builder thread) %.2f ms, one timeline paint %.2f ms: "
        "ratio %.1f\n",
        rebuild, paint, rebuild / paint);
    std::printf("the GUI thread's part of it (project snapshot) %.2f ms: ratio %.1f\n", gui,
                gui / paint);
  }
  return 0;
}
