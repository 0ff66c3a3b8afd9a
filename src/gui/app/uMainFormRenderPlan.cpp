// The render plan's place in the window: built by each rebuild from the flattened edit,
// the sources it lacks listed off the GUI thread (the preview is rebuilt when they
// arrive), shown on the timeline's strip and as the re-encoded seconds in the status line.
#include <QTimer>

#include "app/uMainForm.h"
#include "app/uPreviewState.h"
#include "assembly/uRenderPlan.h"
#include "base/uAppTypes.h"
#include "model/uProject.h"
#include "timeline/uTimelineCtrl.h"

void TMainForm::StartPlanFacts(const TPlanNeeds& needs) {
  if (needs.Empty()) return;
  if (preview_->facts_worker) {
    preview_->facts_pending = true;  // asked again once the running one ends
    return;
  }
  preview_->facts_worker = std::make_unique<TRenderPlanThread>(preview_->facts, needs);
  preview_->facts_worker->OnTerminate = [this](TWorkerThread*) {
    auto done = std::shared_ptr<TRenderPlanThread>(preview_->facts_worker.release());
    preview_->facts_pending = false;
    // The listings are in: the next rebuild plays what the assembly will show.
    RequestPreviewRebuild();
    QTimer::singleShot(0, this, [done] {});
  };
  preview_->facts_worker->Start();
}

void TMainForm::ShowRenderPlan(const TRenderPlan& plan) {
  preview_->plan = plan;
  timeline->SetRenderPlan(plan.Stretches);
}

void TMainForm::ShowPlanStatus() {
  const TRenderPlan& plan = preview_->plan;
  if (plan.Stretches.empty()) return;
  SetBackgroundStatus(QString::fromStdString(
      InvariantFormat("Перекодируется %.1f с из %.1f с", plan.EncodedSeconds, plan.TotalSeconds)));
}
