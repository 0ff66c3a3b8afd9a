// The main window's life: creation, first show, close query and destruction, in order.
#include "app/uMainForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QTimer>

#include "app/uAppIcon.h"
#include "app/uVideoPanel.h"
#include "model/uAppTypes.h"
#include "model/uProject.h"
#include "model/uProjectLock.h"
#include "model/uSettings.h"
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

  setWindowTitle(QStringLiteral("ruko"));
  setGeometry(160, 80, 1600, 900);
  BuildLayout();
  BuildMenu();
  BuildBottomBarAdditions();
  setWindowIcon(AppIcon());
  SetHintTimes(100, 15000);

  CreateTimeline();
  ApplySettings();

  log_path_ = QString::fromStdString(BesideProgramFolder(TBesideKind::Log) + "ruko.log");
  CreatePlayer();

  tmrPreview = new QTimer(this);
  tmrPreview->setObjectName(QStringLiteral("tmrPreview"));
  tmrPreview->setInterval(120);
  tmrPreview->setSingleShot(true);
  connect(tmrPreview, &QTimer::timeout, this, [this] {
    tmrPreview->stop();
    if (!rebuild_pending_) return;
    rebuild_pending_ = false;
    if (RebuildPreview) RebuildPreview();
  });

  RebuildRecentMenu();
  RefreshPool();
  UpdateRippleUI();
  UpdateSnapUI();
  UpdateCaption();
  SetStatus(QStringLiteral("Готов. Добавьте файлы в проект."));
  ApplyTheme(this);
  RepaintMenuBar();
  qApp->installEventFilter(this);
}

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (shown_once_) return;
  shown_once_ = true;
  FormShow();
}

void TMainForm::FormShow() {
  ShowLog(settings_->log_visible);
  RepaintMenuBar();
  AddLog(MenuBarDiagnostic());
  CheckPreviewAndTools();
  DependencyReminder();
  ProcessCommandLine();
}

// ".ruko" files are opened; other existing files wait for the pool; the rest is ignored.
void TMainForm::ProcessCommandLine() {
  QStringList arguments = command_line_;
  if (!command_line_set_) {
    arguments = QCoreApplication::arguments();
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
    if (project_->LoadFromFile(path, error)) {
      AddLog(QStringLiteral("Открыт проект: ") + QString::fromStdString(project_->FileName));
      AfterProjectLoaded();
    } else {
      AddLog(QStringLiteral("Не удалось открыть проект: ") + QString::fromStdString(error));
    }
  }
}

bool TMainForm::FormCloseQuery() { return ConfirmSaveIfModified(); }

void TMainForm::closeEvent(QCloseEvent* event) {
  if (FormCloseQuery())
    event->accept();
  else
    event->ignore();
}

void TMainForm::FormDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  qApp->removeEventFilter(this);
  AddLog(QStringLiteral("Закрытие: останавливаю предпросмотр."));
  tmrPreview->stop();
  tmrActivity->stop();
  encoder_check_.reset();
  SetToolLogHandler({});
  AddLog(QStringLiteral("Закрытие: сохраняю настройки."));
  CaptureSettings();
  settings_->Save();
  settings_.reset();
  AddLog(QStringLiteral("Закрытие: закрываю плеер."));
  player_.reset();
  video_host_.reset();
  AddLog(QStringLiteral("Закрытие: освобождаю проект."));
  if (timeline) timeline->SetProject(nullptr);
  project_.reset();
  AddLog(QStringLiteral("Закрытие завершено."));
}

// The window sees keys before its controls: Space alone plays or pauses.
bool TMainForm::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
  if (key != Qt::Key_Space || (modifiers & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
  TogglePlay();
  return true;
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->window() == this) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (FormKeyDown(key->key(), key->modifiers())) return true;
  }
  if (watched == static_cast<QObject*>(pnlBottom) && event->type() == QEvent::Resize)
    PlaceBottomBar();
  return QMainWindow::eventFilter(watched, event);
}

void TMainForm::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange || event->type() == QEvent::WindowStateChange)
    RepaintMenuBar();
}

void TMainForm::RepaintMenuBar() { PaintMenuBarRemainder(this); }
