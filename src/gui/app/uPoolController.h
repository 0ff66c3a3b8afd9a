// The media pool's side of the main window: adding files (menu, drops on the window and on
// the timeline, the command line) with probing off the GUI thread, the pool list's rows,
// clicks and pop-up menu, placing items on tracks with the mismatch question and
// normalisation, the thumbnail and waveform workers, the standard inserts a new master asks
// for, and the project information window. Created and owned by the main window (after its
// timeline exists); lives on the GUI thread; Shutdown stops every worker it started.
#pragma once

#include <QImage>
#include <QObject>
#include <QStringList>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "media/uProbeThread.h"

class QAction;
class QMenu;
class TGenerateThread;
class TMainForm;
struct TMediaItem;
class TPeaksThread;
class TThumbThread;
struct TActivityReport;

class TPoolController : public QObject {
 public:
  explicit TPoolController(TMainForm& form);
  ~TPoolController() override;

  // Probes the files in the background and adds them in order; then runs after the batch
  // with the number of files handed to AddMediaFile. Batches wait for each other.
  void AddMediaFiles(const QStringList& paths, std::function<void(int passed)> then = {});
  // The steps after the probe: duplicates, failures, the undo step, the log lines, the
  // master parameters and the standard inserts. True when the file was added.
  bool AddMediaFile(const TProbeResult& probed);
  bool Probing() const { return probe_ != nullptr || !batches_.empty(); }

  void AddFilesCommand();
  void AddCommandLineMedia(const QStringList& paths);
  // The drop of files at a point of the main window (window coordinates).
  void DropFiles(const QStringList& paths, const QPoint& at_window);

  void RefreshPool();
  void StartThumbnails();
  void StartPeaks();
  const QImage* ThumbnailOf(const std::string& path) const;
  bool PlacePoolItem(int pool_index, int track_index, double time);

  void lstPoolClick();
  void PopupPoolMenu(const QPoint& global);
  void UpdatePoolMenu();
  void CropPoolItem();
  void RemoveFromTracks();
  void RemoveFromProject();
  void ShowProjectInfoCommand();

  // Stops and waits for every worker, logging the two waits the shutdown names.
  void Shutdown();
  // A new or another project is open: files still being read for the earlier one are dropped.
  void ProjectReplaced();

  TThumbThread* ThumbWorker() const { return thumb_worker_.get(); }
  TPeaksThread* PeaksWorker() const { return peaks_worker_.get(); }
  bool PeaksFinished() const { return peaks_finished_; }
  TGenerateThread* InsertWorker() const { return inserts_.get(); }

  QMenu* mnuPool = nullptr;
  QMenu* mnuPoolTracks = nullptr;  // "Добавить на дорожку"
  QAction* actPoolCrop = nullptr;
  QAction* actPoolRemoveClips = nullptr;
  QAction* actPoolDelete = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct TAddBatch {
    std::vector<std::string> paths;
    std::function<void(int)> then;
    int passed = 0;
  };

  void BuildPoolMenu();
  void WireWindow();
  void StartNextBatch();
  void BatchEnded(int generation);
  void AppendPoolRow();
  void UpdatePoolCounter();
  void ThumbReady(const std::string& source, const std::string& thumb);
  void PeaksEnded();
  void StartStandardInserts();
  void InsertsEnded();
  bool NormalizeItem(TMediaItem& item, std::string& copy_path);
  bool AskAndNormalize(TMediaItem& item, bool& normalize, std::string& copy_path);
  int SelectedPoolIndex() const;
  TActivityReport ProbeActivity() const;
  TActivityReport InsertActivity() const;
  TActivityReport PeaksActivity() const;
  TActivityReport ThumbActivity() const;

  TMainForm& form_;
  std::deque<TAddBatch> batches_;  // the front one is being probed
  std::unique_ptr<TProbeThread> probe_;
  int project_generation_ = 0;  // counts the projects opened; a probe of an older one is stale
  std::vector<QImage> thumbs_;  // the thumbnail list, 160x90 each
  std::map<std::string, int> thumb_index_;  // source path -> position in thumbs_
  std::unique_ptr<TThumbThread> thumb_worker_;
  int thumb_total_ = 0;
  std::unique_ptr<TPeaksThread> peaks_worker_;
  int peaks_total_ = 0;
  bool peaks_finished_ = false;
  bool peaks_restart_ = false;
  std::unique_ptr<TGenerateThread> inserts_;
  bool shut_down_ = false;
};
