// The preview player's place in the window: creation, the start-up check of libmpv and
// ffmpeg, the dependency reminder, the player's notifications, play and pause.
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <cmath>

#include "app/uMainForm.h"
#include "app/uVideoPanel.h"
#include "model/uAppTypes.h"
#include "model/uProject.h"
#include "model/uSettings.h"
#include "preview/uMpvPlayer.h"
#include "tools/uFfmpegCmd.h"
#include "ui/uPanel.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

std::string Trimmed(const std::string& text) {
  return QString::fromStdString(text).trimmed().toStdString();
}

}  // namespace

void TMainForm::CreatePlayer() {
  video_host_ = std::make_unique<TVideoPanelHost>(pnlVideo);
  player_ = std::make_unique<TMpvPlayer>(video_host_.get());
  video_host_->OnPoll = [this] {
    if (player_) player_->PollEvents();
  };
  player_->OnLog = [this](TMpvPlayer*, const std::string& prefix, const std::string& level,
                          const std::string& text) { PlayerLog(prefix, level, text); };
  player_->OnTimePos = [this](TMpvPlayer*, double position) {
    if (std::fabs(position - TimelineCursor()) >= 0.01) SetTimelineCursor(position);
  };
  player_->OnFileLoaded = [this](TMpvPlayer*) { PlayerFileLoaded(); };
  player_->OnDuration = [this](TMpvPlayer*, double) { UpdateTimeLabel(); };
  player_->OnPauseChange = [this](TMpvPlayer*, bool paused) {
    SetStatus(paused ? QStringLiteral("Пауза") : QStringLiteral("Воспроизведение"));
  };
}

void TMainForm::PlayerLog(const std::string& prefix, const std::string& level,
                          const std::string& text) {
  AddLog(Q("[" + level + "] " + prefix + ": " + Trimmed(text)));
}

void TMainForm::PlayerFileLoaded() {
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
  mpv_loaded_ = LoadMpvLibrary(message);
  if (!mpv_loaded_) {
    AddLog(Q("ОШИБКА: " + message));
    SetStatus(QStringLiteral("Предпросмотр недоступен: нет libmpv."));
  } else {
    AddLog(Q("libmpv загружена: " + MpvLibraryDescription()));
    if (!player_->StartPlayer(message)) {
      AddLog(Q("ОШИБКА: " + message));
      SetStatus(QStringLiteral("Предпросмотр недоступен."));
    } else {
      AddLog(QStringLiteral("Предпросмотр готов."));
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
        qApp, [self, text] { if (self) self->AddLog(text); }, Qt::QueuedConnection);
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
  if (!player_ || MpvLibraryLoaded()) return;
  AddLog(QStringLiteral("Проверяю, появилась ли libmpv..."));
  CheckPreviewAndTools();
  if (!mpv_loaded_) return;
  ForgetLoadedPreview();
  RequestPreviewRebuild();
  SetStatus(QStringLiteral("Предпросмотр заработал."));
}

void TMainForm::ForgetLoadedPreview() { loaded_description_.clear(); }

void TMainForm::RequestPreviewRebuild() {
  rebuild_pending_ = true;
  tmrPreview->stop();
  tmrPreview->start();
}

void TMainForm::TogglePlay() {
  if (!player_ || !player_->Started() || loaded_description_.empty()) return;
  player_->TogglePause();
}

void TMainForm::RefreshPool() {
  lstPool->clear();
  for (const auto& item : project_->pool) lstPool->addItem(Q(ExtractFileName(item->path)));
  int count = static_cast<int>(project_->pool.size());
  lblPoolInfo->setText(QString::asprintf("%d ", count) +
                       Q(PluralRu(count, "файл", "файла", "файлов")) +
                       QStringLiteral(" в проекте"));
}
