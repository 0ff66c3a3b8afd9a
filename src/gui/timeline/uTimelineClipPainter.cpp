// TTimelinePainter: one clip with its decorations, in the order they are stacked.
#include <QPolygon>
#include <algorithm>
#include <cmath>

#include "model/uEditOps.h"
#include "timeline/uTimelinePainter.h"
#include "timeline/uTimelineStyle.h"

namespace {

// Selection wins over the kind of clip; video and black clips share the default colour.
const QColor& ClipFill(const TClip& clip) {
  if (clip.selected) return TTimelineColors::ClipSelected;
  switch (clip.kind) {
    case TClipKind::Image:
      return TTimelineColors::ClipImage;
    case TClipKind::Audio:
      return TTimelineColors::ClipAudio;
    default:
      return TTimelineColors::ClipVideo;
  }
}

const QColor& EdgeColor(TEdgeMode mode) {
  return mode == TEdgeMode::Precise ? TTimelineColors::EdgePrecise : TTimelineColors::EdgeSnap;
}

// Cuts after the last separator of either style, so a path saved with backslashes also works:
// "D:\a/b.mkv" gives "b.mkv". Without a separator lastIndexOf gives -1 and the whole text is
// returned.
QString FileNameOf(const std::string& path) {
  QString text = QString::fromStdString(path);
  int slash = std::max(text.lastIndexOf('/'), text.lastIndexOf('\\'));
  return slash >= 0 ? text.mid(slash + 1) : text;
}

}  // namespace

// Null when the clip's media id is not in the map; callers must check, as a black or orphaned clip
// is still painted.
const TMediaItem* TTimelinePainter::MediaOf(const TClip& clip) {
  auto it = media_by_id_.find(clip.media);
  return it == media_by_id_.end() ? nullptr : it->second;
}

// Peaks are looked up by the item's address and loaded on the first request. The result is stored
// even when it is not valid, so a failed load is not repeated for each clip of the same file.
const TPeaks& TTimelinePainter::PeaksOf(const TMediaItem& item) {
  auto it = peaks_.find(&item);
  if (it == peaks_.end())
    it = peaks_.emplace(&item, GetPeaks(cache_dir_, item.EffectivePath())).first;
  return it->second;
}

// Paints from the bottom up, so the order of the calls is the stacking order: body, offline
// hatching, edge strips, content, fades, level and finally the text. Decorations drop out as the
// clip gets narrower, the text first at 40 pixels and the edge strips last at 6.
void TTimelinePainter::PaintClip(const TClip& clip, int top) {
  TClipBox box = view_.ClipBox(clip, top);
  if (!box.visible) return;
  const TPixRect& r = box.rect;
  // The outline as a fill under the body: two fills instead of five.
  Fill(r.left, r.top, r.right, r.bottom, TTimelineColors::ClipOutline);
  // Leaves one pixel of the outline colour visible on each side.
  Fill(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1, ClipFill(clip));
  const TMediaItem* item = MediaOf(clip);
  if (item && item->missing) PaintOffline(r);
  if (r.Width() > 6) PaintEdgeStrips(clip, r);
  if (clip.kind == TClipKind::Audio) PaintWaveform(clip, r);
  // Below this zoom no ticks are drawn.
  if (clip.kind == TClipKind::Video && item &&
      view_.PixelsPerSecond >= TTimelineView::kKeyframeTickZoom)
    PaintKeyframes(clip, *item, r);
  if (clip.kind == TClipKind::Video || clip.kind == TClipKind::Image) PaintTransformBox(r);
  // Black clips get neither fades nor a level line.
  if (clip.kind != TClipKind::Black) {
    if (r.Width() > 7) PaintFades(clip, r, top);
    if (r.Width() > 11) PaintLevel(clip, r, top);
  }
  if (r.Width() > 40) PaintClipText(clip, r, top);
}

// Diagonal hatching over the body: the clip's file is gone, assembly and preview cannot use it.
void TTimelinePainter::PaintOffline(const TPixRect& r) {
  // The clip region excludes the outline and cuts off the line ends that the loop below draws
  // outside the body.
  p_.setClipRect(r.left + 1, r.top + 1, r.Width() - 2, r.Height() - 2);
  p_.setPen(QPen(TTimelineColors::Offline, 2));
  pen_set_ = false;  // the shared pen helper must set its pen again
  int height = r.Height();
  // Each line rises by the clip's height over the same width, so the first must start that far to
  // the left to cover the upper left corner: with left 100 and height 40 it runs from x 60 at the
  // bottom to x 100 at the top.
  for (int x = r.left - height; x < r.right; x += 9) p_.drawLine(x, r.bottom, x + height, r.top);
  p_.setClipping(false);
}

