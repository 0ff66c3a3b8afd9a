// Mapping, hit tests and view operations of the timeline control.
#include <cmath>

#include "TimelineFixture.h"
#include "timeline/uTimelinePainter.h"

using Geometry = TimelineTest;

// Columns follow 150 + (time - ScrollTime) * PixelsPerSecond, with 20 pixels per second at the
// start: 2.5 s is 50 pixels, so column 200.
TEST_F(Geometry, TimeAndColumnMapOntoEachOther) {
  EXPECT_EQ(tl->TimeToX(0), 150);
  EXPECT_EQ(tl->TimeToX(2.5), 200);
  tl->ScrollTime = 10;
  EXPECT_EQ(tl->TimeToX(10), 150);
  EXPECT_DOUBLE_EQ(tl->XToTime(250), 15);
  EXPECT_DOUBLE_EQ(tl->XToTime(50), 5);  // left of the time area is allowed
  // A zero scale must not divide by zero; each column then maps to ScrollTime.
  tl->PixelsPerSecond = 0;
  EXPECT_DOUBLE_EQ(tl->XToTime(400), 10);
  EXPECT_EQ(tl->VisibleWidth(), 1450);
  // The control is now narrower than its 150 pixel header, and the width is held at 1 instead of
  // going negative.
  tl->resize(100, 400);
  EXPECT_EQ(tl->VisibleWidth(), 1);
}

// The ruler takes 28 pixels and each of the four rows 64. A row owns its top pixel but not its
// bottom one: 91 is still track 0, 92 is track 1, and 284 is past the last row.
TEST_F(Geometry, TracksAndRows) {
  EXPECT_EQ(tl->TrackTop(0), 28);
  EXPECT_EQ(tl->TracksBottom(), 28 + 4 * 64);
  struct Case {
    int y, track;
  } cases[] = {{27, -1}, {28, 0}, {91, 0}, {92, 1}, {283, 3}, {284, -1}, {-5, -1}};
  for (const Case& c : cases) EXPECT_EQ(tl->TrackAt(c.y), c.track) << "y " << c.y;
  // Scrolling by one row height puts track 1 directly under the ruler and track 0 at 28 - 64 =
  // -36.
  tl->VScroll = 64;
  EXPECT_EQ(tl->TrackAt(28), 1);
  EXPECT_EQ(tl->TrackTop(0), -36);
  // Without a project the queries must still answer, as if there were no tracks.
  tl->SetProject(nullptr);
  EXPECT_EQ(tl->TrackAt(100), -1);
  EXPECT_EQ(tl->TracksBottom(), 28);
  EXPECT_EQ(tl->ClipAtPoint(300, 100).clip, nullptr);
  EXPECT_EQ(tl->HeaderHit(20, 100).zone, THeaderZone::None);
}

TEST_F(Geometry, ClipAtPointUsesTheFirstCoveringClip) {
  TMediaItem* item = AddVideo("/m/a.mp4", 100);
  TClip* a = Place(0, item, 1, 2);
  TClip* b = Place(0, item, 2, 2);  // overlaps a from 2 to 3
  EXPECT_EQ(tl->ClipAtPoint(tl->TimeToX(1.5), Mid(0)).clip, a);
  // Both clips cover 2.5 s; the one placed first in the track wins.
  EXPECT_EQ(tl->ClipAtPoint(tl->TimeToX(2.5), Mid(0)).clip, a);
  EXPECT_EQ(tl->ClipAtPoint(tl->TimeToX(3.5), Mid(0)).clip, b);
  EXPECT_EQ(tl->ClipAtPoint(tl->TimeToX(3.5), Mid(0)).track, 0);
  EXPECT_EQ(tl->ClipAtPoint(tl->TimeToX(5), Mid(0)).clip, nullptr);
  EXPECT_EQ(tl->ClipAtPoint(149, Mid(0)).clip, nullptr);  // the header
  EXPECT_EQ(tl->ClipAtPoint(tl->TimeToX(1.5), Mid(1)).clip, nullptr);
}

