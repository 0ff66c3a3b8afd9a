// The render-plan strip at the foot of the timeline's ruler: each stretch in the colour of
// what the assembly does there, found again under the pointer for its hint.
#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QToolTip>

#include "gui/GuiTestApp.h"
#include "model/uProject.h"
#include "timeline/uTimelineCtrl.h"
#include "timeline/uTimelinePainter.h"
#include "timeline/uTimelineStyle.h"

namespace {

TRenderStretch Stretch(double start, double end, TStretchKind kind, TStretchReason reason) {
  TRenderStretch stretch;
  stretch.Start = start;
  stretch.End = end;
  stretch.Kind = kind;
  stretch.Reason = reason;
  return stretch;
}

TEST(RenderStripTest, EachStretchIsPaintedInItsColourAndFoundUnderThePointer) {
  GuiTestApp();
  TProject project;
  project.InitNew();
  TTimelineControl timeline;
  timeline.resize(900, 300);
  timeline.SetProject(&project);
  timeline.PixelsPerSecond = 100;
  const TRenderStretches stretches = {
      Stretch(0, 2, TStretchKind::Copy, TStretchReason::Copy),
      Stretch(2, 3, TStretchKind::Encode, TStretchReason::PreciseEdge),
      Stretch(3, 4, TStretchKind::Insert, TStretchReason::Gap),
      Stretch(4, 5, TStretchKind::Copy, TStretchReason::PulledStart),
      Stretch(5, 6, TStretchKind::Blend, TStretchReason::Overlap),
  };
  timeline.SetRenderPlan(stretches);
  const QImage& image = timeline.RenderBitmap();
  const int y = timeline.RulerHeight - 3;
  const QColor expected[] = {TTimelineColors::PlanCopy, TTimelineColors::PlanEncode,
                             TTimelineColors::PlanInsert, TTimelineColors::PlanCopyShifted,
                             TTimelineColors::PlanEncode};
  for (size_t i = 0; i < stretches.size(); ++i) {
    const int x = timeline.TimeToX((stretches[i].Start + stretches[i].End) / 2);
    EXPECT_EQ(image.pixelColor(x, y), expected[i]) << i;
    const TRenderStretch* found = timeline.StretchAt(x, y);
    ASSERT_NE(found, nullptr) << i;
    EXPECT_EQ(*found, stretches[i]);
  }
  // Past the plan and above the strip there is none, and the ruler keeps its own colour.
  EXPECT_EQ(timeline.StretchAt(timeline.TimeToX(6.5), y), nullptr);
  EXPECT_EQ(timeline.StretchAt(timeline.TimeToX(1), 4), nullptr);
  EXPECT_EQ(image.pixelColor(timeline.TimeToX(6.73), y), TTimelineColors::Ruler);
  // The hint over the encoded head says what happens there and why.
  timeline.show();
  const QPoint over(timeline.TimeToX(2.5), y);
  QHelpEvent hint(QEvent::ToolTip, over, timeline.mapToGlobal(over));
  QApplication::sendEvent(&timeline, &hint);
  EXPECT_TRUE(QToolTip::text().startsWith(QStringLiteral("Перекодирование 2.00–3.00 с (1.00 с): ")))
      << QToolTip::text().toStdString();
  EXPECT_TRUE(QToolTip::text().endsWith(
      QString::fromStdString(StretchReasonText(TStretchReason::PreciseEdge))));
  QToolTip::hideText();
  // A plan emptied by an edit leaves the ruler clean.
  timeline.SetRenderPlan({});
  EXPECT_EQ(timeline.RenderBitmap().pixelColor(timeline.TimeToX(1.37), y), TTimelineColors::Ruler);
}

}  // namespace