void TTimelinePainter::PaintEdgeStrips(const TClip& clip, const TPixRect& r) {
  Fill(r.left + 1, r.top + 1, r.left + 1 + kEdgeStrip, r.bottom - 1, EdgeColor(clip.edge_in));
  Fill(r.right - 1 - kEdgeStrip, r.top + 1, r.right - 1, r.bottom - 1, EdgeColor(clip.edge_out));
}

// A tick at the foot of the clip for every keyframe of its file within it: where a snap cut
// or a snap trim lands. Ticks closer than 4 pixels to the previous one are left out.
void TTimelinePainter::PaintKeyframes(const TClip& clip, const TMediaItem& item,
                                      const TPixRect& r) {
  const TKeyframeIndex* index = view_.KnownKeyframes(item.EffectivePath());
  if (!index || index->AllFrames || index->Times.empty()) return;
  double offset = clip.tl_start - clip.src_in;  // timeline time of source time 0
  // The range, in source time, is the part of the file that is both inside the clip and inside its
  // drawn box. With tl_start 30 and src_in 10 the offset is 20, so a keyframe at 12 s is drawn at
  // 32 s on the timeline.
  double from = std::max(clip.src_in, view_.XToTime(r.left) - offset);
  double to = std::min(clip.src_in + clip.duration, view_.XToTime(r.right) - offset);
  const TDoubleArray& times = index->Times;
  // The binary search needs Times in ascending order; it skips the keyframes before the range
  // instead of walking a long file from its start.
  auto it = std::lower_bound(times.begin(), times.end(), from - kTimeEps);
  // Far enough to the left that the first tick always passes the distance test.
  int last = -1000;
  for (; it != times.end() && *it <= to + kTimeEps; ++it) {
    int x = view_.TimeToX(*it + offset);
    // Also keeps ticks off the outline; a skipped one does not move last, so the distance is
    // measured from the last tick drawn.
    if (x <= r.left || x >= r.right - 2 || x - last < 4) continue;
    // Two adjacent columns make the tick two pixels wide; a short mark at the top repeats its
    // position.
    VLine(x, r.bottom - 12, r.bottom - 2, TTimelineColors::Keyframe);
    VLine(x + 1, r.bottom - 12, r.bottom - 2, TTimelineColors::Keyframe);
    VLine(x, r.top + 1, r.top + 3, TTimelineColors::Keyframe);
    last = x;
  }
}

// Draws one vertical line per pixel column, mirrored around the middle, from the single peak at
// that column's time. Nothing is drawn without audio or valid peaks.
void TTimelinePainter::PaintWaveform(const TClip& clip, const TPixRect& r) {
  const TMediaItem* item = MediaOf(clip);
  if (!item || !item->info.has_audio) return;
  const TPeaks& peaks = PeaksOf(*item);
  if (!peaks.Valid || peaks.PeaksPerSecond <= 0 || peaks.Peaks.empty()) return;
  int middle = (r.top + r.bottom) / 2;
  int half = (r.bottom - r.top) / 2 - 2;
  // The half height already has a two-pixel margin taken off; a flatter clip has no room for a
  // wave.
  if (half <= 1) return;
  double rate = peaks.PeaksPerSecond;
  double gain = view_.WaveGain;
  long long count = static_cast<long long>(peaks.Peaks.size());
  double offset = clip.src_in - clip.tl_start;
  for (int x = r.left + 1; x <= r.right - 2; ++x) {
    double source = view_.XToTime(x) + offset;
    if (source < 0) continue;
    // With 100 peaks per second, src_in 2 and tl_start 5, the column at 6 s shows source time 3 s,
    // which is peak 300.
    long long index = static_cast<long long>(rate * source);
    if (index < 0 || index >= count) continue;
    // Gain saturates at full height instead of leaving the clip: a peak of 100 at gain 4 gives
    // 400, cut to 255. In a half height of 30, a value of 128 reaches 15 pixels each way.
    int value = std::min(255, static_cast<int>(std::lround(peaks.Peaks[index] * gain)));
    int d = value * half / 255;
    if (d > 0) VLine(x, middle - d, middle + d, TTimelineColors::Wave);
  }
}

