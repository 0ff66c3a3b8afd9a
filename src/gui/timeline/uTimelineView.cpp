/*
 * Converts between timeline units and pixels, and finds which track, clip or handle lies under a
 * point. TimeToX and TrackTop carry the scroll and zoom, and the rectangle functions build on
 * them. The hit tests query those same rectangles, so what is drawn and what can be grabbed stay
 * in step. Results are computed from the current fields on each call, with nothing cached, so a
 * change to zoom or scroll takes effect at once.
 */
#include "timeline/uTimelineView.h"

#include <algorithm>
#include <cmath>

namespace {

// Columns far outside any screen are clamped so the conversion to int stays defined.
int RoundToPixel(double value) {
  // The bound fits a 32-bit int with room to spare for the header width or row offset that callers
  // add afterwards.
  return static_cast<int>(std::lround(std::clamp(value, -1e9, 1e9)));
}

}  // namespace

// With scroll 10, zoom 20 and a header of 150, t = 12.5 gives 50 + 150 = 200. Times before
// ScrollTime land left of the header's edge, so callers clip.
int TTimelineView::TimeToX(double t) const {
  return RoundToPixel((t - ScrollTime) * PixelsPerSecond) + HeaderWidth;
}

// Inverts TimeToX to within its pixel rounding. Columns left of the time area give times before
// ScrollTime, possibly negative.
double TTimelineView::XToTime(int x) const {
  if (PixelsPerSecond <= 0) return ScrollTime;
  return (x - HeaderWidth) / PixelsPerSecond + ScrollTime;
}

int TTimelineView::VisibleWidth() const {
  int width = ClientWidth() - HeaderWidth;
  // At least 1, so the result can be used as a divisor in a window narrower than the header.
  return width > 0 ? width : 1;
}

// The index is not range-checked, and the result is negative for rows scrolled far enough up.
int TTimelineView::TrackTop(int index) const { return index * TrackHeight + RulerHeight - VScroll; }

int TTimelineView::TrackCount() const {
  return project ? static_cast<int>(project->tracks.size()) : 0;
}

int TTimelineView::TracksBottom() const {
  int count = TrackCount();
  return count > 0 ? TrackTop(count - 1) + TrackHeight : RulerHeight;
}

int TTimelineView::TrackAt(int y) const {
  if (!project || y < RulerHeight || TrackHeight <= 0) return -1;
  int offset = y + VScroll - RulerHeight;
  // Needed because integer division rounds toward zero: with a negative scroll, an offset of -10
  // would otherwise count as track 0.
  if (offset < 0) return -1;
  int index = offset / TrackHeight;
  return index < TrackCount() ? index : -1;
}

TClipHit TTimelineView::ClipAtPoint(int x, int y) const {
  TClipHit hit;
  if (x < HeaderWidth) return hit;
  int track = TrackAt(y);
  if (track < 0) return hit;
  TClip* clip = project->tracks[track]->ClipAt(XToTime(x));
  // The track is reported only together with a clip; empty space in a row leaves it at -1.
  if (clip) hit = {track, clip};
  return hit;
}

// Returns -1 for the start, 1 for the end and 0 for neither. Columns just outside the clip count
// too, as the distance is taken on both sides.
int TTimelineView::EdgeAt(int x, const TClip& clip) const {
  int L = TimeToX(clip.tl_start);
  int R = TimeToX(clip.EndTime());
  // Keeps the two grab zones apart: at a width of 18 they cover offsets up to 6 and from 12,
  // leaving 7 to 11 for the body.
  if (R - L <= kEdgeMinWidth) return 0;
  if (std::abs(x - L) <= kEdgeGrab) return -1;
  if (std::abs(x - R) <= kEdgeGrab) return 1;
  return 0;
}

THeaderHit TTimelineView::HeaderHit(int x, int y) const {
  THeaderHit hit;
  if (!project || x >= HeaderWidth || y < RulerHeight) return hit;
  int track = TrackAt(y);
  if (track < 0) return hit;
  hit.track = track;
  hit.zone = THeaderZone::Row;
  int buttons_top = TrackTop(track) + TrackHeight - 26;
  if (y < buttons_top || y > buttons_top + kButtonSize) return hit;
  // With a header of 150, mute takes columns 98 to 117 and solo 122 to 141; the gap between them
  // stays Row.
  int mute_left = HeaderWidth - kMuteFromRight;
  if (x >= mute_left && x < mute_left + kButtonSize)
    hit.zone = THeaderZone::Mute;
  else if (x >= mute_left + kSoloStep && x < mute_left + kSoloStep + kButtonSize)
    hit.zone = THeaderZone::Solo;
  return hit;
}

double TTimelineView::LevelOf(const TClip& clip) {
  return clip.kind == TClipKind::Audio ? clip.volume : clip.opacity;
}

