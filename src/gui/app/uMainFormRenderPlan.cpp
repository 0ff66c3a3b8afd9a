// The render plan's place in the window: built by each rebuild from the flattened edit,
// the sources it lacks listed off the GUI thread (the preview is rebuilt when they
// arrive), shown on the timeline's strip and as the re-encoded seconds in the status line.

#include "app/uMainForm.h"
#include "app/uPreviewState.h"
#include "assembly/uRenderPlan.h"
#include "base/uAppTypes.h"
#include "model/uProject.h"
#include "timeline/uTimelineCtrl.h"

void TMainForm::StartPlanFacts(const TPlanNeeds& needs) {
  if (needs.Empty()) return;
  // A running one is asked again by the rebuild its end requests.
  if (preview_->facts_worker) return;
  preview_->facts_worker = std::make_unique<TRenderPlanThread>(preview_->facts, needs);
  preview_->facts_worker->OnTerminate = [this](TWorkerThread*) {
    OnGuiThread([this] {
      preview_->facts_worker.reset();
      // The listings are in: the next rebuild plays what the assembly will show.
      RequestPreviewRebuild();
    });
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
