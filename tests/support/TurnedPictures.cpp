/*
 * Builds test clips and stills whose picture carries its frame number and its upright corner, then
 * decodes a file and reads both back. The two makers share one ffmpeg filter graph, so a still
 * matches a clip's first picture. ShownFrames turns a file into grey frames with times, and
 * ReadFrame takes one such frame and finds the picture inside its pads. Drawing and reading rely
 * on the same brightness levels, cell layout and mark size, so these must change together.
 */
#include "support/TurnedPictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "base/uAppTypes.h"
#include "platform/uPaths.h"
#include "support/ExportChecks.h"
#include "support/MediaFixtures.h"

namespace {

constexpr int kRate = 25;
// Six bits count to 63, enough for the 50 frames of a 2 s clip.
constexpr int kCodeBits = 6;
constexpr int kGround = 128;
constexpr int kLit = 235;  // a cell of a set bit
constexpr int kDark = 60;  // below: black (pads, the mark, a cell of a clear bit)

// The lit part of a frame: the bounding box of every pixel brighter than the pads.
TRect LitRect(const TShownFrame& frame) {
  // The box starts inside out, so a frame with no lit pixel leaves x1 at -1 and gives an empty
  // rectangle. The black mark and cells don't shrink the box, because grey ground still reaches
  // all four edges.
  int x0 = frame.Width, y0 = frame.Height, x1 = -1, y1 = -1;
  for (int y = 0; y < frame.Height; ++y)
    for (int x = 0; x < frame.Width; ++x)
      if (frame.At(x, y) > kDark) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
      }
  if (x1 < 0) return {};
  return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// Averaging a square evens out compression noise. Nothing is clipped here: the caller keeps the
// square inside the frame.
double MeanIn(const TShownFrame& frame, int x, int y, int size) {
  double sum = 0;
  int n = 0;
  for (int j = y; j < y + size; ++j)
    for (int i = x; i < x + size; ++i) {
      sum += frame.At(i, j);
      ++n;
    }
  return n > 0 ? sum / n : 0;
}

}  // namespace

namespace {

// The upright picture's graph: frame n as the cells say, the mark in the top-left corner.
std::string MarkedGraph(TUpright upright) {
  // The width is split into eight columns, and bit c sits in column c + 1; frame 5 lights columns
  // 1 and 3. The mark ends at a quarter of the height at most, above the cells, which start at
  // 7/16.
  const int mark = std::min(upright.Width, upright.Height) / 4;
  return InvariantFormat(
      "color=c=gray:s=%dx%d:r=%d:d=2,format=yuv420p,"
      "geq=lum='if(between(Y,H*7/16,H*9/16)*between(X,W/8,W*7/8-1),"
      "if(mod(floor(N/pow(2,floor(X*8/W)-1)),2),%d,16),%d)':cb=128:cr=128,"
      "drawbox=x=0:y=0:w=%d:h=%d:c=black:t=fill",
      upright.Width, upright.Height, kRate, kLit, kGround, mark, mark);
}

}  // namespace

bool MakeTurnedSource(const std::string& path, TUpright upright, int rotation, std::string& error) {
  std::string graph = MarkedGraph(upright);
  // A player turns a picture of rotation 90 a quarter counter-clockwise to show it.
  if (rotation == 90) graph += ",transpose=1";
  const std::string plain = path + ".plain.mp4";
  if (!RunFixtureFfmpeg(
          {"-f",   "lavfi", "-i",        graph,
           "-f",   "lavfi", "-i",        "sine=frequency=440:duration=2:sample_rate=48000",
           "-ac",  "2",     "-c:v",      "libx264",
           "-g",   "25",    "-bf",       "2",
           "-c:a", "aac",   "-shortest", plain},
          error))
    return false;
  // The second pass copies the streams, so only the rotation tag is added and the turned pixels
  // stay as encoded.
  const bool ok = RunFixtureFfmpeg({"-i", plain, "-map", "0", "-c", "copy", "-metadata:s:v:0",
                                    "rotate=" + std::to_string(rotation), path},
                                   error);
  DeleteFileIfExists(plain);
  return ok;
}

bool MakeMarkedPicture(const std::string& path, TUpright upright, std::string& error) {
  return RunFixtureFfmpeg({"-f", "lavfi", "-i", MarkedGraph(upright), "-frames:v", "1", path},
                          error);
}

