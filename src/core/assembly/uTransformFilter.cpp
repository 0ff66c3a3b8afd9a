// The filter chain of a picture transform. Rounding follows the even-neighbour rule for
// halves, like every other rounded number the program writes.
#include "assembly/uTransformFilter.h"

#include <algorithm>
#include <cmath>

#include "base/uAppTypes.h"
#include "media/uDisplayRotation.h"

namespace {

int RoundInt(double value) { return static_cast<int>(std::nearbyint(value)); }

bool Near(double a, double b) { return std::fabs(a - b) <= 0.001; }

// Step 1: the size the source is scaled to before cropping.
void ScaledSize(const TClipTransform& t, int sw, int sh, int W, int H, int& w, int& h) {
  if (t.fit == TFitMode::Stretch) {
    w = EvenUp(W);
    h = H;
  } else {
    const double fx = static_cast<double>(W) / sw;
    const double fy = static_cast<double>(H) / sh;
    double k = t.fit == TFitMode::Fill ? std::max(fx, fy) : std::min(fx, fy);
    if (t.zoom > 0) k *= t.zoom;
    w = EvenUp(RoundInt(sw * k));
    h = RoundInt(sh * k);
  }
  h = EvenUp(h);
}

// Step 2: the visible window of a picture of w x h larger than the frame.
void CropWindow(const TClipTransform& t, int W, int H, TScaleCrop& g) {
  g.cw = std::min(g.w, EvenUp(W));
  g.ch = std::min(g.h, EvenUp(H));
  g.x = g.y = 0;
  g.cropped = g.cw < g.w || g.ch < g.h;
  if (!g.cropped) return;
  g.x = std::clamp(RoundInt(W * t.offset_x + (g.w - g.cw) * 0.5), 0, g.w - g.cw);
  g.y = std::clamp(RoundInt(H * t.offset_y + (g.h - g.ch) * 0.5), 0, g.h - g.ch);
}

// Step 2 as a chain step; pw x ph becomes the window's size.
std::string CropStep(const TClipTransform& t, int W, int H, int& pw, int& ph) {
  TScaleCrop g;
  g.w = pw;
  g.h = ph;
  CropWindow(t, W, H, g);
  if (!g.cropped) return "";
  pw = g.cw;
  ph = g.ch;
  return InvariantFormat("crop=%d:%d:%d:%d", g.cw, g.ch, g.x, g.y);
}

// Step 3: rotation by quarter turns; a quarter turn swaps width and height.
std::string RotateStep(int rotation, int& pw, int& ph) {
  switch (NormalRotation(rotation)) {
    case 90:
      std::swap(pw, ph);
      return "transpose=1";
    case 270:
      std::swap(pw, ph);
      return "transpose=2";
    case 180:
      return "transpose=1,transpose=1";
    default:
      return "";
  }
}

}  // namespace

TScaleCrop ScaleAndCrop(const TClipTransform& t, int sw, int sh, int W, int H) {
  TScaleCrop g;
  if (sw <= 0 || sh <= 0 || W <= 0 || H <= 0) return g;
  ScaledSize(t, sw, sh, W, H, g.w, g.h);
  CropWindow(t, W, H, g);
  return g;
}

int EvenUp(int n) { return std::max(2, n + (n % 2 != 0 ? 1 : 0)); }

std::string TransformFilter(const TClipTransform& t, int sw, int sh, int W, int H) {
  if (sw <= 0 || sh <= 0 || W <= 0 || H <= 0) return "";
  std::string chain;
  auto add = [&chain](const std::string& step) {
    if (step.empty()) return;
    if (!chain.empty()) chain += ",";
    chain += step;
  };
  int pw = 0, ph = 0;
  ScaledSize(t, sw, sh, W, H, pw, ph);
  add(InvariantFormat("scale=%d:%d", pw, ph));
  add(CropStep(t, W, H, pw, ph));
  add(RotateStep(t.rotation, pw, ph));
  if (t.flip_h) add("hflip");
  if (t.flip_v) add("vflip");
  if (pw > W || ph > H) {
    const double k = std::min(static_cast<double>(W) / pw, static_cast<double>(H) / ph);
    pw = EvenUp(RoundInt(pw * k));
    ph = EvenUp(RoundInt(ph * k));
    add(InvariantFormat("scale=%d:%d", pw, ph));
  }
  if (pw < W || ph < H)
    add(InvariantFormat("pad=%d:%d:%d:%d", W, H, std::max(0, (W - pw) / 2),
                        std::max(0, (H - ph) / 2)));
  add("setsar=1");
  return chain;
}

bool IsIdentityTransform(const TClipTransform& t, int sw, int sh, int W, int H) {
  return NormalRotation(t.rotation) == 0 && !t.flip_h && !t.flip_v && Near(t.zoom, 1) &&
         Near(t.offset_x, 0) && Near(t.offset_y, 0) && sw == W && sh == H;
}

std::string LetterboxFilter(int W, int H) {
  if (W <= 1 || H <= 1) return "";
  return InvariantFormat(
      "scale=%d:%d:force_original_aspect_ratio=decrease,pad=%d:%d:(ow-iw)/2:(oh-ih)/2,setsar=1", W,
      H, W, H);
}

void ShownFrame(const TMediaInfo& master, int& W, int& H) {
  DisplayedSize(master.width, master.height, master.rotation, W, H);
}

TMediaInfo AsShown(const TMediaInfo& info) {
  TMediaInfo shown = info;
  ShownFrame(info, shown.width, shown.height);
  shown.rotation = 0;
  return shown;
}

std::string StoredAsMaster(const std::string& upright_chain, int master_rotation) {
  // ffmpeg turns a picture with a rotation of 90 a quarter counter-clockwise to show it, so
  // it is stored a quarter clockwise; 270 the other way.
  std::string turn;
  switch (NormalRotation(master_rotation)) {
    case 90:
      turn = "transpose=1";
      break;
    case 270:
      turn = "transpose=2";
      break;
    case 180:
      turn = "hflip,vflip";
      break;
    default:
      return upright_chain;
  }
  return upright_chain.empty() ? turn : upright_chain + "," + turn;
}
