// The render-plan strip's data and hints: the control keeps the stretches the main window
// hands it, and a hover over the strip tells what the assembly does there and why.
#include <QHelpEvent>
#include <QToolTip>

#include "base/uAppTypes.h"
#include "timeline/uTimelineCtrl.h"

const TRenderStretch* TTimelineView::StretchAt(int x, int y) const {
  const int bottom = RulerHeight - 1;
  if (y < bottom - kRenderStripHeight - 2 || y > bottom + 1 || x < HeaderWidth) return nullptr;
  const double t = XToTime(x);
  for (const TRenderStretch& stretch : RenderStretches)
    if (stretch.Start <= t && t < stretch.End) return &stretch;
  return nullptr;
}

void TTimelineControl::SetRenderPlan(const TRenderStretches& stretches) {
  if (stretches == RenderStretches) return;
  RenderStretches = stretches;
  update();
}

namespace {

QString StretchHint(const TRenderStretch& stretch) {
  const QString what = stretch.Encoded() ? QStringLiteral("Перекодирование")
                       : stretch.Kind == TStretchKind::Insert ? QStringLiteral("Вставка")
                                                              : QStringLiteral("Копия без потерь");
  return what +
         QString::fromStdString(InvariantFormat(" %.2f–%.2f с (%.2f с): ", stretch.Start,
                                                stretch.End, stretch.End - stretch.Start)) +
         QString::fromStdString(StretchReasonText(stretch.Reason));
}

}  // namespace

bool TTimelineControl::StripToolTip(QHelpEvent* help) {
  const TRenderStretch* stretch = StretchAt(help->pos().x(), help->pos().y());
  if (!stretch) return false;
  QToolTip::showText(help->globalPos(), StretchHint(*stretch), this);
  return true;
}
