// The render-plan strip at the foot of the ruler: each stretch of the edit in the colour of
// what the assembly does with it.
#include <algorithm>

#include "timeline/uTimelinePainter.h"
#include "timeline/uTimelineStyle.h"

QColor RenderStripColor(const TRenderStretch& stretch) {
  if (stretch.Encoded()) return TTimelineColors::PlanEncode;
  if (stretch.Kind == TStretchKind::Insert) return TTimelineColors::PlanInsert;
  return stretch.Reason == TStretchReason::Copy ? TTimelineColors::PlanCopy
                                                : TTimelineColors::PlanCopyShifted;
}

void TTimelinePainter::PaintRenderStrip() {
  const int bottom = view_.RulerHeight - 1;
  const int top = bottom - kRenderStripHeight;
  const int left_limit = view_.HeaderWidth;
  for (const TRenderStretch& stretch : view_.RenderStretches) {
    int left = std::max(view_.TimeToX(stretch.Start), left_limit);
    // Every stretch keeps at least one column, so a short encoded head stays visible.
    int right = std::max(view_.TimeToX(stretch.End), left + 1);
    if (right <= left_limit || left >= width_) continue;
    Fill(left, top, std::min(right, width_), bottom, RenderStripColor(stretch));
  }
}
