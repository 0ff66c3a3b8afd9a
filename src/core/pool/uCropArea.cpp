/*
 * Converts between the crop area in source pixels and the zoom and offsets of a transform.
 * ScaleAndCrop supplies the scaled picture and its crop window, and dividing by the scale gives
 * source pixels. ResizeAreaTo picks the zoom, then hands the old corner to MoveAreaTo, which
 * derives the offsets for that new zoom.
 */
#include "pool/uCropArea.h"

#include <algorithm>
#include <cmath>

#include "assembly/uTransformFilter.h"

namespace {

constexpr double kMinZoom = 0.5;
constexpr double kMaxZoom = 4.0;
constexpr double kMaxOffset = 2.0;

double Percent(double value) { return std::round(value * 100.0) / 100.0; }

}  // namespace

TSourceArea VisibleSourceArea(const TClipTransform& t, int sw, int sh, int W, int H) {
  TSourceArea area{0, 0, static_cast<double>(sw), static_cast<double>(sh)};
  TScaleCrop g = ScaleAndCrop(t, sw, sh, W, H);
  if (!g.cropped || g.w <= 0 || g.h <= 0) return area;
  // With sw 1920 and g.w 960, kx is 0.5, so a crop starting at g.x 100 starts at source pixel 200.
  const double kx = static_cast<double>(g.w) / sw;
  const double ky = static_cast<double>(g.h) / sh;
  return {g.x / kx, g.y / ky, g.cw / kx, g.ch / ky};
}

TClipTransform MoveAreaTo(const TClipTransform& t, int sw, int sh, int W, int H, double x,
                          double y) {
  TClipTransform result = t;
  TScaleCrop g = ScaleAndCrop(t, sw, sh, W, H);
  if (!g.cropped || W <= 0 || H <= 0) return result;
  const double kx = static_cast<double>(g.w) / sw;
  const double ky = static_cast<double>(g.h) / sh;
  const double area_w = g.cw / kx, area_h = g.ch / ky;
  // The inner max keeps the upper bound from falling below 0, which std::clamp requires.
  x = std::clamp(x, 0.0, std::max(0.0, sw - area_w));
  y = std::clamp(y, 0.0, std::max(0.0, sh - area_h));
  // Offset 0 is the centred crop. With kx 1, g.w 2000, g.cw 1000 and W 1000, x 700 gives (700 -
  // 500) / 1000 = 0.2. An axis without surplus keeps its offset.
  if (g.cw < g.w)
    result.offset_x =
        std::clamp(Percent((x * kx - (g.w - g.cw) * 0.5) / W), -kMaxOffset, kMaxOffset);
  if (g.ch < g.h)
    result.offset_y =
        std::clamp(Percent((y * ky - (g.h - g.ch) * 0.5) / H), -kMaxOffset, kMaxOffset);
  return result;
}

TClipTransform ResizeAreaTo(const TClipTransform& t, int sw, int sh, int W, int H, double w,
                            double h) {
  if (sw <= 0 || sh <= 0 || W <= 0 || H <= 0 || t.fit == TFitMode::Stretch) return t;
  TClipTransform base = t;
  base.zoom = 1;
  const double k0 = static_cast<double>(ScaleAndCrop(base, sw, sh, W, H).w) / sw;
  if (k0 <= 0) return t;
  double k = 0;
  // A side within half a pixel of the full source asks for no scale. The larger k wins, so the
  // area exceeds neither requested side before rounding and clamping.
  if (w < sw - 0.5) k = std::max(k, W / std::max(w, 1.0));
  if (h < sh - 0.5) k = std::max(k, H / std::max(h, 1.0));
  TClipTransform result = t;
  result.zoom = k > 0 ? std::clamp(Percent(k / k0), kMinZoom, kMaxZoom) : std::min(t.zoom, 1.0);
  TSourceArea before = VisibleSourceArea(t, sw, sh, W, H);
  return MoveAreaTo(result, sw, sh, W, H, before.x, before.y);
}
