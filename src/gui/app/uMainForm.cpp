// The main window's life: creation, first show, close query and destruction, in order.
#include "app/uMainForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QTimer>

#include "app/uAppIcon.h"
#include "app/uAppMain.h"
#include "app/uPoolController.h"
#include "app/uPreviewState.h"
#include "app/uVideoPanel.h"
#include "base/uAppTypes.h"
#include "media/uRelink.h"
#include "model/uProject.h"
#include "model/uProjectLock.h"
#include "model/uSettings.h"
#include "model/uUnsavedCache.h"
#include "platform/uPaths.h"
#include "preview/uMpvPlayer.h"
#include "timeline/uTimelineCtrl.h"
#include "tools/uFfmpegCmd.h"
#include "ui/uLogView.h"
#include "ui/uPanel.h"
#include "ui/uTheme.h"

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) { FormCreate(); }

TMainForm::~TMainForm() { FormDestroy(); }

void TMainForm::FormCreate() {
  setObjectName(QStringLiteral("MainForm"));
  settings_ = std::make_unique<TSettings>();
  settings_->Load();
  project_ = std::make_unique<TProject>();
  project_->InitNew();
  // Kept apart from the project, because FormDestroy removes this folder after project_ is gone.
  unsaved_cache_ = project_->UnsavedCacheDir;
  RemoveStaleUnsavedCaches();

  setWindowTitle(QStringLiteral("ruko"));
  setGeometry(160, 80, 1600, 900);
  BuildLayout();
  BuildMenu();
  BuildBottomBarAdditions();
  BuildTransport();
  setWindowIcon(AppIcon());
  SetHintTimes(100, 15000);

  CreateTimeline();
  pool_ = std::make_unique<TPoolController>(*this);
  ApplySettings();

  log_path_ = QString::fromStdString(BesideProgramFolder(TBesideKind::Log) + "ruko.log");
  preview_ = std::make_unique<TPreviewState>();
  CreatePlayer();

  tmrPreview = new QTimer(this);
  tmrPreview->setObjectName(QStringLiteral("tmrPreview"));
  tmrPreview->setInterval(120);
  // Starting a running QTimer restarts it, so starts at 0, 50 and 100 ms give one timeout, at
  // about 220 ms.
  tmrPreview->setSingleShot(true);
  connect(tmrPreview, &QTimer::timeout, this, [this] {
    tmrPreview->stop();
    if (!rebuild_pending_) return;
    // Cleared before the rebuild, so that a request raised while RebuildPreview runs is not wiped
    // out afterwards.
    rebuild_pending_ = false;
    RebuildPreview();
  });

  RebuildRecentMenu();
  RefreshPool();
  UpdateRippleUI();
  UpdateSnapUI();
  UpdateCaption();
  SetStatus(IdleStatus());
  ApplyTheme(this);
  RepaintMenuBar();
  // On the application object the filter sees events before the controls they are meant for, which
  // FormKeyDown relies on.
  qApp->installEventFilter(this);
}

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Show events come again whenever a hidden window is shown; the flag lets FormShow run once.
  if (shown_once_) return;
  shown_once_ = true;
  FormShow();
}

void TMainForm::FormShow() {
  ShowLog(settings_->log_visible);
  RepaintMenuBar();
  AddLog(MenuBarDiagnostic());
  if (!QtTranslationLoaded())
    AddLog(
        QStringLiteral("ВНИМАНИЕ: нет русского перевода Qt (пакет qt6-translations-l10n): "
                       "окна выбора файлов и стандартные кнопки будут по-английски."));
  // The check of libmpv and ffmpeg, the reminder and the command line follow once libmpv
  // has been loaded on a thread of its own.
  StartPreviewCheck();
}

