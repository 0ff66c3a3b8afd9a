// After the dependencies window: ffmpeg installed there (or by the package manager while
// the window was open) is picked up without a restart.
#include "app/uMainForm.h"
#include "tools/uFfmpegCmd.h"

void TMainForm::RecheckTools() {
  ResetToolPaths();
  const bool was_found = ffmpeg_found_;
  std::string message;
  ffmpeg_found_ = CheckTools(message) || !FfmpegPath().empty();
  if (!ffmpeg_found_ || was_found) return;
  AddLog(QStringLiteral("ffmpeg найден: ") + QString::fromStdString(FfmpegPath()));
  SetStatus(QStringLiteral("ffmpeg найден — сборка доступна."));
  StartEncoderCheck();
}