// Level 2 is at the top of the clip area, 1 in the middle and 0 at the bottom. In a 64-pixel row
// these are top + 3, top + 32 and top + 61.
int TTimelineView::LevelToY(double level, int top) const {
  level = std::clamp(level, 0.0, 2.0);
  return RoundToPixel((TrackHeight - 2 * kClipInset) * (1 - level / 2)) + top + kClipInset;
}

double TTimelineView::YToLevel(int y, int top) const {
  int span = TrackHeight - 2 * kClipInset;
  // A row too low to have a clip area gives the neutral level instead of dividing by zero.
  if (span <= 0) return 1;
  double level = (1 - static_cast<double>(y - (top + kClipInset)) / span) * 2;
  return std::clamp(level, 0.0, 2.0);
}

TClipBox TTimelineView::ClipBox(const TClip& clip, int top) const {
  TClipBox box;
  box.L = TimeToX(clip.tl_start);
  box.R = TimeToX(clip.EndTime());
  int width = ClientWidth();
  // L and R are already filled in here, so callers get the true columns even for a clip that is
  // not visible.
  if (box.R < HeaderWidth || box.L > width) return box;
  int left = std::max(box.L, HeaderWidth);
  int right = std::min(box.R, width);
  // A clip shorter than a pixel still gets one column.
  if (right <= left) right = left + 1;
  box.visible = true;
  box.rect = {left, top + kClipInset, right, top + TrackHeight - kClipInset};
  return box;
}

TPixRect TTimelineView::LevelHandleRect(const TClip& clip, int top) const {
  int L = TimeToX(clip.tl_start);
  int R = TimeToX(clip.EndTime());
  int width = ClientWidth();
  if (R < HeaderWidth || L > width) return {};
  int a = std::max(L, HeaderWidth);
  int b = std::min(R, width);
  if (b - a < kLevelHandleW) return {};
  // Centred on the visible part rather than the whole clip, so the handle stays in reach when a
  // long clip is scrolled.
  int middle = (a + b) / 2;
  int y = LevelToY(LevelOf(clip), top);
  return {middle - kLevelHandleW / 2, y - kLevelHandleH / 2, middle + kLevelHandleW / 2,
          y + kLevelHandleH / 2};
}

TPixRect TTimelineView::FadeHandleRect(const TClip& clip, int top, bool fade_in) const {
  if (clip.kind == TClipKind::Black) return {};
  int L = TimeToX(clip.tl_start);
  int R = TimeToX(clip.EndTime());
  int width = ClientWidth();
  if (R - L < kFadeHandleMinClip || R < HeaderWidth || L > width) return {};
  // The handle marks the inner end of the fade; with no fade it sits on the clip's edge.
  int x = fade_in ? TimeToX(clip.tl_start + clip.fade_in) : TimeToX(clip.EndTime() - clip.fade_out);
  TPixRect rect{x - 4, top + kClipInset, x + 4, top + 12};
  if (rect.left < HeaderWidth || rect.right > width) return {};
  return rect;
}

// Small targets are tested before the trim edges they may overlap: with no fade-in, the handle at
// the top of the left edge wins over trimming. A hidden handle is an empty rectangle, which
// contains no point, so the test falls through.
TClipZone TTimelineView::ClipZoneAt(const TClip& clip, int top, int x, int y) const {
  if (TransformBoxOf(clip, top).Contains(x, y)) return TClipZone::TransformBox;
  if (FadeHandleRect(clip, top, true).Contains(x, y)) return TClipZone::FadeIn;
  if (FadeHandleRect(clip, top, false).Contains(x, y)) return TClipZone::FadeOut;
  if (clip.kind != TClipKind::Black &&
      LevelHandleRect(clip, top).Inflated(0, kLevelHandleMargin).Contains(x, y))
    return TClipZone::Level;
  if (int edge = EdgeAt(x, clip); edge != 0)
    return edge < 0 ? TClipZone::TrimLeft : TClipZone::TrimRight;
  return TClipZone::Body;
}

TPixRect TTimelineView::TransformBoxRect(const TPixRect& clip_rect) {
  if (clip_rect.Width() < kTransformBoxMinW || clip_rect.Height() < kTransformBoxMinH) return {};
  // A 16-pixel square, 3 pixels in from the lower right corner. ClipBox has cut the rectangle to
  // the window, so the box stays at the visible end.
  return {clip_rect.right - 19, clip_rect.bottom - 19, clip_rect.right - 3, clip_rect.bottom - 3};
}

TPixRect TTimelineView::TransformBoxOf(const TClip& clip, int top) const {
  if (clip.kind != TClipKind::Video && clip.kind != TClipKind::Image) return {};
  TClipBox box = ClipBox(clip, top);
  return box.visible ? TransformBoxRect(box.rect) : TPixRect{};
}
