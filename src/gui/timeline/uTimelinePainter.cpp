/*
 * Draws a timeline frame in two stages: the constructor opens a QPainter on the target image and
 * indexes the project's media, then Paint runs its passes from back to front. Times and rows
 * become pixels through view_, so the drawing lines up with the hit tests made on the same view.
 * Solid rectangles and straight lines end in Fill, which writes image memory directly when it can;
 * text, diagonals and the cursor head go through p_, with Pen remembering the last colour. Without
 * a project the rows are left out, while the ruler and cursor still appear.
 */
#include "timeline/uTimelinePainter.h"

#include <algorithm>
#include <cmath>

#include "timeline/uTimelineStyle.h"

namespace {

QFont PixelFont(int pixels, bool bold = false) {
  QFont font;
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

// Must stay in ascending order, because RulerStep takes the first entry that is wide enough.
constexpr double kRulerSteps[] = {0.04, 0.1, 0.2, 0.5, 1,   2,   5,    10,   15,
                                  30,   60,  120, 300, 600, 900, 1800, 3600, 7200};

}  // namespace

// At 20 pixels per second a step of 2 gives 40 pixels, too narrow for the 70 required, so 5 (100
// pixels) is chosen. At the lowest zoom, 0.01, 7200 s still spans 72 pixels.
double RulerStep(double pixels_per_second) {
  for (double step : kRulerSteps)
    if (step * pixels_per_second >= kMinLabelSpacing) return step;
  return 7200;
}

std::string RulerLabel(double t, double step) {
  if (t < 0) t = 0;
  if (step < 1) {
    // Whole hundredths first, so a tick reached by adding steps (1.9999999) reads 00:02.00.
    long long hundredths = std::llround(t * 100);
    long long n = hundredths / 100;
    return InvariantFormat("%.2d:%.2d.%.2d", static_cast<int>((n % 3600) / 60),
                           static_cast<int>(n % 60), static_cast<int>(hundredths % 100));
  }
  // The small addition keeps a time that rounding left just below a whole second, such as
  // 4.9999999, from being truncated to 00:04. A time of 3725 s reads 1:02:05.
  long long n = static_cast<long long>(t + 1e-6);
  int hours = static_cast<int>(n / 3600);
  int minutes = static_cast<int>((n % 3600) / 60);
  int seconds = static_cast<int>(n % 60);
  if (hours == 0) return InvariantFormat("%.2d:%.2d", minutes, seconds);
  return InvariantFormat("%d:%.2d:%.2d", hours, minutes, seconds);
}

// Keeps a reference to the view and raw pointers into the project's pool, so both must outlive the
// painter and the pool must not change while it is in use.
TTimelinePainter::TTimelinePainter(const TTimelineView& view, QImage& target)
    : view_(view),
      project_(view.project),
      p_(&target),
      width_(target.width()),
      height_(target.height()),
      font_ruler_(PixelFont(kFontRuler)),
      font_name_(PixelFont(kFontTrackName, true)),
      font_count_(PixelFont(kFontClipCount)),
      font_button_(PixelFont(kFontButton)),
      font_clip_(PixelFont(kFontClip)),
      font_level_(PixelFont(kFontLevel)) {
  p_.setRenderHint(QPainter::Antialiasing, false);
  // QPainter::begin has detached the image already, so these pixels are the ones it paints.
  if (target.format() == QImage::Format_RGB32 || target.format() == QImage::Format_ARGB32) {
    pixels_ = reinterpret_cast<uint32_t*>(target.bits());
    // Rows are addressed in pixels, not bytes, hence the division by the four bytes of a pixel.
    stride_ = target.bytesPerLine() / 4;
  }
  if (project_) {
    cache_dir_ = project_->CacheDir();
    for (const auto& item : project_->pool) media_by_id_.emplace(item->id, item.get());
  }
}

// The order is what hides overflow: rows scrolled partly under the ruler are painted whole and
// then covered by it, and the header covers the ruler's left corner. The cursor comes last so that
// it crosses everything.
void TTimelinePainter::Paint() {
  Fill(0, 0, width_, height_, TTimelineColors::Background);
  PaintTracks();
  PaintBusySpan();
  PaintRuler();
  PaintRenderStrip();
  PaintHeader();
  PaintCursor();
}

// Clamping to the image is what keeps the direct writes below within its memory, so callers may
// pass rectangles that lie partly or wholly outside.
void TTimelinePainter::Fill(int left, int top, int right, int bottom, const QColor& color) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, width_);
  bottom = std::min(bottom, height_);
  if (right <= left || bottom <= top) return;
  if (!pixels_) {
    p_.fillRect(left, top, right - left, bottom - top, color);
    return;
  }
  // Solid rectangles go straight into the bitmap: most of a frame is small fills, and the
  // paint engine's per-call cost would dwarf the pixels. The raster engine draws at once, so
  // these writes and its own interleave in order.
  uint32_t value = color.rgb() | 0xFF000000u;
  // These writes bypass p_, so its clip rectangle has no effect on them, and a translucent colour
  // would land opaque.
  for (int y = top; y < bottom; ++y) std::fill_n(pixels_ + y * stride_ + left, right - left, value);
}

