// Keeping the preview in step with the edit: the debounced rebuild (flattening, inserts, one
// sound description per audible track, the render plan), loading only what changed, seeking
// from the cursor, filtering the player's position reports, per-track volumes, play and pause.
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "app/uMainForm.h"
#include "app/uPreviewState.h"
#include "assembly/uBridgeChildren.h"
#include "assembly/uExportSplice.h"
#include "assembly/uGenerate.h"
#include "assembly/uPreviewEdit.h"
#include "assembly/uRenderPlan.h"
#include "base/uAppTypes.h"
#include "model/uFrameGrid.h"
#include "model/uProject.h"
#include "platform/uPaths.h"
#include "preview/uPreviewPlayer.h"
#include "timeline/uTimelineCtrl.h"
#include "tools/uFfmpegCmd.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

double SegmentsDuration(const TFlatSegmentArray& segments) {
  double total = 0;
  for (const TFlatSegment& segment : segments) total += segment.Duration;
  return total;
}

// Where the edit's last frame starts: a seek to the end itself, or beyond it, finds no frame
// and the player keeps whatever picture it had.
double LastFrameStart(const TProject& project, const TFlatSegmentArray& segments) {
  const TFrameGrid grid = CursorGridOf(project);
  return grid.TimeOf(grid.LastFrameBefore(SegmentsDuration(segments)));
}

}  // namespace

const TPreviewState& TMainForm::PreviewState() const { return *preview_; }

void TMainForm::ForgetLoadedPreview() {
  loaded_description_.clear();
  preview_->loaded_audio_key.clear();
}

void TMainForm::RequestPreviewRebuild() {
  rebuild_pending_ = true;
  tmrPreview->stop();
  tmrPreview->start();
}

void TMainForm::RebuildPreview() {
  // The children the next assembly's sound will take start while the user edits.
  WarmBridgeChildren(project_->master, kDefaultSoundStretches);
  // Without a player the render plan is still built: the strip and the status line need no
  // preview.
  if (preview_->generating) {
    RequestPreviewRebuild();
    return;
  }
  ++preview_->rebuilds;
  if (preview_->builder) {
    preview_->build_again = true;  // built from the newer edit once this one is in
    return;
  }
  preview_->builder = std::make_unique<TPreviewEditThread>(
      project_->ToJson(), project_->FileName, project_->UnsavedCacheDir, preview_->facts);
  preview_->builder->OnTerminate = [this](TWorkerThread*) {
    OnGuiThread([this] {
      const std::unique_ptr<TPreviewEditThread> done = std::move(preview_->builder);
      if (preview_->build_again) {
        preview_->build_again = false;
        RebuildPreview();
        return;
      }
      if (done) ApplyPreviewEdit(done->Edit());
    });
  };
  preview_->builder->Start();
}

// A worker's end notice comes through the hand-over, or on the worker's own thread when no
// hand-over is installed: what it starts always runs on the GUI thread, after the notice, when
// the worker may be freed.
void TMainForm::OnGuiThread(const std::function<void()>& fn) {
  QMetaObject::invokeMethod(this, fn, Qt::QueuedConnection);
}

void TMainForm::ApplyPreviewEdit(const TPreviewEdit& edit) {
  const bool playing = player_ && mpv_loaded_;
  if (!edit.Ok) {
    ShowRenderPlan(TRenderPlan{});
    if (!playing) return;
    player_->StopPlayback();
    ForgetLoadedPreview();
    UpdateTimeLabel();
    return;
  }
  ShowRenderPlan(edit.Plan);
  StartPlanFacts(edit.Needs);
  if (!playing) {
    ShowPlanStatus();
    return;
  }
  preview_->audio_descriptions = edit.AudioDescriptions;
  preview_->audio_tracks = edit.AudioTracks;
  preview_->picture_filter = edit.PictureFilter;
  if (edit.Requests.empty()) {
    // The rebuild the listing's end asks for loads it: a piece on the wrong clock would show
    // the file's end and move the cursor there.
    if (!edit.AwaitsClocks) LoadPreview(edit.Picture, edit.Clocks, edit.SeekRunIn);
    ShowPlanStatus();
    StartPreviewCopies(edit.Copies);
    return;
  }
  StartPreviewInserts(edit.Requests);
}

