// The preview player's place in the window: creation, the start-up check of libmpv and
// ffmpeg (libmpv loaded off the GUI thread), the dependency reminder, the player's
// notifications.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include "app/uMainForm.h"
#include "app/uPreviewState.h"
#include "app/uVideoPanel.h"
#include "base/uAppTypes.h"
#include "model/uProject.h"
#include "model/uSettings.h"
#include "platform/uPaths.h"
#include "preview/uMpvPlayer.h"
#include "tools/uFfmpegCmd.h"
#include "ui/uPanel.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

std::string Trimmed(const std::string& text) {
  return QString::fromStdString(text).trimmed().toStdString();
}

TPlayerMaker& PlayerMaker() {
  static TPlayerMaker maker;
  return maker;
}

}  // namespace

void SetPlayerMakerForTests(TPlayerMaker maker) { PlayerMaker() = std::move(maker); }

// The activity indicator's first source: the preview's insert generator.
TActivityReport TMainForm::PreviewActivity() const {
  TActivityReport report;
  const TGenerateThread* generator = preview_ ? preview_->generator.get() : nullptr;
  if (!preview_ || !preview_->generating || !generator) return report;
  report.kind = 1;
  report.total = generator->RequestCount();
  report.done = generator->Current();
  // The status text as the generator's last progress event handed it over (the worker may be
  // writing its own copy right now).
  const std::string& status = preview_->generator_status;
  report.text = status.empty() ? QStringLiteral("Готовлю участки монтажа") : Q(status);
  report.busy_start = generator->CurrentStartTime();
  report.busy_end = generator->CurrentEndTime();
  return report;
}

void TMainForm::CreatePlayer() {
  ActivitySources.insert(ActivitySources.begin(), [this] { return PreviewActivity(); });
  video_host_ = std::make_unique<TVideoPanelHost>(pnlVideo);
  scripted_player_ = static_cast<bool>(PlayerMaker());
  if (scripted_player_)
    player_ = PlayerMaker()(video_host_.get());
  else
    player_ = std::make_unique<TMpvPlayer>(video_host_.get());
  video_host_->OnPoll = [this] {
    if (player_) player_->PollEvents();
  };
  player_->OnLog = [this](TPreviewPlayer*, const std::string& prefix, const std::string& level,
                          const std::string& text) { PlayerLog(prefix, level, text); };
  player_->OnTimePos = [this](TPreviewPlayer*, double position) { PlayerPosition(position); };
  player_->OnFileLoaded = [this](TPreviewPlayer*) { PlayerFileLoaded(); };
  player_->OnDuration = [this](TPreviewPlayer*, double) { UpdateTimeLabel(); };
  player_->OnPauseChange = [this](TPreviewPlayer*, bool paused) {
    UpdatePlayButton(paused);
    // mpv reports its first pause at start-up: the first screen keeps saying what to do first.
    if (!loaded_description_.empty())
      SetStatus(paused ? QStringLiteral("Пауза") : QStringLiteral("Воспроизведение"));
  };
}

void TMainForm::ShutdownPlayer() {
  if (player_) player_->Shutdown();
}

void TMainForm::PlayerLog(const std::string& prefix, const std::string& level,
                          const std::string& text) {
  AddLog(Q("[" + level + "] " + prefix + ": " + Trimmed(text)));
  // mpv's one English warning at start-up on machines without a graphics driver, said once.
  if (!software_renderer_explained_ && text.find("software renderer") != std::string::npos) {
    software_renderer_explained_ = true;
    AddLog(
        QStringLiteral("Это значит: предпросмотр рисует процессор (нет видеокарты или её "
                       "драйвера). Картинка может идти рывками; на монтаж и сборку это не "
                       "влияет."));
  }
}

void TMainForm::PlayerFileLoaded() {
  // The load's "start" lands on a keyframe of an edit description (0.8 s showed the frame of
  // 1.0 s); an exact seek to the same place follows, so the picture is the cursor's.
  if (PreviewLoaded()) SeekPreview(preview_->seek_target);
  UpdateTimeLabel();
  std::string hwdec = player_->HwdecCurrent();
  if (hwdec != last_hwdec_) {
    last_hwdec_ = hwdec;
    if (!hwdec.empty() && hwdec != "no") {
      AddLog(Q("Декодирование видео: " + hwdec));
    } else {
      AddLog(QStringLiteral(
          "Внимание: видео декодирует процессор. Тяжёлый материал может идти рывками."));
      player_->SetHwdec("no");
    }
  }
  if (player_->AudioStatus() != last_player_info_) {
    last_player_info_ = player_->AudioStatus();
    if (!last_player_info_.empty()) AddLog(Q(last_player_info_));
  }
}

void TMainForm::CheckPreviewAndTools() {
  std::string message;
  FinishPreviewCheck(scripted_player_ || LoadMpvLibrary(message), message);
}