// The side strips leave out the top and bottom rows, so corners are not filled a second time.
void TTimelinePainter::Frame(int left, int top, int right, int bottom, const QColor& color) {
  if (right <= left || bottom <= top) return;
  Fill(left, top, right, top + 1, color);
  Fill(left, bottom - 1, right, bottom, color);
  Fill(left, top + 1, left + 1, bottom - 1, color);
  Fill(right - 1, top + 1, right, bottom - 1, color);
}

void TTimelinePainter::HLine(int x1, int x2, int y, const QColor& color) {
  Fill(std::min(x1, x2), y, std::max(x1, x2) + 1, y + 1, color);
}

void TTimelinePainter::VLine(int x, int y1, int y2, const QColor& color) {
  Fill(x, std::min(y1, y2), x + 1, std::max(y1, y2) + 1, color);
}

void TTimelinePainter::Pen(const QColor& color) {
  // QPainter::setPen(QColor) builds a QPen (an allocation) even when nothing changes.
  if (pen_set_ && color == pen_color_) return;
  p_.setPen(color);
  pen_color_ = color;
  pen_set_ = true;
}

// Here y is the top of the text, while drawText expects the baseline, so the font's ascent is
// added. The font must be set first because fontMetrics reads the painter's current one.
void TTimelinePainter::Text(int x, int y, const QString& text, const QFont& font,
                            const QColor& color) {
  p_.setFont(font);
  Pen(color);
  p_.drawText(x, y + p_.fontMetrics().ascent(), text);
}

// ---- rows ----

void TTimelinePainter::PaintTracks() {
  if (!project_) return;
  for (int i = 0; i < view_.TrackCount(); ++i) {
    int top = view_.TrackTop(i);
    // Tops grow with the index, so the rows after this one lie below the image too.
    if (top >= height_) break;
    // Skips rows wholly behind the ruler: with a ruler of 28, rows of 64 and a scroll of 64, row 0
    // runs from -36 to 28 and is left out.
    if (top + view_.TrackHeight <= view_.RulerHeight) continue;
    PaintTrack(*project_->tracks[i], i, top);
  }
}

void TTimelinePainter::PaintTrack(const TTrack& track, int index, int top) {
  int bottom = top + view_.TrackHeight;
  Fill(view_.HeaderWidth, top, width_, bottom,
       index % 2 == 0 ? TTimelineColors::RowEven : TTimelineColors::RowOdd);
  HLine(view_.HeaderWidth, width_ - 1, bottom - 1, TTimelineColors::Line);
  for (const auto& clip : track.clips) {
    // Clips are sorted by start: once one starts right of the control, so do all later ones.
    if (view_.TimeToX(clip->tl_start) > width_) break;
    PaintClip(*clip, top);
  }
  PaintOverlaps(track, top);
}

