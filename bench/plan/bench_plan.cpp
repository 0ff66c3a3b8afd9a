// PlanAssembly on long timelines: linked picture and sound clips back to back from 20 files,
// every fifth one on the second picture track over the first (so stretches change their top
// clip), a few gaps. The clip count is the argument; the target is 100 000 clips in under 1 s.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "assembly/uExportCommand.h"
#include "model/uProject.h"

namespace {

TMediaInfo SourceInfo() {
  TMediaInfo info;
  info.valid = true;
  info.kind = TMediaKind::Video;
  info.duration = 3600;
  info.has_video = info.has_audio = true;
  info.video_codec = "h264";
  info.pix_fmt = "yuv420p";
  info.width = 1920;
  info.height = 1080;
  info.fps_num = 25;
  info.fps_den = 1;
  info.audio_codec = "aac";
  info.sample_rate = 48000;
  info.channels = 2;
  return info;
}

// clips counts every clip, sound clips included.
void BuildTimeline(TProject& project, int clips) {
  project.InitNew();
  project.FileName = "/nonexistent/bench-plan/edit.ruko";
  project.master = SourceInfo();
  std::vector<TMediaItem*> items;
  for (int i = 0; i < 20; ++i)
    items.push_back(project.AddMedia("/media/take " + std::to_string(i) + ".mp4", SourceInfo()));
  double t = 0;
  for (int i = 0; i < clips / 2; ++i) {
    const bool upper = i % 5 == 4;
    TTrack* track = project.tracks[upper ? 1 : 0].get();
    project.AddClipLinked(track, items[i % 20], i % 600, upper ? 0.5 : 1.0, upper ? t - 0.5 : t);
    if (!upper) t += 1.0 + (i % 97 == 0 ? 0.25 : 0);
  }
}

void BM_PlanAssembly(benchmark::State& state) {
  TProject project;
  BuildTimeline(project, static_cast<int>(state.range(0)));
  size_t segments = 0;
  for (auto _ : state) {
    TAssemblyPlan plan = PlanAssembly(project);
    segments = plan.Video.size() + plan.Audio.size();
    benchmark::DoNotOptimize(plan.Video.data());
  }
  state.counters["segments"] = static_cast<double>(segments);
}

}  // namespace

BENCHMARK(BM_PlanAssembly)
    ->Arg(1000)
    ->Arg(8000)
    ->Arg(16000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

BENCHMARK_MAIN();
