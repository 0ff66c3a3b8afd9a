// A phone's clip carries a display rotation: its picture is stored landscape and the player
// turns it. Joined with clips turned otherwise, it must be encoded upright and fitted into the
// project's frame (a copy would lie on its side), and the output must carry the project's own
// rotation. Both ways round: a portrait phone clip in a landscape project, a landscape clip in
// a project whose first file is a phone's. Judged as a viewer sees the output (decoded and
// turned as players turn it): its shown size, where each picture lies in the frame, which way
// up it is and which source frame it is at each presentation time; and by a clean decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "ExportKit.h"
#include "assembly/uSourceFacts.h"
#include "base/uAppTypes.h"
#include "platform/uPaths.h"
#include "support/RunTool.h"

namespace {

constexpr int kRate = 25;
// Each picture carries its frame number as six cells across its middle (bit c of n lit in
// cell c) on a grey ground, and a black mark in its upright top-left corner; pads are black.
constexpr int kCodeBits = 6;
constexpr int kGround = 128;
constexpr int kDark = 60;  // below: black (pads, the mark, a cell of a clear bit)

struct TUpright {
  int Width = 0, Height = 0;  // as a viewer sees the picture
};

// A 2 s source whose upright picture is Width x Height, stored turned so that a player
// turning it by rotation shows it upright (as a phone writes it: the rotation goes into the
// MP4's track header), keyframes every second, AAC sound.
bool MakeTurnedSource(const std::string& path, TUpright upright, int rotation,
                      std::string& error) {
  const int mark = std::min(upright.Width, upright.Height) / 4;
  std::string graph = InvariantFormat(
      "color=c=gray:s=%dx%d:r=%d:d=2,format=yuv420p,"
      "geq=lum='if(between(Y,H*7/16,H*9/16)*between(X,W/8,W*7/8-1),"
      "if(mod(floor(N/pow(2,floor(X*8/W)-1)),2),235,16),%d)':cb=128:cr=128,"
      "drawbox=x=0:y=0:w=%d:h=%d:c=black:t=fill",
      upright.Width, upright.Height, kRate, kGround, mark, mark);
  // A player turns a picture of rotation 90 a quarter counter-clockwise to show it.
  if (rotation == 90) graph += ",transpose=1";
  const std::string plain = path + ".plain.mp4";
  if (!RunFixtureFfmpeg({"-f", "lavfi", "-i", graph, "-f", "lavfi", "-i",
                         "sine=frequency=440:duration=2:sample_rate=48000", "-ac", "2", "-c:v", "libx264", "-g", "25", "-bf",
                         "2", "-c:a", "aac", "-shortest", plain},
                        error))
    return false;
  const bool ok =
      RunFixtureFfmpeg({"-i", plain, "-map", "0", "-c", "copy", "-metadata:s:v:0",
                        "rotate=" + std::to_string(rotation), path},
                       error);
  DeleteFileIfExists(plain);
  return ok;
}

// Decoded pictures as a player shows them (turned by the file's rotation), grey, each with
// its own size, in presentation order with their times.
struct TShownFrame {
  int Width = 0, Height = 0;
  std::vector<uint8_t> Pixels;
  double Time = 0;
  int At(int x, int y) const { return Pixels[static_cast<size_t>(y) * Width + x]; }
};

bool ShownFrames(const std::string& path, const std::string& work, std::vector<TShownFrame>& out,
                 std::string& error) {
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
    if (at + size > bytes.size()) break;
    out.push_back({w, h, std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + size)});
    at += size;
  }
  std::vector<TCheckPacket> packets;
  if (!VideoPackets(path, packets, error)) return false;
  std::vector<double> times;
  for (const TCheckPacket& packet : packets) times.push_back(packet.Pts);
  std::sort(times.begin(), times.end());
  if (times.size() != out.size()) {
    error = InvariantFormat("%zu packets, %zu decoded frames", times.size(), out.size());
    return false;
  }
  for (size_t i = 0; i < out.size(); ++i) out[i].Time = times[i] - times[0];
  return true;
}

struct TRect {
  int X = 0, Y = 0, Width = 0, Height = 0;
};

// Where a picture of upright size lands in a frame of W x H: whole when the shapes agree,
// else scaled to fit and centred between black pads.
TRect FittedRect(TUpright picture, int W, int H) {
  const double scale = std::min(static_cast<double>(W) / picture.Width,
                                static_cast<double>(H) / picture.Height);
  const int w = static_cast<int>(std::lround(picture.Width * scale));
  const int h = static_cast<int>(std::lround(picture.Height * scale));
  return {(W - w) / 2, (H - h) / 2, w, h};
}