void TMainForm::StartPreviewCopies(const TGenRequests& copies) {
  TGenRequests to_make;
  for (const TGenRequest& copy : copies)
    if (!preview_->failed_copies.count(copy.OutPath)) to_make.push_back(copy);
  if (to_make.empty() || preview_->copier) return;
  preview_->copier = std::make_unique<TGenerateThread>(to_make, project_->master);
  TGenerateThread* copier = preview_->copier.get();
  copier->OnLog = [this](const std::string& line) { AddLog(Q(line)); };
  copier->OnTerminate = [this, to_make](TWorkerThread*) {
    OnGuiThread([this, to_make] {
      const std::unique_ptr<TGenerateThread> done = std::move(preview_->copier);
      const bool ok = done && done->Done() && done->Error().empty() && !done->Cancelled();
      if (ok) {
        RequestPreviewRebuild();
      } else if (done && !done->Cancelled()) {
        // The preview goes on playing the sources themselves.
        for (const TGenRequest& copy : to_make)
          if (!FileExists(copy.OutPath)) preview_->failed_copies.insert(copy.OutPath);
        AddLog(QStringLiteral("Не удалось скопировать источник для предпросмотра: ") +
               Q(done->Error()));
      }
    });
  };
  copier->Start();
}

void TMainForm::StartPreviewInserts(const TGenRequests& requests) {
  preview_->generating = true;
  SetBackgroundStatus(QStringLiteral("Готовлю вставки для предпросмотра..."));
  preview_->generator = std::make_unique<TGenerateThread>(requests, project_->master);
  TGenerateThread* generator = preview_->generator.get();
  preview_->generator_status.clear();
  generator->OnProgress = [this](TGenerateThread& thread) {
    preview_->generator_status = thread.Status();
    if (!thread.Status().empty()) SetBackgroundStatus(Q(thread.Status()));
  };
  generator->OnLog = [this](const std::string& line) { AddLog(Q(line)); };
  generator->OnTerminate = [this](TWorkerThread*) {
    OnGuiThread([this] {
      const std::unique_ptr<TGenerateThread> done = std::move(preview_->generator);
      preview_->generating = false;
      const bool ok = done && done->Done() && done->Error().empty() && !done->Cancelled();
      if (ok) {
        RequestPreviewRebuild();
      } else if (done && !done->Cancelled()) {
        AddLog(QStringLiteral("Не удалось подготовить вставки: ") + Q(done->Error()));
        SetStatus(QStringLiteral("Вставки подготовить не удалось."));
      }
    });
  };
  generator->Start();
}

void TMainForm::LoadPreview(const TFlatSegmentArray& segments, const TSourceClocks& clocks,
                            double run_in) {
  if (project_->HasMaster()) {
    // Each piece is drawn as the assembly draws it; filters need the pictures in memory, so
    // the decoder copies them back before the filter is set and only after it is gone.
    const std::string& filter = preview_->picture_filter;
    if (!filter.empty()) player_->SetHwdec("auto-copy");
    player_->SetVideoFilter(filter);
    if (filter.empty()) player_->SetHwdec("auto-safe");
  }
  const std::string description = PictureDescription(segments, clocks);
  player_->SetSeekRunIn(run_in);
  std::string audio_key;
  for (size_t i = 0; i < preview_->audio_descriptions.size(); ++i)
    audio_key += (i ? "|" : "") + preview_->audio_descriptions[i];
  preview_->segments = segments;
  if (description == loaded_description_ && audio_key == preview_->loaded_audio_key) return;
  // A cursor past the edit's end shows the edit's last frame.
  const double position = std::min(TimelineCursor(), LastFrameStart(*project_, segments));
  const double total = SegmentsDuration(segments);
  player_->SetAudioFiles(preview_->audio_descriptions);
  player_->LoadEdit(description, "start=" + SecondsToText(position) +
                                     ",pause=" + (player_->Paused() ? "yes" : "no"));
  ++preview_->loads;
  loaded_description_ = description;
  preview_->loaded_audio_key = audio_key;
  preview_->volume_key.clear();
  preview_->seek_target = position;
  preview_->seeking = true;
  preview_->seek_reports = 0;
  const int count = static_cast<int>(segments.size());
  SetBackgroundStatus(Q(InvariantFormat("Предпросмотр: %d %s, %s с", count,
                                        PluralRu(count, "кусок", "куска", "кусков").c_str(),
                                        SecondsToText(total).c_str())));
  UpdateTimeLabel();
}

