// PushUndo / Undo on a 1 000-clip project, against a plain nlohmann::json dump of a document
// of the same size (the floor any JSON snapshot pays).
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "model/uProject.h"

namespace {

// Spreads 1000 clips over the first four tracks and 20 media items, so InitNew must have made at
// least four tracks. Clip 5 goes to track 1 with item 5, from 2.5 s in the source, 2 s long, at 10
// s on the timeline.
void BuildProject(TProject& p) {
  p.InitNew();
  TMediaInfo info;
  info.valid = true;
  info.kind = TMediaKind::Video;
  info.has_video = info.has_audio = true;
  info.video_codec = "h264";
  info.width = 1920;
  info.height = 1080;
  std::vector<TMediaItem*> items;
  for (int i = 0; i < 20; ++i)
    items.push_back(p.AddMedia("/media/recording " + std::to_string(i) + ".mp4", info));
  for (int i = 0; i < 1000; ++i)
    p.AddClip(p.tracks[i % 4].get(), items[i % 20], i * 0.5, 2.0, i * 2.0);
}

// Nothing changes the project between pushes, so each one takes a snapshot of the same 1000 clips.
void BM_PushUndo(benchmark::State& state) {
  TProject p;
  BuildProject(p);
  for (auto _ : state) {
    p.PushUndo();
    benchmark::DoNotOptimize(p.undo_stack.back().data());
  }
}

void BM_Undo(benchmark::State& state) {
  TProject p;
  BuildProject(p);
  for (auto _ : state) {
    // The push gives Undo an entry to take back in each iteration; it is kept out of the timing.
    state.PauseTiming();
    p.PushUndo();
    state.ResumeTiming();
    if (!p.Undo()) state.SkipWithError("undo failed");
  }
}

void BM_PlainJsonDumpSameSize(benchmark::State& state) {
  TProject p;
  BuildProject(p);
  // Parsed from the project's own JSON, so the document has its size; only the dump is timed.
  nlohmann::json doc = nlohmann::json::parse(p.ToJson());
  for (auto _ : state) {
    std::string text = doc.dump(2);
    benchmark::DoNotOptimize(text.data());
  }
}

}  // namespace

BENCHMARK(BM_PushUndo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Undo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainJsonDumpSameSize)->Unit(benchmark::kMillisecond);

namespace {
void BM_FromJsonOnly(benchmark::State& state) {
  TProject p;
  BuildProject(p);
  // Made once before the loop, leaving only the loading in the timing.
  std::string text = p.ToJson();
  std::string error;
  for (auto _ : state)
    if (!p.FromJson(text, error)) state.SkipWithError(error.c_str());
}
}  // namespace
BENCHMARK(BM_FromJsonOnly)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
