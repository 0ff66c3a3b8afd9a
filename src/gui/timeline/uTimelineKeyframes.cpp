// TTimelineControl: keyframe indexes, made on a worker and kept by file. They feed the keyframe
// ticks of zoomed-in video clips and the edge mode after a left trim: a trim of a file whose
// index is not known yet keeps its edge mode and is corrected when the index arrives.
#include <QMetaObject>
#include <QPointer>
#include <cmath>

#include "base/uAppTypes.h"
#include "media/uKeyframeThread.h"
#include "platform/uPaths.h"
#include "timeline/uTimelineCtrl.h"

const TKeyframeIndex* TTimelineControl::KnownKeyframes(const std::string& file) const {
  auto it = keyframes_.find(file);
  return it == keyframes_.end() ? nullptr : &it->second;
}

bool TTimelineControl::KeyframesPending() const {
  return keyframe_thread_ || !keyframe_queue_.empty();
}

void TTimelineControl::RequestKeyframes(const std::string& file) {
  if (file.empty() || keyframes_.count(file) || keyframes_asked_.count(file)) return;
  keyframes_asked_.insert(file);
  if (!FileExists(file)) return;
  keyframe_queue_.push_back(file);
  if (!keyframe_thread_) StartKeyframeThread();
}

// The clips on screen whose ticks will be drawn at this zoom.
void TTimelineControl::RequestVisibleKeyframes() {
  if (!project || PixelsPerSecond < kKeyframeTickZoom) return;
  double from = XToTime(HeaderWidth), to = XToTime(width());
  for (const auto& track : project->tracks)
    for (const auto& clip : track->clips) {
      if (clip->kind != TClipKind::Video || clip->EndTime() < from || clip->tl_start > to) continue;
      const TMediaItem* item = project->FindMediaById(clip->media);
      if (item && !item->missing) RequestKeyframes(item->EffectivePath());
    }
}

void TTimelineControl::StartKeyframeThread() {
  if (keyframe_queue_.empty() || !project) return;
  std::vector<std::string> files;
  files.swap(keyframe_queue_);
  keyframe_thread_ = std::make_unique<TKeyframeThread>(project->CacheDir(), files);
  // Results and the end are passed on through the event loop, so they always arrive on the
  // GUI thread (tests run without a dispatcher) and never after the control is gone.
  QPointer<TTimelineControl> self(this);
  keyframe_thread_->OnIndex = [self](const std::string& file, bool ok,
                                     const TKeyframeIndex& index) {
    QMetaObject::invokeMethod(
        self,
        [self, file, ok, index] {
          if (self) self->KeyframesArrived(file, ok, index);
        },
        Qt::QueuedConnection);
  };
  keyframe_thread_->OnTerminate = [self](TWorkerThread*) {
    QMetaObject::invokeMethod(
        self,
        [self] {
          if (self) self->KeyframeThreadEnded();
        },
        Qt::QueuedConnection);
  };
  keyframe_thread_->Start();
}

void TTimelineControl::KeyframeThreadEnded() {
  if (keyframe_thread_ && !keyframe_thread_->Finished()) return;
  keyframe_thread_.reset();
  StartKeyframeThread();
}

void TTimelineControl::KeyframesArrived(const std::string& file, bool ok,
                                        const TKeyframeIndex& index) {
  if (!ok) return;  // no ticks, and the edge modes stay as they are
  keyframes_[file] = index;
  if (project)
    for (const auto& item : project->pool)
      if (item->EffectivePath() == file && !item->keyframes_loaded) {
        item->keyframes = index;
        item->keyframes_loaded = true;
      }
  CorrectPendingEdges(file, index);
  update();
}

// Trims made before the index was known: the edge mode of each clip still where the trim left
// it. A clip trimmed again, undone or gone is left alone.
void TTimelineControl::CorrectPendingEdges(const std::string& file, const TKeyframeIndex& index) {
  if (!project) return;
  bool changed = false;
  for (auto it = pending_edges_.begin(); it != pending_edges_.end();) {
    if (it->file != file) {
      ++it;
      continue;
    }
    for (const auto& track : project->tracks)
      for (const auto& clip : track->clips) {
        if (clip->id != it->clip_id || std::fabs(clip->src_in - it->src_in) > 1e-9) continue;
        const TMediaItem* item = project->FindMediaById(clip->media);
        if (!item || item->EffectivePath() != file) continue;
        TEdgeMode mode = EdgeModeForCut(index, clip->src_in);
        if (clip->edge_in != mode) {
          clip->edge_in = mode;
          changed = true;
        }
      }
    it = pending_edges_.erase(it);
  }
  if (changed) {
    project->Modified = true;
    Raise(OnEdit);
  }
}

void TTimelineControl::ApplyEdgeModeAfterTrim(TClip* clip) {
  const TMediaItem* item = project->FindMediaById(clip->media);
  if (!item) return;
  const TKeyframeIndex* index =
      item->keyframes_loaded ? &item->keyframes : KnownKeyframes(item->EffectivePath());
  if (index) {
    clip->edge_in = EdgeModeForCut(*index, clip->src_in);
    return;
  }
  if (item->missing) return;
  pending_edges_.push_back({clip->id, item->EffectivePath(), clip->src_in});
  RequestKeyframes(item->EffectivePath());
}

void TTimelineControl::StopKeyframeThread() {
  keyframe_thread_.reset();
  keyframe_queue_.clear();
  keyframes_asked_.clear();
}