// The lit part of a frame: the bounding box of every pixel brighter than the pads.
TRect LitRect(const TShownFrame& frame) {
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

// What a viewer reads off one frame: the picture's place, the corner its mark is in (0 top
// left, 1 top right, 2 bottom right, 3 bottom left; -1 none or several) and its frame number.
struct TReading {
  TRect Picture;
  int MarkCorner = -1;
  int Frame = -1;
};

TReading Read(const TShownFrame& frame) {
  TReading reading;
  const TRect r = LitRect(frame);
  reading.Picture = r;
  if (r.Width < 16 || r.Height < 16) return reading;
  const int probe = std::max(2, std::min(r.Width, r.Height) / 16);
  const int in = std::min(r.Width, r.Height) / 10;
  const int xs[4] = {r.X + in, r.X + r.Width - in - probe, r.X + r.Width - in - probe, r.X + in};
  const int ys[4] = {r.Y + in, r.Y + in, r.Y + r.Height - in - probe, r.Y + r.Height - in - probe};
  int dark = 0;
  for (int c = 0; c < 4; ++c)
    if (MeanIn(frame, xs[c], ys[c], probe) < kDark) {
      reading.MarkCorner = dark == 0 ? c : -1;
      ++dark;
    }
  reading.Frame = 0;
  const int y = r.Y + r.Height / 2 - probe / 2;
  for (int c = 0; c < kCodeBits; ++c) {
    const int x = r.X + static_cast<int>(r.Width * (c + 1.5) / 8) - probe / 2;
    if (MeanIn(frame, x, y, probe) > (kGround + 235) / 2) reading.Frame |= 1 << c;
  }
  return reading;
}

// The rotation ffprobe lists for path's picture (side data first, as the export reads it).
int ListedRotation(const std::string& path) {
  std::vector<std::string> lines;
  std::string error, json;
  TSourceFacts facts;
  EXPECT_TRUE(RunFixtureFfprobe(SourceListingArgs(path, 0), lines, error)) << error;
  for (const std::string& line : lines) json += line + "\n";
  EXPECT_TRUE(ParseSourceListing(json, 0, facts)) << facts.Error;
  return facts.Rotation;
}

struct TSourceOf {
  const char* Name;
  TUpright Upright;
  int Rotation;
};

// A landscape camera clip and a phone's portrait clip stored landscape with a quarter turn.
const TSourceOf kLandscape{"landscape", {320, 180}, 0};
const TSourceOf kPhone{"phone", {180, 320}, 90};

struct TRotationCase {
  const char* Name;
  const char* Extension;
  TSourceOf First;  // sets the project's parameters
  TSourceOf Other;  // turned otherwise: encoded and fitted
};
void PrintTo(const TRotationCase& c, std::ostream* os) { *os << c.Name; }

class ExportRotationTest : public ::testing::TestWithParam<TRotationCase> {};

// first [0, 1) at 0, other [0, 1) at 1, first [1, 2) at 2: the first file's pieces are copied
// (keyframes at 0 and 1 s), the other's is encoded.
TEST_P(ExportRotationTest, EveryPieceShowsUprightInTheProjectsFrame) {
  const TRotationCase& c = GetParam();
  TempDir dir("ruko-rotation");
  std::string error;
  const std::string first = dir.File(std::string(c.First.Name) + ".mp4");
  const std::string other = dir.File(std::string(c.Other.Name) + ".mp4");
  ASSERT_TRUE(MakeTurnedSource(first, c.First.Upright, c.First.Rotation, error)) << error;
  ASSERT_TRUE(MakeTurnedSource(other, c.Other.Upright, c.Other.Rotation, error)) << error;
  // The phone's way of storing it, as ffprobe reads it: a display matrix in the side data.
  EXPECT_EQ(ListedRotation(first), c.First.Rotation);
  EXPECT_EQ(ListedRotation(other), c.Other.Rotation);

  TTestProject project(dir.File(std::string("edit") + c.Extension + ".ruko"));
  TMediaItem* first_item = project.Add(first);
  TMediaItem* other_item = project.Add(other);
  EXPECT_TRUE(HasBlocking(CompareMedia(project.project.master, other_item->info)));
  project.Place(first_item, 0, 1, 0);
  project.Place(other_item, 0, 1, 1);
  project.Place(first_item, 1, 1, 2);
  const std::string output = dir.File(std::string("result") + c.Extension);
  const TExportRun run = ExportProject(project, output);
  ASSERT_TRUE(run.Report.Success) << run.Report.Error << "\n" << run.LogText();
  EXPECT_TRUE(run.Report.Check.Passed) << run.LogText();
  EXPECT_EQ(ListedRotation(output), c.First.Rotation) << run.LogText();
  ExpectPlayableWithLength(output, 3);
  EXPECT_EQ(DecodeWarnings(output), "");

  std::vector<TShownFrame> frames;
  ASSERT_TRUE(ShownFrames(output, dir.Path(), frames, error)) << error;
  ASSERT_EQ(frames.size(), 75u);
  const int W = c.First.Upright.Width, H = c.First.Upright.Height;
  struct TPlaced {
    TUpright Upright;
    int FirstFrame;
  };
  const TPlaced timeline[3] = {
      {c.First.Upright, 0}, {c.Other.Upright, 0}, {c.First.Upright, kRate}};
  for (const TShownFrame& frame : frames) {
    const int k = static_cast<int>(std::lround(frame.Time * kRate));
    SCOPED_TRACE(InvariantFormat("output frame at %.3f s", frame.Time));
    ASSERT_TRUE(k >= 0 && k < 75);
    ASSERT_EQ(frame.Width, W);
    ASSERT_EQ(frame.Height, H);
    const TPlaced& placed = timeline[k / kRate];
    const TRect expected = FittedRect(placed.Upright, W, H);
    const TReading reading = Read(frame);
    EXPECT_NEAR(reading.Picture.X, expected.X, 3);
    EXPECT_NEAR(reading.Picture.Y, expected.Y, 3);
    EXPECT_NEAR(reading.Picture.Width, expected.Width, 4);
    EXPECT_NEAR(reading.Picture.Height, expected.Height, 4);
    EXPECT_EQ(reading.MarkCorner, 0) << "the picture is not upright";
    EXPECT_EQ(reading.Frame, placed.FirstFrame + k % kRate);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Projects, ExportRotationTest,
    ::testing::Values(TRotationCase{"phone_in_landscape_mp4", ".mp4", kLandscape, kPhone},
                      TRotationCase{"phone_in_landscape_mkv", ".mkv", kLandscape, kPhone},
                      TRotationCase{"landscape_in_phone_mp4", ".mp4", kPhone, kLandscape},
                      TRotationCase{"landscape_in_phone_mkv", ".mkv", kPhone, kLandscape}),
    [](const auto& info) { return std::string(info.param.Name); });

// What the plan once made of a phone clip in a landscape project: a plain copy. The output
// shows it on its side, and the check must say so.
TEST(ExportRotationCheckTest, ACopyTurnedOtherwiseThanTheProjectFailsTheCheck) {
  TempDir dir("ruko-rotation-check");
  std::string error;
  const std::string landscape = dir.File("landscape.mp4");
  const std::string phone = dir.File("phone.mp4");
  ASSERT_TRUE(MakeTurnedSource(landscape, kLandscape.Upright, 0, error)) << error;
  ASSERT_TRUE(MakeTurnedSource(phone, kPhone.Upright, 90, error)) << error;
  TMediaInfo master;
  ASSERT_TRUE(ProbeMedia(landscape, master, error)) << error;
  for (const char* extension : {".mp4", ".mkv"}) {
    SCOPED_TRACE(extension);
    TFlatSegmentArray video(2), audio;
    video[0].File = landscape;
    video[0].Duration = 1;
    video[1].File = phone;
    video[1].Duration = 1;  // copied as it is stored
    // Run here, not through the kit: the kit expects every check to pass.
    TDispatcherScope dispatcher;
    const std::string output = dir.File(std::string("sideways") + extension);
    TExportThread thread(video, audio, output, master, {}, false);
    std::string log;
    thread.OnLog = [&log](const std::string& line) { log += line + "\n"; };
    thread.Start();
    thread.WaitFor();
    const TExportReport report = thread.Report();
    EXPECT_FALSE(report.Check.Passed) << log;
    bool named = false;
    for (const std::string& failure : report.Check.Failures)
      named |= failure.find("кусок 2: источник повёрнут на 90°, а готовый файл на 0°") !=
               std::string::npos;
    EXPECT_TRUE(named) << log;
    // And so it is: the phone's second lies on its side, its mark in another corner.
    std::vector<TShownFrame> frames;
    ASSERT_TRUE(ShownFrames(output, dir.Path(), frames, error)) << error;
    ASSERT_EQ(frames.size(), 50u);
    EXPECT_EQ(Read(frames[10]).MarkCorner, 0);
    EXPECT_NE(Read(frames[35]).MarkCorner, 0);
  }
}

}  // namespace
