// Painting checked at known pixels of the off-screen bitmap.
#include "TimelineFixture.h"
#include "timeline/uTimelineStyle.h"

using Paint = TimelineTest;
using C = TTimelineColors;

namespace {

QRgb Rgb(const QColor& color) { return color.rgb() & 0xFFFFFF; }

}  // namespace

TEST_F(Paint, WithoutProjectOnlyTheFrameIsPainted) {
  tl->SetProject(nullptr);
  EXPECT_EQ(Pixel(800, 300), Rgb(C::Background));
  EXPECT_EQ(Pixel(800, 10), Rgb(C::Ruler));
  EXPECT_EQ(Pixel(800, 27), Rgb(C::Line));
  EXPECT_EQ(Pixel(20, 300), Rgb(C::Header));
  EXPECT_EQ(Pixel(149, 300), Rgb(C::Line));
  EXPECT_EQ(Pixel(150, 300), Rgb(C::Cursor));
}

TEST_F(Paint, ClipFillsByKindAndSelection) {
  TMediaItem* video = AddVideo("/m/a.mp4", 100);
  TMediaItem* picture = AddPicture("/m/p.png");
  Place(0, video, 1, 5);
  Place(1, picture, 1, 5);
  Place(2, video, 1, 5);
  TClip* black = Place(0, video, 10, 5);
  black->kind = TClipKind::Black;
  Place(1, video, 10, 5)->selected = true;
  struct Case {
    int x, track;
    QColor color;
  } cases[] = {{185, 0, C::ClipVideo}, {185, 1, C::ClipImage},    {185, 2, C::ClipAudio},
               {365, 0, C::ClipVideo}, {365, 1, C::ClipSelected}, {300, 0, C::RowEven},
               {300, 1, C::RowOdd}};
  for (const Case& c : cases)
    EXPECT_EQ(Pixel(c.x, Top(c.track) + 45), Rgb(c.color)) << c.x << " on " << c.track;
  EXPECT_EQ(Pixel(170, Top(0) + 45), Rgb(C::ClipOutline));
  EXPECT_EQ(Pixel(185, Top(0) + 63), Rgb(C::Line));  // the row's separator
}

TEST_F(Paint, EdgeStripsShowPreciseAndSnapEdges) {
  TMediaItem* video = AddVideo("/m/a.mp4", 100);
  TClip* clip = Place(0, video, 1, 5);  // 170 .. 270
  clip->edge_in = TEdgeMode::Precise;
  for (int x = 171; x <= 173; ++x) EXPECT_EQ(Pixel(x, Top(0) + 20), Rgb(C::EdgePrecise)) << x;
  for (int x = 266; x <= 268; ++x) EXPECT_EQ(Pixel(x, Top(0) + 20), Rgb(C::EdgeSnap)) << x;
  EXPECT_EQ(Pixel(174, Top(0) + 45), Rgb(C::ClipVideo));
  TClip* tiny = Place(1, video, 1, 0.3);  // 6 pixels: no strips
  tiny->edge_in = TEdgeMode::Precise;
  EXPECT_EQ(Pixel(172, Top(1) + 45), Rgb(C::ClipVideo));
}

TEST_F(Paint, LevelLinePosition) {
  TMediaItem* video = AddVideo("/m/a.mp4", 100);
  TMediaItem* picture = AddPicture("/m/p.png");
  Place(1, picture, 1, 5);            // opacity 1: the middle
  Place(2, video, 1, 5)->volume = 2;  // volume 2: the top
  Place(3, video, 1, 5)->volume = 0;  // volume 0: the bottom
  // Right of the clip's texts, which are painted over the line.
  EXPECT_EQ(Pixel(262, Top(1) + 32), Rgb(C::Level));
  EXPECT_EQ(Pixel(262, Top(1) + 31), Rgb(C::ClipImage));
  EXPECT_EQ(Pixel(262, Top(1) + 33), Rgb(C::ClipImage));
  EXPECT_EQ(Pixel(180, Top(2) + 4), Rgb(C::Level));
  EXPECT_EQ(Pixel(180, Top(2) + 5), Rgb(C::ClipAudio));
  EXPECT_EQ(Pixel(180, Top(3) + 59), Rgb(C::Level));
  // The handle sits on the line in the middle of the clip (one too narrow for texts).
  Place(0, picture, 10, 1.75);  // 350 .. 385, middle 367
  EXPECT_EQ(Pixel(367, Top(0) + 32), Rgb(C::LevelHandle));
  EXPECT_EQ(Pixel(352, Top(0) + 32), Rgb(C::LevelHandleLine));
  EXPECT_EQ(Pixel(351, Top(0) + 32), Rgb(C::Level));
}

