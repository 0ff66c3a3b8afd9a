// The editor's one main window: owns the settings, the project, the timeline, the preview
// player and (later) the background workers; builds its menu and bottom bar, logs, keeps
// the caption and status line, runs the project commands and shuts down in order.
// Created by main; everything here runs on the GUI thread.
#pragma once

#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/uMessageBox.h"

class QLabel;
class QListWidget;
class QMenu;
class QTimer;
class TLogView;
class TEncoderCheckThread;
class TRelinkThread;
class TPlayerPanel;
class TPreviewPlayer;
class TPanel;
class TPoolController;
class TProject;
class TProjectLock;
class TSettings;
class TSplitterBar;
struct TClip;
struct TClipTransform;
struct TMediaInfo;
class TTimelineControl;
class TThemedButton;
class TThemedMenuBar;
class TThemedProgress;
class TVideoPanelHost;
struct TPreviewState;
struct TRenderPlan;
struct TPlanNeeds;
struct TPreviewEdit;
struct TSourceClock;
struct TFlatSegment;
struct TGenRequest;
struct TEncodeProfile;
struct TAssemblyPlan;

// What one background source reports to the activity indicator.
struct TActivityReport {
  int kind = 0;  // 1 insert generation, 2 waveform analysis, 3 thumbnails
  int done = 0;
  int total = 0;
  QString text;  // empty: the source is idle
  double busy_start = 0;
  double busy_end = 0;  // timeline range being worked on (insert generation only)
};

// Tests hand the window a scripted player in place of libmpv's (it needs no library); an
// empty maker brings libmpv's back. Set before the window is made.
using TPlayerMaker = std::function<std::unique_ptr<TPreviewPlayer>(TPlayerPanel* panel)>;
void SetPlayerMakerForTests(TPlayerMaker maker);

// The bar creeps inside the current item's share and never shows complete.
double EaseProgress(double value, double low, double high, double k);

class TMainForm : public QMainWindow {
 public:
  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  // Services of the main window.
  void AddLog(const QString& line);
  void SetStatus(const QString& text);
  void UpdateCaption();
  void UpdateTimeLabel();
  static QString FormatClock(double seconds);
  void ShowLog(bool visible);
  bool ConfirmSaveIfModified();
  bool OpenProjectFile(const QString& path);
  bool SaveProject();
  bool SaveProjectAs();
  void RebuildRecentMenu();
  void RefreshPool();
  // Puts a pool item on a track (track -1: a new video track below the last).
  bool PlacePoolItem(int pool_index, int track_index, double time);
  // The media pool's adding, list, workers and dialogs (uPoolController).
  TPoolController* Pool() const { return pool_.get(); }
  void RequestPreviewRebuild();
  void TogglePlay();
  void UpdateRippleUI();
  void UpdateSnapUI();

  // Editing commands (uMainFormEdit.cpp).
  void UndoCommand();
  void RedoCommand();
  void SplitCommand(bool precise);
  void DeleteSelectedCommand();
  void SelectAllCommand();
  void CloseGapCommand();
  void ToggleRipple();
  void SetRippleMode(bool all_tracks);
  void AddTrackCommand();
  void RemoveTrackCommand();
  void ClipCrop(TClip* clip);

  // Transport and the status line (uMainFormTransport.cpp).
  void StepCursorFrames(int frames);
  void StepCursorSeconds(int seconds);
  // J, K, L: -1 backwards, 0 stop, 1 forwards.
  void Transport(int direction);
  // A warning the user must act on stays until the next status a command sets: the preview's
  // and the render plan's messages, which follow every rebuild, do not replace it.
  void KeepStatus();
  void SetBackgroundStatus(const QString& text);
  // What the status line says when no command has anything to say.
  QString IdleStatus() const;
  // Files have reached the pool: the start-up hint to add some no longer applies.
  void DropFirstStep();