bool TMainForm::PreviewLoaded() const {
  return player_ && player_->Started() && !loaded_description_.empty();
}

void TMainForm::SeekPreview(double t) {
  if (!PreviewLoaded()) return;
  t = std::min(t, LastFrameStart(*project_, preview_->segments));
  preview_->seek_target = t;
  preview_->seeking = true;
  preview_->seek_reports = 0;
  UpdatePreviewVolumes(t);
  player_->SeekTo(t);
}

void TMainForm::TimelineCursorMoved() {
  UpdateTimeLabel();
  if (!preview_->cursor_from_player) SeekPreview(TimelineCursor());
}

// The cursor is the editor's. A report after a seek the editor asked for only says that the
// player got there: its position may lie a little after the frame's start (a piece that
// starts early, a clock that rounds), and taking it would move the cursor off its frame. Only
// playback moves the cursor, to the frame on screen.
void TMainForm::PlayerPosition(double p) {
  if (preview_->seeking) {
    ++preview_->seek_reports;
    if (std::fabs(p - preview_->seek_target) > 0.35 && preview_->seek_reports < 90) return;
    preview_->seeking = false;
    return;
  }
  if (player_->Paused()) return;
  const TFrameGrid grid = CursorGridOf(*project_);
  const int64_t frame = grid.FrameShownAt(p);
  if (frame == timeline->CursorFrame()) return;
  UpdatePreviewVolumes(grid.TimeOf(frame));
  preview_->cursor_from_player = true;
  timeline->SetCursorFrame(frame);
  timeline->EnsureCursorVisible(false);
  preview_->cursor_from_player = false;
}

void TMainForm::UpdatePreviewVolumes(double t) {
  std::vector<double> volumes;
  std::string key, listed;
  for (const std::string& id : preview_->audio_tracks) {
    const TTrack* track = nullptr;
    for (const auto& candidate : project_->tracks)
      if (candidate->id == id) track = candidate.get();
    const TClip* clip = track ? track->ClipAt(t) : nullptr;
    const double volume = clip ? clip->volume : 1.0;
    volumes.push_back(volume);
    key += (key.empty() ? "" : ",") + SecondsToText(volume);
    listed +=
        (listed.empty() ? "" : ", ") + (track ? track->name : id) + "=" + SecondsToText(volume);
  }
  if (key == preview_->volume_key) return;
  preview_->volume_key = key;
  AddLog(Q("Громкости на " + SecondsToText(t) + ": " + listed));
  player_->SetAudioVolumes(volumes);
  if (!player_->AudioGraph().empty()) AddLog(Q("Цепочка звука: " + player_->AudioGraph()));
}

void TMainForm::TogglePlay() {
  if (!PreviewLoaded()) return;
  if (player_->Paused()) timeline->EnsureCursorVisible(false);
  player_->TogglePause();
}

void TMainForm::StopPreviewWorkers() {
  preview_->builder.reset();
  if (preview_->generator) preview_->generator->Cancel();
  preview_->generator.reset();
  preview_->generating = false;
  if (preview_->copier) preview_->copier->Cancel();
  preview_->copier.reset();
  preview_->facts_worker.reset();
  if (preview_->mpv_loader.joinable()) preview_->mpv_loader.join();
}
