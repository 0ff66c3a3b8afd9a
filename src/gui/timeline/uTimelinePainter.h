// Paints one frame of the timeline into an image: track rows with their clips and decorations,
// overlap crosses, the busy hatching, the ruler, the header column and the play cursor. Made
// afresh for every paint by the timeline control, which owns the image; reads the project and
// the view, changes neither.
#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "media/uWaveform.h"
#include "timeline/uTimelineView.h"

class TTimelinePainter {
 public:
  TTimelinePainter(const TTimelineView& view, QImage& target);
  void Paint();

 private:
  // uTimelinePainter.cpp: the frame
  void PaintTracks();
  void PaintTrack(const TTrack& track, int index, int top);
  void PaintOverlaps(const TTrack& track, int top);
  void PaintBusySpan();
  void PaintRuler();
  void PaintRenderStrip();  // uRenderStripPainter.cpp
  void PaintHeader();
  void PaintHeaderRow(const TTrack& track, int index, int top);
  void PaintButton(int left, int top, bool lit, const QColor& lit_color, const QString& letter);
  void PaintCursor();

  // uTimelineClipPainter.cpp: one clip
  void PaintClip(const TClip& clip, int top);
  void PaintOffline(const TPixRect& rect);
  void PaintEdgeStrips(const TClip& clip, const TPixRect& rect);
  void PaintWaveform(const TClip& clip, const TPixRect& rect);
  void PaintKeyframes(const TClip& clip, const TMediaItem& item, const TPixRect& rect);
  void PaintTransformBox(const TPixRect& rect);
  void PaintFades(const TClip& clip, const TPixRect& rect, int top);
  void PaintLevel(const TClip& clip, const TPixRect& rect, int top);
  void PaintClipText(const TClip& clip, const TPixRect& rect, int top);
  const TMediaItem* MediaOf(const TClip& clip);
  const TPeaks& PeaksOf(const TMediaItem& item);

  // Rectangles as the view defines them (exclusive right and bottom).
  void Fill(int left, int top, int right, int bottom, const QColor& color);
  void Frame(int left, int top, int right, int bottom, const QColor& color);
  void Text(int x, int y, const QString& text, const QFont& font, const QColor& color);
  void Pen(const QColor& color);
  // Axis-parallel lines, both ends included.
  void HLine(int x1, int x2, int y, const QColor& color);
  void VLine(int x, int y1, int y2, const QColor& color);

  const TTimelineView& view_;
  const TProject* project_;
  QPainter p_;
  int width_;
  int height_;
  QFont font_ruler_, font_name_, font_count_, font_button_, font_clip_, font_level_;
  std::string cache_dir_;  // read once per frame; the peaks cache is keyed under it
  std::unordered_map<std::string, const TMediaItem*> media_by_id_;
  std::unordered_map<const TMediaItem*, TPeaks> peaks_;  // one lookup per file and frame
  uint32_t* pixels_ = nullptr;  // the target's pixels when they are 32-bit RGB
  int stride_ = 0;              // pixels per row
  QColor pen_color_;
  bool pen_set_ = false;
};

// Ruler step for a zoom: the first step at least kMinLabelSpacing pixels wide, else 7200 s.
double RulerStep(double pixels_per_second);
// Ruler label of time t for a step: "mm:ss.cc" below one second, "mm:ss", or "h:mm:ss".
std::string RulerLabel(double t, double step);
// The strip colour of a render-plan stretch.
QColor RenderStripColor(const TRenderStretch& stretch);
