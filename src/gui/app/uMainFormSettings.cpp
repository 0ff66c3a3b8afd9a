// Settings applied to the window at creation and captured from it at shutdown.
#include "app/uMainForm.h"
#include "model/uProject.h"
#include "model/uSettings.h"
#include "timeline/uTimelineCtrl.h"
#include "ui/uLogView.h"
#include "ui/uPanel.h"
#include "ui/uSplitterBar.h"

void TMainForm::ApplySettings() {
  const TSettings& s = *settings_;
  if (s.window_left >= 0 && s.window_top >= 0) move(s.window_left, s.window_top);
  resize(s.window_width, s.window_height);
  if (s.window_maximized) setWindowState(windowState() | Qt::WindowMaximized);
  splitVideo->SetWanted(s.video_panel_height);
  splitPool->SetWanted(s.pool_width);
  ApplyTimelineSettings(s.track_height, s.wave_gain);
  timeline->SnapEnabled = s.snap_enabled;
  actSoundCopy->setChecked(s.sound_copy);
  project_->ripple_mode = s.ripple_all_tracks ? TRippleMode::All : TRippleMode::Current;
  project_->ripple_enabled = s.ripple_enabled;
  if (!s.last_media_dir.empty())
    OpenMediaDialog.initial_dir = QString::fromStdString(s.last_media_dir);
  if (!s.last_project_dir.empty()) {
    OpenProjectDialog.initial_dir = QString::fromStdString(s.last_project_dir);
    SaveProjectDialog.initial_dir = OpenProjectDialog.initial_dir;
  }
  if (!s.last_export_dir.empty())
    SaveExportDialog.initial_dir = QString::fromStdString(s.last_export_dir);
}

// A maximised or minimised window keeps the normal bounds stored before.
void TMainForm::CaptureSettings() {
  TSettings& s = *settings_;
  s.window_maximized = isMaximized();
  if (!isMaximized() && !isMinimized() && !isFullScreen()) {
    s.window_left = x();
    s.window_top = y();
    s.window_width = width();
    s.window_height = height();
  }
  // What the user asked for, not what a small window let the panels show.
  s.video_panel_height = splitVideo->Wanted();
  s.pool_width = splitPool->Wanted();
  s.log_visible = !memoLog->isHidden();
  s.ripple_all_tracks = project_->ripple_mode == TRippleMode::All;
  s.ripple_enabled = project_->ripple_enabled;
  s.wave_gain = TimelineWaveGain();
  s.snap_enabled = timeline->SnapEnabled;
}
