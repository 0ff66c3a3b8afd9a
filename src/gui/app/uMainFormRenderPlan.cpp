// The render plan's place in the window: built after each rebuild from the flattened edit,
// its missing source facts gathered off the GUI thread (the preview is rebuilt when they
// arrive), shown on the timeline's strip and as the re-encoded seconds in the status line.
#include <QTimer>

#include "app/uMainForm.h"
#include "app/uPreviewState.h"
#include "assembly/uRenderPlan.h"
#include "base/uAppTypes.h"
#include "model/uProject.h"
#include "timeline/uTimelineCtrl.h"

TRenderPlan TMainForm::UpdateRenderPlan(const std::vector<TFlatSegment>& video) {
  TPlanNeeds needs;
  TRenderPlan plan = BuildRenderPlan(video, project_->master, *preview_->facts, &needs);
  ShowRenderPlan(plan);
  if (needs.Empty()) return plan;
  if (preview_->facts_worker) {
    preview_->facts_pending = true;  // asked again once the running one ends
    return plan;
  }
  preview_->facts_worker = std::make_unique<TRenderPlanThread>(preview_->facts, needs);
  preview_->facts_worker->OnTerminate = [this](TWorkerThread*) {
    auto done = std::shared_ptr<TRenderPlanThread>(preview_->facts_worker.release());
    preview_->facts_pending = false;
    // The facts are in: the next rebuild finds them and loads what the assembly will show.
    RequestPreviewRebuild();
    QTimer::singleShot(0, this, [done] {});
  };
  preview_->facts_worker->Start();
  return plan;
}

void TMainForm::ShowRenderPlan(const TRenderPlan& plan) {
  preview_->plan = plan;
  timeline->SetRenderPlan(plan.Stretches);
}

void TMainForm::ShowPlanStatus() {
  const TRenderPlan& plan = preview_->plan;
  if (plan.Stretches.empty()) return;
  SetStatus(QString::fromStdString(
      InvariantFormat("Перекодируется %.1f с из %.1f с", plan.EncodedSeconds, plan.TotalSeconds)));
}