// Each edge is grabbed within 6 pixels on either side: 164 to 176 around 170 gives -1, 182 to 194
// around 188 gives 1. At 18 pixels a middle of 177 to 181 remains for moving the clip; anything
// narrower has no trim zones at all.
TEST_F(Geometry, TrimZonesNeedEighteenPixels) {
  TMediaItem* item = AddVideo("/m/a.mp4", 100);
  TClip* narrow = Place(0, item, 1, 0.85);  // 170 .. 187: 17 pixels
  TClip* wide = Place(1, item, 1, 0.9);     // 170 .. 188: 18 pixels
  for (int x = 160; x <= 200; ++x) EXPECT_EQ(tl->EdgeAt(x, *narrow), 0) << x;
  struct Case {
    int x, edge;
  } cases[] = {{163, 0}, {164, -1}, {170, -1}, {176, -1}, {177, 0},
               {181, 0}, {182, 1},  {188, 1},  {194, 1},  {195, 0}};
  for (const Case& c : cases) EXPECT_EQ(tl->EdgeAt(c.x, *wide), c.edge) << c.x;
}

TEST_F(Geometry, HeaderZones) {
  // Track 1 starts at 92, so buttons is 92 + 64 - 26 = 130. Both rows 130 and 150 belong to the
  // squares; 129 and 151 are plain header.
  int buttons = Top(1) + 64 - 26;  // mute and solo squares span buttons .. buttons + 20
  struct Case {
    int x, y;
    THeaderZone zone;
  } cases[] = {{20, Top(1) + 5, THeaderZone::Row},
               {98, buttons, THeaderZone::Mute},
               {117, buttons + 20, THeaderZone::Mute},
               {118, buttons + 10, THeaderZone::Row},
               {122, buttons + 10, THeaderZone::Solo},
               {141, buttons + 10, THeaderZone::Solo},
               {142, buttons + 10, THeaderZone::Row},
               {98, buttons - 1, THeaderZone::Row},
               {98, buttons + 21, THeaderZone::Row},
               {150, buttons, THeaderZone::None},
               {20, 10, THeaderZone::None},
               {20, 300, THeaderZone::None}};
  for (const Case& c : cases) {
    THeaderHit hit = tl->HeaderHit(c.x, c.y);
    EXPECT_EQ(hit.zone, c.zone) << c.x << "," << c.y;
    if (c.zone != THeaderZone::None) {
      EXPECT_EQ(hit.track, 1);
    }
  }
}

// Level 2 lies 3 pixels below the top and level 0 lies 3 above the bottom, 58 pixels apart in a 64
// pixel row, so one level is 29 pixels. Values outside 0 to 2 are clamped in both directions.
TEST_F(Geometry, LevelMapsOntoTheClipHeight) {
  int top = 100;
  EXPECT_EQ(tl->LevelToY(2, top), 103);
  EXPECT_EQ(tl->LevelToY(1, top), 132);
  EXPECT_EQ(tl->LevelToY(0, top), 161);
  EXPECT_EQ(tl->LevelToY(5, top), 103);
  EXPECT_DOUBLE_EQ(tl->YToLevel(103, top), 2);
  EXPECT_DOUBLE_EQ(tl->YToLevel(132, top), 1);
  EXPECT_DOUBLE_EQ(tl->YToLevel(190, top), 0);
  // A height of 6 leaves no pixels between the two margins, so the level falls back to 1 instead
  // of dividing by zero.
  tl->TrackHeight = 6;
  EXPECT_DOUBLE_EQ(tl->YToLevel(120, top), 1);
}