  // Missing media (uMainFormRelink.cpp).
  void RelinkCommand();
  bool RelinkRunning() const;
  // Marks the pool items whose files are gone; with report, says how many in log and status.
  int CheckMissingMedia(bool report);

  // Commands.
  void NewProjectCommand();
  void OpenProjectCommand();
  void OpenRecent(int index);
  void CheckPreviewAndTools();
  void StartEncoderCheck();
  void DependencyReminder();
  void DependenciesCommand();
  void RecheckTools();  // after the dependencies window (uMainFormDeps.cpp)
  void ActivityTick();

  // The command line taken at the first show (default: the application's arguments).
  void SetCommandLine(const QStringList& arguments) {
    command_line_ = arguments;
    command_line_set_ = true;
  }
  // Media files named on the command line, handed to the pool at the first show.
  QStringList PendingMediaFiles() const { return pending_media_; }

  TProject* Project() const { return project_.get(); }
  TSettings* Settings() const { return settings_.get(); }
  TPreviewPlayer* Player() const { return player_.get(); }
  QString LogFilePath() const { return log_path_; }
  bool LogFileBroken() const { return log_broken_; }
  bool LibmpvLoaded() const { return mpv_loaded_; }
  bool FfmpegFound() const { return ffmpeg_found_; }
  // Shows the dependencies window modally; set by the code of that window.
  std::function<void(QWidget* owner)> ShowDependenciesWindow;
  // Runs the crop and rotate dialog on a picture (file, its info, the master frame size, the
  // preview picture's path); true with the result in transform when confirmed. Set by the
  // code of that dialog.
  std::function<bool(QWidget* owner, const std::string& path, const TMediaInfo& info,
                     int master_width, int master_height, TClipTransform& transform,
                     const std::string& preview_picture)>
      RunCropDialog;
  // The preview (uMainFormRebuild.cpp): rebuilt from the edit by the debounce timer.
  void RebuildPreview();
  // clocks: each source's own clock (TSourceClocks of uSourceClock.h); run_in: the seek
  // run-in its containers need.
  void LoadPreview(const std::vector<TFlatSegment>& segments,
                   const std::map<std::string, TSourceClock>& clocks, double run_in);
  void SeekPreview(double t);
  void UpdatePreviewVolumes(double t);
  bool PreviewLoaded() const;
  const TPreviewState& PreviewState() const;
  // The start-up check of libmpv and ffmpeg has run (libmpv is loaded off the GUI thread).
  bool PreviewCheckDone() const { return preview_check_done_; }

  // Assembly (uMainFormAssemble.cpp): "Собрать ролик..." and "Собрать с перекодированием...".
  void ExportCommand(const TEncodeProfile& profile);
  void ExportEncodedCommand();
  // Background sources for the activity indicator, asked in order; the first with a text wins.
  std::vector<std::function<TActivityReport()>> ActivitySources;

  // Controls, named as designed (and as Qt object names).
  TThemedMenuBar* MainMenu = nullptr;
  TLogView* memoLog = nullptr;
  TPanel* pnlBottom = nullptr;
  TThemedButton* btnPlay = nullptr;  // play and pause, beside the time label
  QLabel* lblTime = nullptr;
  TThemedButton* btnSnap = nullptr;
  TThemedButton* btnRipple = nullptr;
  TThemedButton* btnRippleMenu = nullptr;
  TThemedButton* btnLog = nullptr;
  QLabel* lblStatus = nullptr;
  QLabel* lblActivity = nullptr;
  TThemedProgress* pbActivity = nullptr;
  QTimer* tmrActivity = nullptr;
  QTimer* tmrPreview = nullptr;  // the preview debounce timer
  QLabel* lblPreviewLoading = nullptr;  // "Загружаю предпросмотр..." until libmpv is up
  TPanel* pnlLeft = nullptr;
  QListWidget* lstPool = nullptr;  // a TPoolList
  QLabel* lblPoolInfo = nullptr;
  TPanel* pnlMain = nullptr;
  TPanel* pnlVideo = nullptr;
  TSplitterBar* splitVideo = nullptr;
  TSplitterBar* splitPool = nullptr;  // the pool's width
  TPanel* pnlTimelineHost = nullptr;
  QWidget* pnlTimeline = nullptr;  // the timeline control, as a plain widget
  TTimelineControl* timeline = nullptr;
  QMenu* mnuRipple = nullptr;  // the ripple pop-up with its two radio items
  QAction* actRippleCurrent = nullptr;
  QAction* actRippleAll = nullptr;