// Compares each clip with its predecessor, which relies on the clips being sorted by start. It
// runs after the row's clips so the crosses lie on top of them.
void TTimelinePainter::PaintOverlaps(const TTrack& track, int top) {
  Pen(TTimelineColors::Overlap);
  int y1 = top + kClipInset;
  int y2 = top + view_.TrackHeight - kClipInset;
  for (size_t i = 1; i < track.clips.size(); ++i) {
    const TClip& a = *track.clips[i - 1];
    const TClip& b = *track.clips[i];
    // The tolerance keeps clips that merely touch, with a tiny rounding difference, from counting
    // as overlapping.
    if (b.tl_start >= a.EndTime() - kTimeEps) continue;
    int x1 = std::max(view_.TimeToX(b.tl_start), view_.HeaderWidth);
    int x2 = std::min(view_.TimeToX(a.EndTime()), width_);
    // Also drops overlaps outside the visible time area, where clamping has made x2 smaller than
    // x1.
    if (x2 - x1 <= 2) continue;
    p_.drawLine(x1, y1, x2, y2);
    p_.drawLine(x1, y2, x2, y1);
  }
}

// ---- busy span ----

void TTimelinePainter::PaintBusySpan() {
  // Written as a negated comparison so that a NaN bound is rejected along with an empty or
  // reversed span.
  if (!(view_.BusyTo > view_.BusyFrom)) return;
  int a = std::max(view_.TimeToX(view_.BusyFrom), view_.HeaderWidth);
  int b = std::min(view_.TimeToX(view_.BusyTo), width_);
  if (b < view_.HeaderWidth || a > width_) return;
  // A short span at low zoom would otherwise shrink to nothing; three columns leave room for the
  // frame and one column inside.
  if (b - a < 3) b = a + 3;
  int top = view_.RulerHeight;
  if (height_ <= top) return;
  Frame(a, top, b, height_, TTimelineColors::Overlap);
  // The hatch lines start left of the span and run past its right side, so the clip trims them to
  // the frame.
  p_.setClipRect(a, top, b - a, height_ - top);
  Pen(TTimelineColors::Overlap);
  int span = height_ - top;
  // The lines fall at 45 degrees, so the first must start a full height to the left to reach the
  // lower left corner. With a = 200, top = 28 and height_ = 428 it starts at -200 and meets the
  // foot at 200.
  for (int offset = a + top - height_; offset < b; offset += 10)
    p_.drawLine(offset, top, offset + span, height_);
  // The clip stays on the painter until removed and would cut off the ruler text painted next.
  p_.setClipping(false);
}

// ---- ruler ----

void TTimelinePainter::PaintRuler() {
  int ruler = view_.RulerHeight;
  Fill(0, 0, width_, ruler, TTimelineColors::Ruler);
  HLine(0, width_ - 1, ruler - 1, TTimelineColors::Line);
  double step = RulerStep(view_.PixelsPerSecond);
  // Starts at the multiple of step at or before the left edge, so ticks stay on round times while
  // scrolling. With scroll 12, step 5 and 20 pixels per second, 10 falls at x = 110 behind a
  // 150-pixel header and is skipped; 15 at x = 210 is the first drawn.
  double first = std::floor(std::max(0.0, view_.XToTime(view_.HeaderWidth)) / step) * step;
  double last = view_.XToTime(width_);
  for (long long k = 0;; ++k) {
    // Multiplying instead of adding keeps far ticks exactly on their multiples.
    double t = first + static_cast<double>(k) * step;
    if (t > last) break;
    int x = view_.TimeToX(t);
    if (x < view_.HeaderWidth) continue;
    VLine(x, ruler - kRulerTick, ruler - 1, TTimelineColors::Line);
    Text(x + 3, 4, QString::fromStdString(RulerLabel(t, step)), font_ruler_, TTimelineColors::Text);
  }
}

