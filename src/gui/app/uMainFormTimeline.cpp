// Where the timeline control lives in the window: CreateTimeline puts it into pnlTimelineHost
// and binds it to the project; the view commands of the "Вид" menu act on it.
#include <QVBoxLayout>

#include "app/uMainForm.h"
#include "model/uProject.h"
#include "timeline/uTimelineCtrl.h"
#include "ui/uPanel.h"

void TMainForm::CreateTimeline() {
  timeline = new TTimelineControl(pnlTimelineHost);
  timeline->setObjectName(QStringLiteral("timeline"));
  pnlTimelineHost->layout()->addWidget(timeline);
  pnlTimeline = timeline;
  timeline->SetProject(project_.get());
  AttachTimelineEvents();
  ConnectEditCommands();
  ConnectAssemblyCommands();
  BuildRippleMenu();
}

void TMainForm::ApplyTimelineSettings(int track_height, double wave_gain) {
  if (track_height > 0) timeline->TrackHeight = track_height;
  timeline->SetWaveGain(wave_gain);
  timeline->Refresh();
}

double TMainForm::TimelineWaveGain() const { return timeline->WaveGain; }

double TMainForm::TimelineCursor() const { return timeline->CursorTime; }

void TMainForm::SetTimelineCursor(double seconds) {
  timeline->SetCursorTime(seconds);
  UpdateTimeLabel();
}

// Called after the project's content was replaced: SetProject forgets any drag without
// touching the clips it pointed at.
void TMainForm::FitTimeline() {
  timeline->SetProject(project_.get());
  // Another project starts at its top row, not where the last one was scrolled to.
  timeline->VScroll = 0;
  timeline->ZoomToFit();
  timeline->ClampVScroll();
  UpdateTimeLabel();
}

void TMainForm::SetTimelineBusySpan(double start, double end) { timeline->SetBusySpan(start, end); }

void TMainForm::GoToStartCommand() { timeline->GoToFirstFrame(); }

void TMainForm::GoToEndCommand() { timeline->GoToLastFrame(); }

void TMainForm::ZoomToFitCommand() { timeline->ZoomToFit(); }

void TMainForm::ZoomCommand(double factor) { timeline->ZoomAt(factor, timeline->width() / 2); }