  QMenu* mnuFile = nullptr;
  QMenu* mnuRecent = nullptr;
  QMenu* mnuEdit = nullptr;
  QMenu* mnuView = nullptr;
  QMenu* mnuProject = nullptr;
  QMenu* mnuHelp = nullptr;
  QAction* actNewProject = nullptr;
  QAction* actOpenProject = nullptr;
  QAction* actSaveProject = nullptr;
  QAction* actSaveProjectAs = nullptr;
  QAction* actAddFiles = nullptr;
  QAction* actRelink = nullptr;
  QAction* actExport = nullptr;
  QAction* actExportEncoded = nullptr;
  QAction* actRemux = nullptr;
  QAction* actDependencies = nullptr;
  QAction* actExit = nullptr;
  QAction* actUndo = nullptr;
  QAction* actRedo = nullptr;
  QAction* actSplit = nullptr;
  QAction* actSplitPrecise = nullptr;
  QAction* actDeleteSelected = nullptr;
  QAction* actSelectAll = nullptr;
  QAction* actCloseGap = nullptr;
  QAction* actAutoRipple = nullptr;
  QAction* actSoundCopy = nullptr;  // the assembly copies the sources' sound frames
  QAction* actGoToStart = nullptr;
  QAction* actGoToEnd = nullptr;
  QAction* actZoomToFit = nullptr;
  QAction* actZoomIn = nullptr;
  QAction* actZoomOut = nullptr;
  QAction* actShowLog = nullptr;
  QAction* actProjectInfo = nullptr;
  QAction* actAddTrack = nullptr;
  QAction* actRemoveTrack = nullptr;
  QAction* actAbout = nullptr;