// Mapping libmpv takes longer than showing the whole window: it is loaded on a thread while
// the window is already on screen, and the rest of the start-up check follows on the GUI
// thread in the Part's order.
void TMainForm::StartPreviewCheck() {
  auto* label = new QLabel(QStringLiteral("Загружаю предпросмотр..."), pnlVideo);
  label->setObjectName(QStringLiteral("lblPreviewLoading"));
  label->setAlignment(Qt::AlignCenter);
  label->setStyleSheet(QStringLiteral("color: #909090; background: transparent;"));
  label->setGeometry(pnlVideo->rect());
  label->show();
  lblPreviewLoading = label;
  // Mapping libmpv holds the dynamic loader's lock for about a tenth of a second, and Qt loads
  // its own plugins while it first shows the window: the load waits until the window is on
  // screen (measured: started at once, the window appeared only after libmpv was in).
  auto* wait = new QTimer(this);
  wait->setInterval(5);
  QElapsedTimer clock;
  clock.start();
  connect(wait, &QTimer::timeout, this, [this, wait, clock] {
    const bool exposed = windowHandle() && windowHandle()->isExposed();
    if (!exposed && clock.elapsed() < 1000) return;
    wait->stop();
    wait->deleteLater();
    QTimer::singleShot(20, this, [this] { StartMpvLoader(); });
  });
  wait->start();
}

void TMainForm::StartMpvLoader() {
  QPointer<TMainForm> self(this);
  const bool scripted = scripted_player_;
  preview_->mpv_loader = std::thread([self, scripted] {
    std::string message;
    const bool loaded = scripted || LoadMpvLibrary(message);
    QMetaObject::invokeMethod(
        qApp,
        [self, loaded, message] {
          if (!self) return;
          if (self->preview_->mpv_loader.joinable()) self->preview_->mpv_loader.join();
          self->FinishPreviewCheck(loaded, message);
          self->DependencyReminder();
          self->ProcessCommandLine();
          self->ShowFirstStep();
          self->preview_check_done_ = true;
        },
        Qt::QueuedConnection);
  });
}

void TMainForm::FinishPreviewCheck(bool loaded, const std::string& message) {
  if (lblPreviewLoading) lblPreviewLoading->hide();
  mpv_loaded_ = loaded;
  if (!mpv_loaded_) {
    AddLog(Q("ОШИБКА: " + message));
    SetStatus(QStringLiteral("Предпросмотр недоступен: нет libmpv."));
  } else {
    if (!scripted_player_) AddLog(Q("libmpv загружена: " + MpvLibraryDescription()));
    std::string start_message;
    if (!player_->StartPlayer(start_message)) {
      AddLog(Q("ОШИБКА: " + start_message));
      SetStatus(QStringLiteral("Предпросмотр недоступен."));
    } else {
      AddLog(QStringLiteral("Предпросмотр готов."));
      RequestPreviewRebuild();
    }
  }
  // ffmpeg is looked for even without a preview: assembly needs it either way.
  std::string tools_message;
  bool tools_ok = CheckTools(tools_message);
  ffmpeg_found_ = !FfmpegPath().empty();
  if (!tools_ok) AddLog(Q("ВНИМАНИЕ: " + tools_message));
  if (!ffmpeg_found_)
    SetStatus(QStringLiteral("ffmpeg не найден — сборка и генерация работать не будут."));
  else
    StartEncoderCheck();
}

// The encoder check may run test encodes for a few seconds: it runs in the background and its
// lines reach the log through the event loop, whichever thread writes them.
void TMainForm::StartEncoderCheck() {
  if (encoder_check_) return;
  QPointer<TMainForm> self(this);
  SetToolLogHandler([self](const std::string& line) {
    QString text = QString::fromStdString(line);
    QMetaObject::invokeMethod(
        qApp,
        [self, text] {
          if (self) self->AddLog(text);
        },
        Qt::QueuedConnection);
  });
  encoder_check_ = std::make_unique<TEncoderCheckThread>();
  encoder_check_->Start();
}

void TMainForm::DependencyReminder() {
  if (!settings_->deps_reminder) return;
  QStringList missing;
  if (!mpv_loaded_) missing << QStringLiteral("libmpv — без неё нет предпросмотра");
  if (!ffmpeg_found_) missing << QStringLiteral("ffmpeg — без него не собрать ролик");
  if (missing.isEmpty()) return;
  QString text = QStringLiteral("Не хватает того, на чём программа работает:\n\n") +
                 missing.join(QStringLiteral("\n")) + QStringLiteral("\n\n") +
                 QStringLiteral(
                     "Окно «Зависимости» умеет скачать недостающее с официальных "
                     "сайтов.\nОткрыть его сейчас?");
  int answer = ShowMessageBox(
      this, QStringLiteral("ruko"), text, TMsgKind::Confirmation,
      {QStringLiteral("Открыть"), QStringLiteral("Потом"), QStringLiteral("Не напоминать")}, 1);
  if (answer == 0)
    DependenciesCommand();
  else if (answer == 2)
    settings_->deps_reminder = false;
}

void TMainForm::DependenciesCommand() {
  if (ShowDependenciesWindow) ShowDependenciesWindow(this);
  RecheckTools();
  if (!player_ || scripted_player_ || MpvLibraryLoaded()) return;
  AddLog(QStringLiteral("Проверяю, появилась ли libmpv..."));
  CheckPreviewAndTools();
  if (!mpv_loaded_) return;
  ForgetLoadedPreview();
  RequestPreviewRebuild();
  SetStatus(QStringLiteral("Предпросмотр заработал."));
}