void TTimelinePainter::PaintTransformBox(const TPixRect& r) {
  TPixRect box = TTimelineView::TransformBoxRect(r);
  if (box.Empty()) return;
  Fill(box.left, box.top, box.right, box.bottom, TTimelineColors::BoxFill);
  Frame(box.left, box.top, box.right, box.bottom, TTimelineColors::ClipOutline);
  Frame(box.left + 4, box.top + 4, box.right - 4, box.bottom - 4, TTimelineColors::BoxFrame);
}

// Shades the part of the clip taken away by each fade as a triangle above the ramp, then draws the
// handles.
void TTimelinePainter::PaintFades(const TClip& clip, const TPixRect& r, int top) {
  int left = r.left;
  int right = r.right - 1;
  int upper = r.top;
  int lower = r.bottom - 1;
  Pen(TTimelineColors::FadeLine);
  p_.setBrush(TTimelineColors::FadeFill);
  if (clip.fade_in > kTimeEps) {
    // A fade longer than the clip is cut at its far edge, so the triangle never leaves the box.
    int x = std::min(view_.TimeToX(clip.tl_start + clip.fade_in), right);
    if (x > left) {
      const QPoint corners[3] = {QPoint(left, lower), QPoint(left, upper), QPoint(x, upper)};
      p_.drawPolygon(corners, 3);
    }
  }
  if (clip.fade_out > kTimeEps) {
    int x = std::max(view_.TimeToX(clip.EndTime() - clip.fade_out), left);
    if (x < right) {
      const QPoint corners[3] = {QPoint(right, lower), QPoint(right, upper), QPoint(x, upper)};
      p_.drawPolygon(corners, 3);
    }
  }
  p_.setBrush(Qt::NoBrush);
  // Handles come after both triangles so that neither covers them, and they do not depend on a
  // fade being set.
  for (bool fade_in : {true, false}) {
    TPixRect handle = view_.FadeHandleRect(clip, top, fade_in);
    if (!handle.Empty())
      Fill(handle.left, handle.top, handle.right, handle.bottom, TTimelineColors::FadeLine);
  }
}

void TTimelinePainter::PaintLevel(const TClip& clip, const TPixRect& r, int top) {
  double level = TTimelineView::LevelOf(clip);
  // Keeps the line inside the outline at the extremes of the level.
  int y = std::clamp(view_.LevelToY(level, top), r.top + 1, r.bottom - 2);
  HLine(r.left + 1, r.right - 2, y, TTimelineColors::Level);
  TPixRect handle = view_.LevelHandleRect(clip, top);
  if (handle.Empty()) return;
  Fill(handle.left, handle.top, handle.right, handle.bottom, TTimelineColors::LevelHandle);
  Frame(handle.left, handle.top, handle.right, handle.bottom, TTimelineColors::LevelHandleLine);
  // The percentage needs a wide clip; a level of 0.5 reads "50%".
  if (r.Width() > 130) {
    QString percent = QString::number(std::lround(level * 100)) + "%";
    Text(handle.right + 6, y - 7, percent, font_level_, TTimelineColors::Level);
  }
}

void TTimelinePainter::PaintClipText(const TClip& clip, const TPixRect& r, int top) {
  const TMediaItem* item = MediaOf(clip);
  // Two different cases: the clip has no media item at all, or the item is known but its file is
  // missing, in which case the name is still shown.
  QString name = item ? FileNameOf(item->path) : QString::fromUtf8("(нет файла)");
  if (item && item->missing) name += QString::fromUtf8(" — нет файла");
  QString length = QString::fromStdString(SecondsToText(clip.duration)) + QString::fromUtf8(" с");
  // Names stay inside their own clip instead of running over the neighbours.
  p_.setClipRect(r.left, r.top, r.Width(), r.Height());
  Text(r.left + 7, top + 7, name, font_clip_, TTimelineColors::ClipText);
  Text(r.left + 7, top + 23, length, font_clip_, TTimelineColors::ClipText);
  p_.setClipping(false);
}