TEST_F(Geometry, HandleRectangles) {
  TMediaItem* item = AddVideo("/m/a.mp4", 100);
  TClip* clip = Place(0, item, 1, 5);  // 170 .. 270
  clip->fade_in = 1;
  // Centred on the clip's middle column 220 and on row 60, where level 1 lies: 15 pixels to each
  // side, 4 up and down.
  EXPECT_EQ(tl->LevelHandleRect(*clip, 28), (TPixRect{205, 56, 235, 64}));
  // The handle sits at the end of the fade: 1 s is 20 pixels, so it is centred on 170 + 20 = 190.
  // The fade-out is zero, which puts its handle on the right edge, 270.
  EXPECT_EQ(tl->FadeHandleRect(*clip, 28, true), (TPixRect{186, 31, 194, 40}));
  EXPECT_EQ(tl->FadeHandleRect(*clip, 28, false), (TPixRect{266, 31, 274, 40}));
  EXPECT_EQ(tl->TransformBoxOf(*clip, 28), (TPixRect{251, 70, 267, 86}));
  TClip* narrow = Place(1, item, 1, 1.75);  // 35 pixels: no fade handles, level handle yes
  EXPECT_TRUE(tl->FadeHandleRect(*narrow, Top(1), true).Empty());
  EXPECT_FALSE(tl->LevelHandleRect(*narrow, Top(1)).Empty());
  EXPECT_TRUE(tl->TransformBoxOf(*narrow, Top(1)).Empty());
  TClip* black = Place(1, item, 10, 5);
  black->kind = TClipKind::Black;
  EXPECT_TRUE(tl->FadeHandleRect(*black, Top(1), true).Empty());
  EXPECT_TRUE(tl->TransformBoxOf(*black, Top(1)).Empty());
  // The clip now starts at column 132. Its fade would end at 152, inside the time area, yet the
  // handle is hidden because the start decides.
  tl->ScrollTime = 1.9;  // the clip's start is left of the time area: no fade-in handle
  EXPECT_TRUE(tl->FadeHandleRect(*clip, 28, true).Empty());
}

TEST_F(Geometry, RulerStepsAndLabels) {
  // A step is picked to keep labels apart: at 20 pixels per second 5 s spans 100 pixels, while 2 s
  // would span only 40. 7200 s is the largest step, used even when it covers just 7 pixels.
  EXPECT_DOUBLE_EQ(RulerStep(20), 5);
  EXPECT_DOUBLE_EQ(RulerStep(2000), 0.04);
  EXPECT_DOUBLE_EQ(RulerStep(0.01), 7200);
  EXPECT_DOUBLE_EQ(RulerStep(0.001), 7200);
  EXPECT_DOUBLE_EQ(RulerStep(35), 2);
  EXPECT_EQ(RulerLabel(1.04, 0.04), "00:01.04");
  EXPECT_EQ(RulerLabel(0.04 * 50, 0.04), "00:02.00");
  double added = 0;
  for (int i = 0; i < 50; ++i) added += 0.04;  // 1.9999999999999998 or so
  // The label rounds to hundredths; cutting off the drifted sum would show 00:01.99.
  EXPECT_EQ(RulerLabel(added, 0.04), "00:02.00");
  EXPECT_EQ(RulerLabel(65, 5), "01:05");
  EXPECT_EQ(RulerLabel(7200, 7200), "2:00:00");
  EXPECT_EQ(RulerLabel(3725, 5), "1:02:05");
}

TEST_F(Geometry, ZoomAtStopsAtTheLimitAndKeepsTheAnchor) {
  TMediaItem* item = AddVideo("/m/a.mp4", 1000);
  Place(0, item, 0, 1000);
  tl->PixelsPerSecond = 3000;
  tl->ScrollTime = 100;
  double anchor = tl->XToTime(800);
  tl->ZoomAt(2, 800);
  // Doubling 3000 would give 6000, so the scale stops at 4000. The scroll position has to be
  // worked out from the limited scale, or the time under column 800 would slip.
  EXPECT_DOUBLE_EQ(tl->PixelsPerSecond, 4000);
  EXPECT_NEAR(tl->XToTime(800), anchor, 1e-9);
  tl->PixelsPerSecond = 0.02;
  tl->ZoomAt(0.1, 800);
  EXPECT_DOUBLE_EQ(tl->PixelsPerSecond, 0.01);
}

