// The crop dialog's visible area and the way back from a dragged area to zoom and offsets.
#include <gtest/gtest.h>

#include "assembly/uTransformFilter.h"
#include "pool/uCropArea.h"

TEST(CropArea, NothingCroppedShowsTheWholeSource) {
  TSourceArea area = VisibleSourceArea(TClipTransform{}, 1080, 1920, 1920, 1080);
  EXPECT_DOUBLE_EQ(area.x, 0);
  EXPECT_DOUBLE_EQ(area.w, 1080);
  EXPECT_DOUBLE_EQ(area.h, 1920);
  EXPECT_EQ(TransformFilter(TClipTransform{}, 1080, 1920, 1920, 1080),
            "scale=608:1080,pad=1920:1080:656:0,setsar=1");
}

TEST(CropArea, FillOfFourThreeKeepsTheMiddleBand) {
  TClipTransform fill;
  fill.fit = TFitMode::Fill;
  // 640x480 into 1920x1080: scaled to 1920x1440, 1920x1080 kept from y 180.
  TSourceArea area = VisibleSourceArea(fill, 640, 480, 1920, 1080);
  EXPECT_NEAR(area.x, 0, 1e-9);
  EXPECT_NEAR(area.y, 60, 1e-9);
  EXPECT_NEAR(area.w, 640, 1e-9);
  EXPECT_NEAR(area.h, 360, 1e-9);
}

TEST(CropArea, MovingTheAreaSetsTheOffsetWithinTheSource) {
  TClipTransform fill;
  fill.fit = TFitMode::Fill;
  TClipTransform moved = MoveAreaTo(fill, 640, 480, 1920, 1080, 0, 96);  // 36 px lower
  EXPECT_DOUBLE_EQ(moved.offset_x, 0);
  EXPECT_DOUBLE_EQ(moved.offset_y, 0.1);  // 108 scaled pixels of a 1080 frame
  EXPECT_NEAR(VisibleSourceArea(moved, 640, 480, 1920, 1080).y, 96, 0.5);
  TClipTransform bottom = MoveAreaTo(fill, 640, 480, 1920, 1080, 0, 10000);
  EXPECT_NEAR(VisibleSourceArea(bottom, 640, 480, 1920, 1080).y, 120, 0.5);
}

TEST(CropArea, ResizingFromTheCornerZoomsAndKeepsTheTopLeft) {
  TClipTransform fit;  // 1920x1080 into 1920x1080, nothing cropped
  TClipTransform zoomed = ResizeAreaTo(fit, 1920, 1080, 1920, 1080, 960, 540);
  EXPECT_DOUBLE_EQ(zoomed.zoom, 2.0);
  TSourceArea area = VisibleSourceArea(zoomed, 1920, 1080, 1920, 1080);
  EXPECT_NEAR(area.x, 0, 1);
  EXPECT_NEAR(area.y, 0, 1);
  EXPECT_NEAR(area.w, 960, 1);
  EXPECT_DOUBLE_EQ(ResizeAreaTo(fit, 1920, 1080, 1920, 1080, 10, 10).zoom, 4.0);
  TClipTransform stretch;
  stretch.fit = TFitMode::Stretch;
  EXPECT_EQ(ResizeAreaTo(stretch, 640, 480, 1920, 1080, 100, 100), stretch);
}
