// Geometry of the timeline: the view state (zoom, scroll, cursor, row sizes) and how times and
// tracks map to pixels, with the hit tests that painting and editing share. It knows nothing of
// widgets: the timeline control derives from it and supplies the client size, and tests can
// use it on its own.
#pragma once

#include "assembly/uRenderPlan.h"
#include "model/uProject.h"

// A pixel rectangle with exclusive right and bottom edges: x in [left, right), y in [top, bottom).
struct TPixRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Empty() const { return right <= left || bottom <= top; }
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  TPixRect Inflated(int dx, int dy) const { return {left - dx, top - dy, right + dx, bottom + dy}; }
  bool operator==(const TPixRect&) const = default;
};

// Sizes of the parts of a row, in pixels.
inline constexpr int kClipInset = 3;      // clip rectangle inside the row, top and bottom
inline constexpr int kEdgeStrip = 3;      // edge-mode strip width
inline constexpr int kEdgeGrab = 6;       // distance from an edge that grabs it
inline constexpr int kEdgeMinWidth = 17;  // clips this narrow or narrower have no trim zones
inline constexpr int kLevelHandleW = 30;
inline constexpr int kLevelHandleH = 8;
inline constexpr int kLevelHandleMargin = 3;  // extra grab height above and below
inline constexpr int kFadeHandleMinClip = 36;
inline constexpr int kTransformBoxMinW = 48;
inline constexpr int kTransformBoxMinH = 22;
inline constexpr int kButtonSize = 20;     // mute and solo buttons
inline constexpr int kMuteFromRight = 52;  // mute button's left edge = HeaderWidth - 52
inline constexpr int kSoloStep = 24;
inline constexpr int kRulerTick = 8;
inline constexpr int kMinLabelSpacing = 70;
inline constexpr int kRenderStripHeight = 5;  // the render-plan strip at the ruler's foot
// A move, trim or level drag starts only once the pointer is further than this from the press
// in x or y, so a click that wobbles a little changes nothing.
inline constexpr int kDragDeadZone = 4;
// Snapping pulls a dragged time to a candidate at most this many pixels away.
inline constexpr int kSnapRadius = 8;

enum class THeaderZone { None, Row, Mute, Solo };

struct THeaderHit {
  THeaderZone zone = THeaderZone::None;
  int track = -1;
};

struct TClipHit {
  int track = -1;
  TClip* clip = nullptr;
};

// The part of a clip under the pointer; a press starts the matching drag and the idle pointer
// shows it.
enum class TClipZone { TransformBox, FadeIn, FadeOut, Level, TrimLeft, TrimRight, Body };

// The drawn rectangle of a clip in its row (clipped to the time area), when it is on screen.
struct TClipBox {
  bool visible = false;
  int L = 0;  // unclipped start and end columns
  int R = 0;
  TPixRect rect;
};

class TTimelineView {
 public:
  virtual ~TTimelineView() = default;

  // The project shown; not owned. Everything returns a neutral value while it is absent.
  TProject* project = nullptr;

  // View state. Changing a field directly needs a repaint of the control afterwards.
  double PixelsPerSecond = 20.0;  // kept within kMinZoom .. kMaxZoom
  double ScrollTime = 0;          // time at the left edge of the time area
  int VScroll = 0;                // vertical scroll offset in pixels
  double CursorTime = 0;          // play cursor, never negative
  int TrackHeight = 64;
  int RulerHeight = 28;
  int HeaderWidth = 150;
  int SelectedTrack = 0;  // highlighted header row
  int HoverTrack = -1;    // track under the mouse pointer
  bool SnapEnabled = true;
  double WaveGain = 1.0;  // kept within 1 .. 64
  double BusyFrom = 0;    // span being prepared in the background
  double BusyTo = 0;
  // The render plan of the edit, drawn as a strip at the foot of the ruler.
  TRenderStretches RenderStretches;

  static constexpr double kMinZoom = 0.01;
  static constexpr double kMaxZoom = 4000;

  virtual int ClientWidth() const = 0;
  virtual int ClientHeight() const = 0;
  // The keyframes known for a file, when there are; painting never computes them.
  virtual const TKeyframeIndex* KnownKeyframes(const std::string&) const { return nullptr; }
  // From this zoom on, video clips show their keyframes as ticks.
  static constexpr double kKeyframeTickZoom = 30;

  int TimeToX(double t) const;
  double XToTime(int x) const;
  int VisibleWidth() const;
  int TrackTop(int index) const;
  int TracksBottom() const;
  int TrackCount() const;
  int TrackAt(int y) const;
  TClipHit ClipAtPoint(int x, int y) const;
  int EdgeAt(int x, const TClip& clip) const;
  // Which zone of the clip in the row at top holds the point, tried in this order: transform
  // box, fade-in handle, fade-out handle, level handle (not on black clips, with its margin),
  // left and right trim edges, else the body.
  TClipZone ClipZoneAt(const TClip& clip, int top, int x, int y) const;
  THeaderHit HeaderHit(int x, int y) const;

  // Volume for sound clips, opacity for the others.
  static double LevelOf(const TClip& clip);
  int LevelToY(double level, int top) const;
  double YToLevel(int y, int top) const;

  TClipBox ClipBox(const TClip& clip, int top) const;
  TPixRect LevelHandleRect(const TClip& clip, int top) const;
  TPixRect FadeHandleRect(const TClip& clip, int top, bool fade_in) const;
  static TPixRect TransformBoxRect(const TPixRect& clip_rect);
  // The transform box of a video or image clip, or an empty rectangle.
  TPixRect TransformBoxOf(const TClip& clip, int top) const;
  // The render-plan stretch under a point of the strip, or none (uRenderStrip.cpp).
  const TRenderStretch* StretchAt(int x, int y) const;
};