  TFileDialogSpec OpenMediaDialog;
  TFileDialogSpec SaveExportDialog;
  TFileDialogSpec OpenProjectDialog;
  TFileDialogSpec SaveProjectDialog;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormCreate();
  void FormShow();
  bool FormCloseQuery();
  void FormDestroy();
  bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers);

  // Building (uMainFormLayout.cpp, uMainFormMenu.cpp, uMainFormBottom.cpp).
  void BuildLayout();
  void BuildMenu();
  void BuildFileMenu();
  void BuildEditMenu();
  void BuildViewMenu();
  void BuildProjectAndHelpMenus();
  void BuildBottomBar();
  void BuildBottomBarAdditions();
  void PlaceBottomBar();
  void SetupDialogs();

  // Settings (uMainFormSettings.cpp).
  void ApplySettings();
  void CaptureSettings();

  // The timeline's place (uMainFormTimeline.cpp).
  void CreateTimeline();
  void ApplyTimelineSettings(int track_height, double wave_gain);
  double TimelineWaveGain() const;
  double TimelineCursor() const;
  void SetTimelineCursor(double seconds);
  void FitTimeline();
  void SetTimelineBusySpan(double start, double end);
  void GoToStartCommand();
  void GoToEndCommand();
  void ZoomToFitCommand();
  void ZoomCommand(double factor);
  void btnSnapClick();
  void btnRippleClick();
  void btnRippleMenuClick();

  // Editing: wiring and the timeline's notifications (uMainFormEdit.cpp).
  void ConnectEditCommands();
  void BuildRippleMenu();
  void AttachTimelineEvents();
  void TimelineEdited();
  void TimelineSelectionChanged();
  void TimelineTrackSelected();
  void AfterHistoryStep(const QString& status);

  // The preview (uMainFormPreview.cpp).
  void CreatePlayer();
  // Closes mpv and waits for its threads, before the video panel is hidden or destroyed.
  void ShutdownPlayer();
  void ForgetLoadedPreview();
  void PlayerLog(const std::string& prefix, const std::string& level, const std::string& text);
  void PlayerFileLoaded();
  void PlayerPosition(double p);
  void TimelineCursorMoved();
  void StartPreviewInserts(const std::vector<TGenRequest>& requests);
  void StartPlanFacts(const TPlanNeeds& needs);
  void ApplyPreviewEdit(const TPreviewEdit& edit);
  void OnGuiThread(const std::function<void()>& fn);
  void ShowRenderPlan(const TRenderPlan& plan);
  void ShowPlanStatus();
  void StopPreviewWorkers();
  void StartPreviewCheck();
  void StartMpvLoader();
  TActivityReport PreviewActivity() const;
  void FinishPreviewCheck(bool loaded, const std::string& message);
  void ConnectAssemblyCommands();
  void RunExport(const TAssemblyPlan& plan, const std::string& path, const TEncodeProfile& profile);

  void BuildTransport();
  bool TransportKeyDown(int key, Qt::KeyboardModifiers modifiers);
  void ExpireStatusAfterCommand();
  void ShowFirstStep();
  void UpdatePlayButton(bool paused);
  QString FramesText(double seconds) const;

  void ProcessCommandLine();
  void AfterProjectLoaded();
  void FollowProjectLock();  // uMainFormLock.cpp
  // Removes the cache folder of an unsaved project the window no longer has open.
  void FollowUnsavedCache();
  void ApplyActivity(const TActivityReport& report);
  void RepaintMenuBar();
  void WriteLogFile(const QString& line);

  std::unique_ptr<TSettings> settings_;
  std::unique_ptr<TProject> project_;
  std::unique_ptr<TProjectLock> project_lock_;  // beside the open project; none when unsaved
  std::string unsaved_cache_;  // the cache folder of the open project while it is unsaved
  // Folders removed already, removed again at the end: a worker of the project they belonged
  // to may have written into one since.
  std::vector<std::string> retired_caches_;
  std::unique_ptr<TVideoPanelHost> video_host_;
  std::unique_ptr<TPreviewPlayer> player_;
  // Tests the listed hardware encoders once, off the GUI thread; joined at shutdown.
  std::unique_ptr<TEncoderCheckThread> encoder_check_;
  std::unique_ptr<TPoolController> pool_;
  // Searches a folder for missing files; owned here, joined at shutdown.
  std::unique_ptr<TRelinkThread> relink_;
  void RelinkFinished();
  QString log_path_;
  bool log_opened_ = false;
  bool log_broken_ = false;
  bool shown_once_ = false;
  bool destroyed_ = false;
  bool mpv_loaded_ = false;
  bool scripted_player_ = false;  // a test's player: no libmpv to load
  bool ffmpeg_found_ = false;
  QStringList command_line_;
  bool command_line_set_ = false;
  QStringList pending_media_;
  bool rebuild_pending_ = false;
  int activity_kind_ = 0;
  double activity_eased_ = 0;
  double activity_low_ = 0;
  double activity_high_ = 0;
  std::string loaded_description_;  // the picture edit last loaded into the player
  std::unique_ptr<TPreviewState> preview_;
  bool preview_check_done_ = false;
  std::string last_hwdec_;
  std::string last_player_info_;
  bool software_renderer_explained_ = false;
  bool time_in_frames_ = false;  // the time label counts frames instead of time
  int status_serial_ = 0;        // counts SetStatus calls
  int kept_status_serial_ = -1;  // the status a background message must not replace
};
