// The timeline control: the project's tracks against time, and the user's main editing surface.
// The main window owns it and hands it the one project; the control reads and edits that
// project in place (it never owns it) and reports what happened through seven events.
//
// The work is split by job: geometry and hit tests (uTimelineView), painting (uTimelinePainter),
// view operations and Qt plumbing (uTimelineCtrl.cpp), presses and releases (uTimelineMouse.cpp),
// one step of each drag state (uTimelineDrag.cpp), wheel, keys and drops (uTimelineInput.cpp),
// and the editing commands (uTimelineEdit.cpp, over model/uEditOps).
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "model/uEditOps.h"
#include "timeline/uTimelineView.h"

class TKeyframeThread;

enum class TDragState { Idle, Move, TrimLeft, TrimRight, Scrub, Pan, Level, FadeIn, FadeOut };

class QHelpEvent;
class TTimelineControl : public QWidget, public TTimelineView {
  Q_OBJECT

 public:
  explicit TTimelineControl(QWidget* parent = nullptr);
  ~TTimelineControl() override;

  // Shows a project (nullptr shows none). Ends any drag and repaints.
  void SetProject(TProject* value);

  // Events; the main window sets all seven.
  std::function<void(TTimelineControl*)> OnCursorChange;
  std::function<void(TTimelineControl*)> OnEdit;
  std::function<void(TTimelineControl*)> OnSelectionChange;
  std::function<void(TTimelineControl*, QObject* source, int track, double time)> OnMediaDrop;
  std::function<void(TTimelineControl*, TClip*)> OnTransformClick;
  std::function<void(TTimelineControl*)> OnTracksChange;
  std::function<void(TTimelineControl*)> OnTrackSelect;

  // View operations; each repaints when it changes something.
  // The cursor stands on a frame of the project's grid, CursorTime being that frame's start
  // (without a master frame rate a time is taken as it is).
  void SetCursorTime(double t);
  // The cursor as a frame of CursorGridOf (the master's grid, or 25 per second).
  int64_t CursorFrame() const;
  void SetCursorFrame(int64_t frame);
  // Home and End: the first clip's first frame and the edit's last frame.
  void GoToFirstFrame();
  void GoToLastFrame();
  void ZoomAt(double factor, int x);
  void ZoomToFit();
  void ClampScroll();
  void ClampVScroll();
  void EnsureCursorVisible(bool force);
  void SetBusySpan(double from, double to);
  void SetWaveGain(double gain);
  // Shows the render plan's stretches on the strip (uRenderStrip.cpp).
  void SetRenderPlan(const TRenderStretches& stretches);
  double FirstClipStart() const;
  double ProjectEnd() const;
  // The time under a column for outside use (never negative).
  double TimeAtColumn(int x) const;
  // Where a click at a column puts the cursor: that time on the project's frame grid.
  double CursorTimeAt(int x) const;
  // Repaint after the model or a view field was changed from outside.
  void Refresh();

  // Editing operations started by the main window's commands.
  void SplitAtCursor(bool precise, bool restrict);
  void DeleteSelected();
  void SelectAll();
  void ToggleGroup();
  // The gap under the cursor on the hovered track (the key), or on a given track (the menu
  // command, whose pointer is on the menu). Returns how many clips moved.
  void CloseGapAtCursor();
  int CloseGapOnTrack(int track);

  // Finishes a running drag at once, as a release would (before the project is changed or
  // replaced under it, as undo and redo do): an edit already made stays and is reported.
  void CancelDrag();
  TDragState DragState() const { return drag_state_; }

  // Keyframes known for a file (a pool item's effective path); never computed on this thread.
  const TKeyframeIndex* KnownKeyframes(const std::string& file) const override;
  // An index is being made or waits to be.
  bool KeyframesPending() const;

  // The tip for a point: the mute and solo buttons, and a trim edge (with Alt for linked ones).
  QString ToolTipAt(int x, int y) const;

  // Paints the whole control into the off-screen bitmap and returns it.
  const QImage& RenderBitmap();

  int ClientWidth() const override { return width(); }
  int ClientHeight() const override { return height(); }

 protected:
  bool event(QEvent* event) override;   // hints of the render-plan strip and of clip edges
  bool StripToolTip(QHelpEvent* help);  // uRenderStrip.cpp: true when the strip showed one
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // uTimelineMouse.cpp
  void PressHeader(int x, int y);
  void PressClip(const TClipHit& hit, int x, int y, bool ctrl);
  void PressEmpty(int x, bool ctrl);
  void StartClipZone(TClip& clip, int top, int x, int y);
  void Release();
  void ApplyEdgeModeAfterTrim(TClip* clip);
  void UpdatePointerShape(int x, int y);
  void ResetDrag();

  // uTimelineDrag.cpp
  double Snap(double t) const;
  void EnsureUndo();
  void StepMove(int x, int y);
  void MoveToTrackUnder(int y);
  void StepTrimLeft(int x);
  void StepTrimRight(int x);
  TTrimParts ActiveTrimParts();
  void StepLevel(int y);
  void StepFade(int x, bool fade_in);
  void StepPan(int x, int y);

  // uTimelineInput.cpp
  bool AcceptsDrop(const QDropEvent* event) const;

  // uTimelineKeyframes.cpp
  void RequestKeyframes(const std::string& file);
  void RequestVisibleKeyframes();
  void StartKeyframeThread();
  void StopKeyframeThread();
  void KeyframeThreadEnded();
  void KeyframesArrived(const std::string& file, bool ok, const TKeyframeIndex& index);
  void CorrectPendingEdges(const std::string& file, const TKeyframeIndex& index);

  void Raise(const std::function<void(TTimelineControl*)>& event) {
    if (event) event(this);
  }

  QImage bitmap_;  // off-screen painting surface, client size

  // Editing state: valid only while a button is down (drag_state_ != Idle).
  TDragState drag_state_ = TDragState::Idle;
  TClip* drag_clip_ = nullptr;
  TTrack* drag_track_ = nullptr;
  double grab_offset_ = 0;
  TTrimStart start_;       // the drag clip's times at the press
  TTrimParts trim_parts_;  // a trim: the drag clip first, then its linked edges
  int press_x_ = 0;
  int press_y_ = 0;
  bool moved_ = false;
  bool undo_pushed_ = false;  // the snapshot of this drag has been taken
  int pan_x_ = 0;
  int pan_y_ = 0;
  double pan_scroll_ = 0;
  int pan_vscroll_ = 0;
  double level_at_press_ = 1;
  bool track_created_ = false;
  bool shift_held_ = false;
  bool alt_held_ = false;  // a trim leaves the linked edges alone
  TClipStarts ripple_followers_;
  TClipStarts group_partners_;
  TClipSet snap_excluded_;  // the drag clip and its followers: never snap targets
  int wheel_rest_ = 0;      // wheel turn not yet used, in eighths of a degree

  // A left trim whose edge mode waits for its file's keyframe index.
  struct TPendingEdge {
    std::string clip_id;
    std::string file;
    double src_in = 0;  // where the trim left the source start
  };
  std::unordered_map<std::string, TKeyframeIndex> keyframes_;  // by file, once made
  std::unordered_set<std::string> keyframes_asked_;            // made, failed or on the way
  std::vector<std::string> keyframe_queue_;                    // for the next run
  std::vector<TPendingEdge> pending_edges_;
  std::unique_ptr<TKeyframeThread> keyframe_thread_;  // GUI thread owns it; joined on destruction
};