TEST_F(Paint, FadesTransformBoxAndHandles) {
  TMediaItem* video = AddVideo("/m/a.mp4", 100);
  TClip* clip = Place(0, video, 1, 5);  // 170 .. 270, rectangle rows 31 .. 88
  clip->fade_in = 2;                    // triangle to x = 210
  EXPECT_EQ(Pixel(175, 50), Rgb(C::FadeFill));
  EXPECT_EQ(Pixel(205, 80), Rgb(C::ClipVideo));  // under the slope, outside the triangle
  EXPECT_EQ(Pixel(210, 35), Rgb(C::FadeLine));   // the fade-in handle at 2 s
  EXPECT_EQ(Pixel(268, 35), Rgb(C::FadeLine));   // the fade-out handle at the end
  EXPECT_EQ(Pixel(253, 72), Rgb(C::BoxFill));
  EXPECT_EQ(Pixel(255, 76), Rgb(C::BoxFrame));
  EXPECT_EQ(Pixel(251, 76), Rgb(C::ClipOutline));
}

TEST_F(Paint, HeaderRulerCursorOverlapAndBusySpan) {
  TMediaItem* video = AddVideo("/m/a.mp4", 100);
  Track(1).muted = true;
  Place(3, video, 30, 6);
  Place(3, video, 34, 6);  // overlaps from 34 to 36: columns 830 .. 870
  tl->SetCursorTime(20);   // column 550
  tl->SetBusySpan(50, 60);
  EXPECT_EQ(Pixel(1, Top(0) + 30), Rgb(C::Accent));
  EXPECT_EQ(Pixel(60, Top(0) + 50), Rgb(C::HeaderSelected));
  EXPECT_EQ(Pixel(60, Top(1) + 50), Rgb(C::Header));
  EXPECT_EQ(Pixel(99, Top(1) + 64 - 26 + 17), Rgb(C::MuteLit));
  EXPECT_EQ(Pixel(123, Top(1) + 64 - 26 + 17), Rgb(C::Line));  // solo unlit
  EXPECT_EQ(Pixel(250, 22), Rgb(C::Line));                     // tick at 5 s
  EXPECT_EQ(Pixel(251, 22), Rgb(C::Ruler));
  EXPECT_EQ(Pixel(550, 200), Rgb(C::Cursor));
  EXPECT_EQ(Pixel(550, 5), Rgb(C::Cursor));  // the head
  EXPECT_EQ(Pixel(546, 1), Rgb(C::Cursor));
  EXPECT_EQ(Pixel(1150, 350), Rgb(C::Overlap));  // busy outline
  bool cross = false;
  for (int y = Top(3) + 10; y < Top(3) + 25; ++y) cross |= Pixel(840, y) == Rgb(C::Overlap);
  EXPECT_TRUE(cross);
  int hatch = 0;
  for (int x = 1152; x < 1348; ++x) hatch += Pixel(x, 390) == Rgb(C::Overlap);
  EXPECT_GE(hatch, 15);
  EXPECT_LE(hatch, 25);
}

TEST_F(Paint, ClipsOutsideTheTimeAreaAreNotDrawn) {
  TMediaItem* video = AddVideo("/m/a.mp4", 100);
  Place(0, video, 0, 2);
  Place(0, video, 4, 10);
  Place(0, video, 200, 5);
  Place(1, video, 2, 10);
  tl->ScrollTime = 3;  // the first clip ends left of the area; V2's crosses its left end
  EXPECT_EQ(Pixel(140, Top(0) + 45), Rgb(C::HeaderSelected));
  EXPECT_EQ(Pixel(155, Top(0) + 45), Rgb(C::RowEven));
  EXPECT_EQ(Pixel(170, Top(0) + 45), Rgb(C::ClipOutline));
  EXPECT_EQ(Pixel(1599, Top(0) + 45), Rgb(C::RowEven));
  EXPECT_EQ(Pixel(150, Top(1) + 45), Rgb(C::ClipOutline));
  EXPECT_EQ(Pixel(155, Top(1) + 45), Rgb(C::ClipVideo));
}
