// The timeline under load: 2 000 clips on 8 tracks (linked video and sound pairs, waveforms
// from a peaks cache), in a 1 600 x 400 control. Measures one full paint (everything in view,
// and zoomed in to 20 px/s with texts and dense waveforms) and one move-drag step with
// snapping over all clips, then prints each against the floor: QPainter filling the same
// 2 000 rectangles into an image of the same size. Runs on Qt's offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "media/uWaveform.h"
#include "model/uProject.h"
#include "timeline/uTimelineCtrl.h"

namespace {

constexpr int kClipPairs = 1000;  // each a video clip and its sound clip: 2 000 clips
constexpr int kWidth = 1600;
constexpr int kHeight = 400;
constexpr int kTrackHeight = 46;  // 8 rows fit in 400 pixels under the ruler

std::string g_folder;  // temporary project folder with the peaks cache

void BuildProject(TProject& project) {
  project.InitNew();
  for (int i = 0; i < 2; ++i) project.AddTrack("V" + std::to_string(3 + i), TTrackKind::Video);
  project.EnsureAudioTracks();
  project.FileName = g_folder + "bench.ruko";
  TMediaInfo info;
  info.valid = true;
  info.kind = TMediaKind::Video;
  info.has_video = info.has_audio = true;
  info.duration = 60;
  std::vector<TMediaItem*> items;
  for (int i = 0; i < 20; ++i) {
    TMediaItem* item = project.AddMedia("/media/take " + std::to_string(i) + ".mp4", info);
    std::vector<uint8_t> peaks;
    for (int p = 0; p < 6000; ++p) peaks.push_back(static_cast<uint8_t>((p * 31 + i * 7) % 255));
    std::string path = PeaksCachePath(project.CacheDir(), item->EffectivePath());
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << PeaksToBytes(100, peaks);
    items.push_back(item);
  }
  for (int i = 0; i < kClipPairs; ++i) {
    TTrack* track = project.TrackOfKind(TTrackKind::Video, i % 4);
    double start = (i / 4) * 2.4;
    project.AddClipLinked(track, items[i % 20], (i % 7) * 3.0, 2.0, start);
  }
}

struct TBench {
  TProject project;
  TTimelineControl control;
  TBench() {
    BuildProject(project);
    control.TrackHeight = kTrackHeight;
    control.resize(kWidth, kHeight);
    control.SetProject(&project);
    control.ZoomToFit();
  }
};

TBench& Bench() {
  static TBench bench;
  return bench;
}

void Mouse(QWidget* widget, QEvent::Type type, int x, int y, Qt::MouseButton button,
           Qt::MouseButtons held) {
  QPointF point(x, y);
  QMouseEvent event(type, point, widget->mapToGlobal(point), button, held, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

void BM_FullPaintAllInView(benchmark::State& state) {
  TBench& bench = Bench();
  bench.control.ZoomToFit();
  for (auto _ : state) benchmark::DoNotOptimize(bench.control.RenderBitmap().constBits());
}

void BM_FullPaintZoomedIn(benchmark::State& state) {
  TBench& bench = Bench();
  bench.control.PixelsPerSecond = 20;
  bench.control.ScrollTime = 100;
  for (auto _ : state) benchmark::DoNotOptimize(bench.control.RenderBitmap().constBits());
  bench.control.ZoomToFit();
}

// One pointer move of a clip drag: snapping against all 2 000 clips, re-sorting the track, and
// (with repaint) the frame the user then sees.
void MoveDrag(benchmark::State& state, bool repaint, bool ripple) {
  TBench& bench = Bench();
  TTimelineControl& control = bench.control;
  control.ZoomToFit();
  bench.project.ripple_enabled = ripple;
  bench.project.ripple_mode = TRippleMode::All;
  const TClip& clip = *bench.project.tracks[0]->clips[100];
  int x = control.TimeToX(clip.tl_start + clip.duration / 2);
  int y = control.TrackTop(0) + 12;
  Mouse(&control, QEvent::MouseButtonPress, x, y, Qt::LeftButton, Qt::LeftButton);
  int step = 0;
  for (auto _ : state) {
    int to = x + 10 + (step++ % 2) * 7;
    Mouse(&control, QEvent::MouseMove, to, y, Qt::NoButton, Qt::LeftButton);
    if (repaint) benchmark::DoNotOptimize(control.RenderBitmap().constBits());
  }
  Mouse(&control, QEvent::MouseButtonRelease, x, y, Qt::LeftButton, Qt::NoButton);
  // Back to the layout the other runs expect.
  if (!bench.project.Undo()) state.SkipWithError("undo failed");
  bench.project.ripple_enabled = false;
  control.SetProject(&bench.project);
}

void BM_MoveDragStep(benchmark::State& state) { MoveDrag(state, false, false); }
void BM_MoveDragStepWithRepaint(benchmark::State& state) { MoveDrag(state, true, false); }
void BM_MoveDragStepRippleAllWithRepaint(benchmark::State& state) { MoveDrag(state, true, true); }

// The floor: the same clip rectangles, plain filled.
void BM_PlainRectangles(benchmark::State& state) {
  TBench& bench = Bench();
  bench.control.ZoomToFit();
  std::vector<QRect> rects;
  for (int i = 0; i < bench.control.TrackCount(); ++i)
    for (const auto& clip : bench.project.tracks[i]->clips) {
      TClipBox box = bench.control.ClipBox(*clip, bench.control.TrackTop(i));
      if (box.visible)
        rects.emplace_back(box.rect.left, box.rect.top, box.rect.Width(), box.rect.Height());
    }
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  QColor fill(0x6B, 0x4A, 0x2A);
  for (auto _ : state) {
    QPainter painter(&image);
    painter.fillRect(image.rect(), Qt::black);
    for (const QRect& rect : rects) painter.fillRect(rect, fill);
    painter.end();
    benchmark::DoNotOptimize(image.constBits());
  }
  state.counters["rects"] = static_cast<double>(rects.size());
}

// Keeps each run's time per iteration so the ratios can be printed at the end.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      const std::string& name = run.run_name.function_name;
      // With repetitions the median stands for the benchmark.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        medians_[name] = seconds;
      else if (run.run_type == Run::RT_Iteration && !medians_.count(name))
        seconds_[name] = seconds;
    }
  }
  void PrintRatios() {
    for (const auto& [name, seconds] : medians_) seconds_[name] = seconds;
    auto floor = seconds_.find("BM_PlainRectangles");
    if (floor == seconds_.end() || floor->second <= 0) return;
    std::printf("\n%-42s %10s %8s %12s\n", "", "ms", "x floor", "of 16.7 ms");
    for (const auto& [name, seconds] : seconds_)
      std::printf("%-42s %10.3f %8.1f %11.1f%%\n", name.c_str(), seconds * 1e3,
                  seconds / floor->second, seconds * 1e3 / (1000.0 / 60) * 100);
  }

 private:
  std::map<std::string, double> seconds_;
  std::map<std::string, double> medians_;
};

}  // namespace

BENCHMARK(BM_FullPaintAllInView)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullPaintZoomedIn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoveDragStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoveDragStepWithRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoveDragStepRippleAllWithRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRectangles)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("ruko-bench-timeline-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  g_folder = folder.string() + "/";
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  std::filesystem::remove_all(folder);
  return 0;
}