TEST_F(Geometry, ZoomToFitAndScrollLimits) {
  TMediaItem* item = AddVideo("/m/a.mp4", 1000);
  Place(0, item, 0, 100);
  tl->ZoomToFit();
  EXPECT_DOUBLE_EQ(tl->ScrollTime, 0);
  // The fit uses the 100 s clip, not the 1000 s source, and adds 5 percent of room: 105 s across
  // 1450 columns.
  EXPECT_DOUBLE_EQ(tl->PixelsPerSecond, 1450 / 105.0);
  tl->ScrollTime = 500;
  tl->ClampScroll();
  // Scrolling may go on until the project's end reaches the left edge of the time area, not just
  // the right.
  EXPECT_DOUBLE_EQ(tl->ScrollTime, 100);
  tl->ScrollTime = -3;
  tl->ClampScroll();
  EXPECT_DOUBLE_EQ(tl->ScrollTime, 0);
}

TEST_F(Geometry, VScrollStopsWithHalfAnEmptyRowBelowTheLastTrack) {
  tl->resize(1600, 300);
  for (int i = 0; i < 10; ++i) Wheel(800, 200, -120);
  // Four rows plus half a row need 288 pixels and 272 are visible below the ruler, so the limit is
  // 16. Ten notches are more than enough to hit it.
  EXPECT_EQ(tl->VScroll, 4 * 64 + 32 - (300 - 28));
  EXPECT_EQ(tl->TracksBottom() + 32, 300);
  for (int i = 0; i < 10; ++i) Wheel(800, 200, 120);
  EXPECT_EQ(tl->VScroll, 0);
  tl->resize(1600, 400);  // everything fits: no scrolling at all
  Wheel(800, 200, -120);
  EXPECT_EQ(tl->VScroll, 0);
}

TEST_F(Geometry, CursorVisibilityAndSpans) {
  TMediaItem* item = AddVideo("/m/a.mp4", 1000);
  Place(0, item, 3, 500);
  tl->SetCursorTime(-4);
  EXPECT_DOUBLE_EQ(tl->CursorTime, 0);
  // The time is clamped to 0 before it is compared with the old one, so no change is reported.
  EXPECT_EQ(cursor_changes, 0);  // it was 0 already
  tl->SetCursorTime(200);
  EXPECT_EQ(cursor_changes, 1);
  tl->EnsureCursorVisible(false);  // span 72.5 s at 20 px/s
  // An off-screen cursor is brought to the middle of the view, which then spans 163.75 to 236.25
  // s. That is why 210 leaves the scroll alone until centring is forced with true.
  EXPECT_DOUBLE_EQ(tl->ScrollTime, 200 - 72.5 / 2);
  double scroll = tl->ScrollTime;
  tl->SetCursorTime(210);
  tl->EnsureCursorVisible(false);
  EXPECT_DOUBLE_EQ(tl->ScrollTime, scroll);
  tl->EnsureCursorVisible(true);
  EXPECT_DOUBLE_EQ(tl->ScrollTime, 210 - 72.5 / 2);
  EXPECT_DOUBLE_EQ(tl->FirstClipStart(), 3);
  EXPECT_DOUBLE_EQ(tl->ProjectEnd(), 503);
  tl->ScrollTime = 5;
  // Column 0 lies in the header and would map to 5 - 150 / 20 = -2.5 s; unlike XToTime, this
  // mapping stops at 0.
  EXPECT_DOUBLE_EQ(tl->TimeAtColumn(0), 0);
  EXPECT_DOUBLE_EQ(tl->TimeAtColumn(250), 10);
  tl->SetBusySpan(1, 2);
  // A shift of 0.4 ms is too small to count, so the old span stays.
  tl->SetBusySpan(1.0004, 2.0004);
  EXPECT_DOUBLE_EQ(tl->BusyFrom, 1);
  tl->SetWaveGain(100);
  // The gain is kept between 1 and 64.
  EXPECT_DOUBLE_EQ(tl->WaveGain, 64);
  tl->SetWaveGain(0.5);
  EXPECT_DOUBLE_EQ(tl->WaveGain, 1);
}
