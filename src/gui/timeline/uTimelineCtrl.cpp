// TTimelineControl: construction, the view operations and the painting plumbing.
#include "timeline/uTimelineCtrl.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>

#include "media/uKeyframeThread.h"
#include "timeline/uTimelinePainter.h"

TTimelineControl::TTimelineControl(QWidget* parent) : QWidget(parent) {
  setObjectName("timeline");
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setAcceptDrops(true);
  // Every pixel comes from the off-screen bitmap, so Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// The worker is stopped while the control still exists.
TTimelineControl::~TTimelineControl() { StopKeyframeThread(); }

// Switches to another project, or to none. The drag is reset while project still points to the old
// content.
void TTimelineControl::SetProject(TProject* value) {
  ResetDrag();
  // Corrections wait for clips of the content shown so far; another content has other clips.
  pending_edges_.clear();
  if (!value) StopKeyframeThread();
  project = value;
  ClampVScroll();
  update();
}

void TTimelineControl::Refresh() { update(); }

const QImage& TTimelineControl::RenderBitmap() {
  // At least one pixel each way, because a QImage of zero size is null and cannot be painted on.
  // The bitmap is reallocated only when the size changes.
  QSize size(std::max(1, width()), std::max(1, height()));
  if (bitmap_.size() != size) bitmap_ = QImage(size, QImage::Format_RGB32);
  // Asked for on every repaint, so scrolling or zooming to other clips needs no request of its
  // own.
  RequestVisibleKeyframes();
  TTimelinePainter(*this, bitmap_).Paint();
  return bitmap_;
}

void TTimelineControl::paintEvent(QPaintEvent*) {
  RenderBitmap();
  QPainter(this).drawImage(0, 0, bitmap_);
}

void TTimelineControl::resizeEvent(QResizeEvent*) { update(); }

// ---- view operations ----

void TTimelineControl::SetCursorTime(double t) {
  double value = std::max(0.0, t);
  if (project) value = std::max(0.0, FrameGridOf(*project).Round(value));
  // Compared after rounding to the frame grid, so mouse moves within one frame neither repaint nor
  // raise the event.
  if (value == CursorTime) return;
  CursorTime = value;
  update();
  // Raised last, so a handler that reads CursorTime gets the new position.
  Raise(OnCursorChange);
}

int64_t TTimelineControl::CursorFrame() const {
  if (!project) return 0;
  return CursorGridOf(*project).NearestFrame(CursorTime);
}

void TTimelineControl::SetCursorFrame(int64_t frame) {
  if (!project) return;
  // Negative frames become 0; SetCursorTime then does the repaint and raises the event.
  SetCursorTime(CursorGridOf(*project).TimeOf(std::max<int64_t>(0, frame)));
}

void TTimelineControl::GoToFirstFrame() {
  if (!project) return;
  SetCursorFrame(CursorGridOf(*project).NearestFrame(FirstClipStart()));
  EnsureCursorVisible(false);
}

// The edit's end is where its last frame stops; the player has nothing to show there.
void TTimelineControl::GoToLastFrame() {
  if (!project) return;
  SetCursorFrame(CursorGridOf(*project).LastFrameBefore(ProjectEnd()));
  EnsureCursorVisible(false);
}

// Zooms while keeping the time under column x in place. With a 100-pixel header, x 300, scroll 10
// s and 50 pixels per second, the anchor is 14 s; factor 2 gives 100 pixels per second and scroll
// 12 s, which puts 14 s at x 300 again.
void TTimelineControl::ZoomAt(double factor, int x) {
  if (!project) return;
  double anchor = XToTime(x);
  PixelsPerSecond = std::clamp(PixelsPerSecond * factor, kMinZoom, kMaxZoom);
  // Uses the zoom after clamping, so the view does not drift when the zoom is already at its
  // limit.
  ScrollTime = anchor - (x - HeaderWidth) / PixelsPerSecond;
  ClampScroll();
  update();
}

void TTimelineControl::ZoomToFit() {
  if (!project) return;
  double span = project->Duration();
  // An empty project shows a minute. The 5% added below leaves room after the end: 100 s is fitted
  // as 105 s.
  if (span <= 0) span = 60;
  span *= 1.05;
  ScrollTime = 0;
  PixelsPerSecond = std::clamp(VisibleWidth() / span, kMinZoom, kMaxZoom);
  update();
}

void TTimelineControl::ClampScroll() {
  if (!project) return;
  ScrollTime = std::max(0.0, std::min(ScrollTime, project->Duration()));
}

void TTimelineControl::ClampVScroll() {
  if (!project) {
    VScroll = 0;
    return;
  }
  int visible = height() - RulerHeight;
  if (visible <= 0) visible = 1;
  // Allows half a track of space below the last one: five tracks of 60 pixels in a 200-pixel view
  // scroll by at most 300 + 30 - 200 = 130. A negative limit, when all tracks fit, becomes 0.
  int limit = TrackHeight * TrackCount() + TrackHeight / 2 - visible;
  VScroll = std::max(0, std::min(VScroll, std::max(limit, 0)));
}

// Centres the cursor if it is out of view, or in any case when forced.
void TTimelineControl::EnsureCursorVisible(bool force) {
  if (!project || PixelsPerSecond <= 0) return;
  double span = VisibleWidth() / PixelsPerSecond;
  if (!force && ScrollTime <= CursorTime && CursorTime <= ScrollTime + span) return;
  double scroll = std::max(0.0, CursorTime - span / 2);
  // A shift of less than one pixel would not be visible, so it causes no repaint.
  if (std::fabs(scroll - ScrollTime) * PixelsPerSecond < 1) return;
  ScrollTime = scroll;
  update();
}

void TTimelineControl::SetBusySpan(double from, double to) {
  if (std::fabs(from - BusyFrom) < kTimeEps && std::fabs(to - BusyTo) < kTimeEps) return;
  BusyFrom = from;
  BusyTo = to;
  update();
}

void TTimelineControl::SetWaveGain(double gain) {
  // The gain can only enlarge the wave, never shrink it.
  gain = std::clamp(gain, 1.0, 64.0);
  if (std::fabs(gain - WaveGain) < 0.001) return;
  WaveGain = gain;
  update();
}

double TTimelineControl::FirstClipStart() const {
  if (!project) return 0;
  // Infinity marks that no clip was found, even if there are tracks; the result is then 0.
  double first = std::numeric_limits<double>::infinity();
  for (const auto& track : project->tracks)
    for (const auto& clip : track->clips) first = std::min(first, clip->tl_start);
  return std::isinf(first) ? 0 : first;
}

double TTimelineControl::ProjectEnd() const { return project ? project->Duration() : 0; }

double TTimelineControl::TimeAtColumn(int x) const { return std::max(0.0, XToTime(x)); }

// The time the cursor would take at this column, rounded as in SetCursorTime but without moving
// it.
double TTimelineControl::CursorTimeAt(int x) const {
  double t = TimeAtColumn(x);
  return project ? std::max(0.0, FrameGridOf(*project).Round(t)) : t;
}