// ".ruko" files are opened; other existing files wait for the pool; the rest is ignored.
void TMainForm::ProcessCommandLine() {
  QStringList arguments = command_line_;
  if (!command_line_set_) {
    arguments = QCoreApplication::arguments();
    // The application's own list begins with the program's name; a list given through
    // SetCommandLine is used whole.
    if (!arguments.isEmpty()) arguments.removeFirst();
  }
  for (const QString& argument : arguments) {
    std::string path = ExpandFileName(argument.toStdString());
    if (!FileExists(path)) continue;
    if (LowerAscii(ExtractFileExt(path)) != ".ruko") {
      pending_media_.append(QString::fromStdString(path));
      continue;
    }
    std::string error;
    // Several projects on one line are loaded in turn into the same project_. A failed one is only
    // logged, and the loop goes on.
    if (project_->LoadFromFile(path, error)) {
      AddLog(QStringLiteral("Открыт проект: ") + QString::fromStdString(project_->FileName));
      AfterProjectLoaded();
      settings_->AddRecent(project_->FileName);
      RebuildRecentMenu();
      CheckMissingMedia(true);
    } else {
      AddLog(QStringLiteral("Не удалось открыть проект: ") + QString::fromStdString(error));
    }
  }
  // Handed over after the loop, so that for "a.mp4 b.ruko" the project is loaded before the media
  // reaches the pool.
  if (!pending_media_.isEmpty()) pool_->AddCommandLineMedia(pending_media_);
}

bool TMainForm::FormCloseQuery() { return ConfirmSaveIfModified(); }

void TMainForm::closeEvent(QCloseEvent* event) {
  // Asked before anything is stopped: when the user refuses, the window and its player carry on
  // untouched.
  if (!FormCloseQuery()) {
    event->ignore();
    return;
  }
  // Before the window is hidden: mpv's video thread must not be drawing into it any more.
  ShutdownPlayer();
  event->accept();
}

// The order matters: workers stop first, then the settings are saved, then the player, its host
// and the project are freed. It runs from the destructor's body, while the child controls still
// exist.
void TMainForm::FormDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  qApp->removeEventFilter(this);
  AddLog(QStringLiteral("Закрытие: останавливаю предпросмотр."));
  tmrPreview->stop();
  StopPreviewWorkers();
  // closeEvent has already done this after a normal close; a window destroyed without closing gets
  // it here. ShutdownPlayer therefore has to bear a second call.
  ShutdownPlayer();
  tmrActivity->stop();
  pool_->Shutdown();
  encoder_check_.reset();
  relink_.reset();
  SetToolLogHandler({});
  AddLog(QStringLiteral("Закрытие: сохраняю настройки."));
  // Must come before Save, which would otherwise write the old values, and before settings_ is
  // released.
  CaptureSettings();
  settings_->Save();
  settings_.reset();
  AddLog(QStringLiteral("Закрытие: закрываю плеер."));
  // The player goes before the host whose panel it draws into.
  player_.reset();
  video_host_.reset();
  AddLog(QStringLiteral("Закрытие: освобождаю проект."));
  // The timeline is a child widget and outlives this function, so it must let go of the project
  // before that is freed.
  if (timeline) timeline->SetProject(nullptr);
  project_.reset();
  // Every worker has ended: nothing writes into the unsaved projects' folders any more.
  if (!unsaved_cache_.empty()) RemoveUnsavedCache(unsaved_cache_);
  for (const std::string& folder : retired_caches_) RemoveUnsavedCache(folder);
  AddLog(QStringLiteral("Закрытие завершено."));
}

// The window sees keys before its controls: Space alone plays or pauses.
bool TMainForm::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
  // Transport keys have the first say. For Space the keypad flag is masked out, while Shift, Ctrl
  // or Alt let the key pass on to the control.
  if (TransportKeyDown(key, modifiers)) return true;
  if (key != Qt::Key_Space || (modifiers & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
  TogglePlay();
  return true;
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  // Comparing window() leaves keys typed in dialogs alone, as those are windows of their own.
  // isWidgetType makes the cast valid, because the filter also sees objects that are not widgets.
  // Returning true keeps the key from the control.
  if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->window() == this) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (FormKeyDown(key->key(), key->modifiers())) return true;
  }
  // The resize is only observed: the event still goes on to the panel through the base class's
  // answer.
  if (watched == static_cast<QObject*>(pnlBottom) && event->type() == QEvent::Resize)
    PlaceBottomBar();
  return QMainWindow::eventFilter(watched, event);
}

void TMainForm::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // ActivationChange arrives both on gaining and on losing activation, so the menu bar is
  // repainted in either case.
  if (event->type() == QEvent::ActivationChange || event->type() == QEvent::WindowStateChange)
    RepaintMenuBar();
}

void TMainForm::RepaintMenuBar() { PaintMenuBarRemainder(this); }
