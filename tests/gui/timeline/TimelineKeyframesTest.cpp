// Keyframes on the timeline, from a real H.264 file: the index is made on a worker when the
// clip is zoomed in enough, then drawn as ticks; a left trim before the index is known keeps
// its edge mode and is corrected when the index arrives. The picture of the ticks is saved to
// $RUKO_SCREENSHOT_DIR when that is set.
#include <cstdlib>

#include "TimelineFixture.h"
#include "gui/GuiTestApp.h"
#include "support/MediaFixtures.h"
#include "support/TempDir.h"
#include "timeline/uTimelineStyle.h"

namespace {

class Keyframes : public TimelineTest {
 protected:
  void SetUp() override {
    TimelineTest::SetUp();
    project.FileName = dir.File("edit.ruko");
    TVideoSpec spec = H264Spec();
    spec.duration = 2;
    spec.gop = 10;  // a keyframe every 0.4 s at 25 fps
    spec.audio_streams = 0;
    std::string error;
    ASSERT_TRUE(MakeVideo(dir.File("gop10.mp4"), spec, error)) << error;
    item = AddVideo(dir.File("gop10.mp4"), 2);
  }
  int CountColor(const QColor& color) {
    const QImage& image = tl->RenderBitmap();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        count += (image.pixel(x, y) & 0xFFFFFF) == (color.rgb() & 0xFFFFFF);
    return count;
  }
  TempDir dir{"ruko-ticks"};
  TMediaItem* item = nullptr;
};

}  // namespace

TEST_F(Keyframes, TicksAppearWhenZoomedInOnceTheIndexIsMade) {
  Place(0, item, 0.5, 2);
  tl->PixelsPerSecond = 10;  // zoomed out: no index asked for, no ticks
  tl->RenderBitmap();
  EXPECT_FALSE(tl->KeyframesPending());
  EXPECT_EQ(CountColor(TTimelineColors::Keyframe), 0);
  tl->PixelsPerSecond = 400;
  tl->ScrollTime = 0;
  tl->RenderBitmap();  // asks; the worker makes it
  ASSERT_TRUE(PumpUntil([&] { return tl->KnownKeyframes(item->path) != nullptr; }));
  const TKeyframeIndex* index = tl->KnownKeyframes(item->path);
  ASSERT_EQ(index->Times.size(), 5u);  // 0, 0.4 .. 1.6
  // The keyframe at source 0 is the clip's left edge; 0.4 .. 1.6 s are four ticks.
  int pixels = CountColor(TTimelineColors::Keyframe);
  EXPECT_EQ(pixels, 4 * (2 * 11 + 3));
  if (const char* out = getenv("RUKO_SCREENSHOT_DIR"))
    tl->RenderBitmap().save(QString::fromLocal8Bit(out) + QStringLiteral("/keyframe-ticks.png"));
}

TEST_F(Keyframes, ALeftTrimBeforeTheIndexIsCorrectedWhenItArrives) {
  TClip* clip = Place(0, item, 0, 2);  // columns 150 .. 190 at 20 px/s
  tl->PixelsPerSecond = 20;            // below the tick zoom: nothing asked yet
  tl->SnapEnabled = false;
  clip->edge_in = TEdgeMode::Snap;
  Drag(152, BodyY(0), 156, BodyY(0));  // dead zone only: nothing changes
  Drag(152, BodyY(0), 160, BodyY(0));  // to 0.5 s: between the keyframes 0.4 and 0.8
  EXPECT_NEAR(clip->src_in, 0.5, 1e-9);
  EXPECT_EQ(clip->edge_in, TEdgeMode::Snap);  // known now: nothing yet
  int edits_before = edits;
  ASSERT_TRUE(PumpUntil([&] { return clip->edge_in == TEdgeMode::Precise; }));
  EXPECT_EQ(edits, edits_before + 1);  // reported as an edit of its own
  // Now known: the next trim sets it at once.
  Drag(160, BodyY(0), 166, BodyY(0));  // 0.8 s: on a keyframe
  EXPECT_NEAR(clip->src_in, 0.8, 1e-9);
  EXPECT_EQ(clip->edge_in, TEdgeMode::Snap);
}

TEST_F(Keyframes, ACorrectionLeavesAClipThatChangedSinceAlone) {
  TClip* clip = Place(0, item, 0, 2);
  tl->PixelsPerSecond = 20;
  tl->SnapEnabled = false;
  Drag(152, BodyY(0), 160, BodyY(0));  // waits for the index
  std::string id = clip->id;
  ASSERT_TRUE(project.Undo());  // back to src_in 0 before the index arrives
  ASSERT_TRUE(PumpUntil([&] { return !tl->KeyframesPending(); }));
  PumpFor(50);
  TClip* undone = FindClip(id);
  ASSERT_NE(undone, nullptr);
  EXPECT_DOUBLE_EQ(undone->src_in, 0);
  EXPECT_EQ(undone->edge_in, TEdgeMode::Snap);
}