bool ShownFrames(const std::string& path, const std::string& work, std::vector<TShownFrame>& out,
                 std::string& error) {
  // The name is appended directly, so work must end with a path separator.
  const std::string pgm = work + "shown.pgm";
  if (!RunFixtureFfmpeg({"-i", path, "-map", "0:v:0", "-fps_mode", "passthrough", "-pix_fmt",
                         "gray", "-c:v", "pgm", "-f", "image2pipe", pgm},
                        error))
    return false;
  std::ifstream in(pgm, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
  in.close();
  DeleteFileIfExists(pgm);
  out.clear();
  size_t at = 0;
  while (at < bytes.size()) {
    // "P5\n<w> <h>\n255\n" then the pixels.
    int w = 0, h = 0, max = 0, used = 0;
    const std::string head(bytes.begin() + at, bytes.begin() + std::min(bytes.size(), at + 32));
    if (std::sscanf(head.c_str(), "P5\n%d %d\n%d\n%n", &w, &h, &max, &used) != 3 || used == 0) {
      error = "bad picture header";
      return false;
    }
    at += used;
    const size_t size = static_cast<size_t>(w) * h;
    // A picture cut short is dropped, leaving the count check below to notice it.
    if (at + size > bytes.size()) break;
    out.push_back({w, h, std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + size)});
    at += size;
  }
  std::vector<TCheckPacket> packets;
  if (!VideoPackets(path, packets, error)) return false;
  std::vector<double> times;
  for (const TCheckPacket& packet : packets) times.push_back(packet.Pts);
  // With B-frames, packets come in decoding order; sorting their times matches them to the
  // pictures, which come out in presentation order.
  std::sort(times.begin(), times.end());
  if (times.size() != out.size()) {
    error = InvariantFormat("%zu packets, %zu decoded frames", times.size(), out.size());
    return false;
  }
  for (size_t i = 0; i < out.size(); ++i) out[i].Time = times[i] - times[0];
  return true;
}

TRect FittedRect(TUpright picture, int W, int H) {
  // The tighter side sets the scale: 1080x1920 in 1920x1080 gives 0.5625, so 608x1080 at X 656, Y
  // 0.
  const double scale =
      std::min(static_cast<double>(W) / picture.Width, static_cast<double>(H) / picture.Height);
  const int w = static_cast<int>(std::lround(picture.Width * scale));
  const int h = static_cast<int>(std::lround(picture.Height * scale));
  return {(W - w) / 2, (H - h) / 2, w, h};
}

TReading ReadFrame(const TShownFrame& frame) {
  TReading reading;
  const TRect r = LitRect(frame);
  reading.Picture = r;
  // Too small to probe: the mark and frame number stay -1.
  if (r.Width < 16 || r.Height < 16) return reading;
  const int probe = std::max(2, std::min(r.Width, r.Height) / 16);
  // Each probe ends about 0.16 of the short side in, well within the mark's quarter.
  const int in = std::min(r.Width, r.Height) / 10;
  const int xs[4] = {r.X + in, r.X + r.Width - in - probe, r.X + r.Width - in - probe, r.X + in};
  const int ys[4] = {r.Y + in, r.Y + in, r.Y + r.Height - in - probe, r.Y + r.Height - in - probe};
  int dark = 0;
  for (int c = 0; c < 4; ++c)
    if (MeanIn(frame, xs[c], ys[c], probe) < kDark) {
      // A second dark corner makes the answer ambiguous and resets it to -1.
      reading.MarkCorner = dark == 0 ? c : -1;
      ++dark;
    }
  reading.Frame = 0;
  const int y = r.Y + r.Height / 2 - probe / 2;
  for (int c = 0; c < kCodeBits; ++c) {
    // The centre of column c + 1: at width 320, cell 0 spans 40 to 79 and its centre is 60. The
    // number holds only for an upright picture; upside down, frame 1 would read as 32.
    const int x = r.X + static_cast<int>(r.Width * (c + 1.5) / 8) - probe / 2;
    if (MeanIn(frame, x, y, probe) > (kGround + kLit) / 2) reading.Frame |= 1 << c;
  }
  return reading;
}