// ---- header column ----

void TTimelinePainter::PaintHeader() {
  int header = view_.HeaderWidth;
  Fill(0, 0, header, height_, TTimelineColors::Header);
  VLine(header - 1, 0, height_ - 1, TTimelineColors::Line);
  if (!project_) return;
  for (int i = 0; i < view_.TrackCount(); ++i) {
    int top = view_.TrackTop(i);
    if (top >= height_) break;
    if (top + view_.TrackHeight <= view_.RulerHeight) continue;
    PaintHeaderRow(*project_->tracks[i], i, top);
  }
}

void TTimelinePainter::PaintHeaderRow(const TTrack& track, int index, int top) {
  int header = view_.HeaderWidth;
  int row_bottom = top + view_.TrackHeight - 1;
  // Both fills stop short of the header's last column and the row's last line, which belong to the
  // separators.
  if (index == view_.SelectedTrack) {
    Fill(0, top, header - 1, row_bottom, TTimelineColors::HeaderSelected);
    Fill(0, top, 3, row_bottom, TTimelineColors::Accent);
  }
  HLine(0, header - 2, row_bottom, TTimelineColors::Line);
  // The name's colour follows the project's verdict, while the buttons below show the track's own
  // muted and solo flags.
  bool heard = project_->IsTrackAudible(&track);
  Text(8, top + 6, QString::fromStdString(track.name), font_name_,
       heard ? TTimelineColors::Text : TTimelineColors::TextDim);
  QString count =
      QString::number(track.Count()) + QString::fromUtf8(index == 0 ? " кл.  верх" : " кл.");
  Text(8, top + 24, count, font_count_, TTimelineColors::TextDim);
  // HeaderHit uses the same offset of 26, so the two must change together or clicks will miss the
  // drawn buttons.
  int buttons_top = top + view_.TrackHeight - 26;
  int mute_left = header - kMuteFromRight;
  PaintButton(mute_left, buttons_top, track.muted, TTimelineColors::MuteLit,
              QString::fromUtf8("М"));
  PaintButton(mute_left + kSoloStep, buttons_top, track.solo, TTimelineColors::SoloLit,
              QString::fromUtf8("С"));
}

// An unlit button has the same colour for body and frame, so the outline has no visible effect
// there.
void TTimelinePainter::PaintButton(int left, int top, bool lit, const QColor& lit_color,
                                   const QString& letter) {
  Fill(left, top, left + kButtonSize, top + kButtonSize, lit ? lit_color : TTimelineColors::Line);
  Frame(left, top, left + kButtonSize, top + kButtonSize, TTimelineColors::Line);
  // Set before measuring, because the letter's width comes from the painter's current font. A
  // letter 9 pixels wide starts (20 - 9) / 2 = 5 pixels in.
  p_.setFont(font_button_);
  int text_width = p_.fontMetrics().horizontalAdvance(letter);
  Text(left + (kButtonSize - text_width) / 2, top + 2, letter, font_button_,
       lit ? QColor(Qt::black) : TTimelineColors::Text);
}

// ---- play cursor ----

void TTimelinePainter::PaintCursor() {
  int x = view_.TimeToX(view_.CursorTime);
  if (x < view_.HeaderWidth || x > width_) return;
  VLine(x, 0, height_ - 1, TTimelineColors::Cursor);
  Pen(TTimelineColors::Cursor);
  // A downward triangle, 11 columns wide on the top row, with its tip on the cursor line.
  const QPoint head[3] = {QPoint(x - 5, 0), QPoint(x + 5, 0), QPoint(x, 9)};
  p_.setBrush(TTimelineColors::Cursor);
  p_.drawPolygon(head, 3);
  p_.setBrush(Qt::NoBrush);
}
