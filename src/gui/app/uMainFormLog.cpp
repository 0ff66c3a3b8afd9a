// The log (view and "ruko.log"), the status line, the caption and the time label.
#include <fcntl.h>
#include <unistd.h>

#include <QLabel>
#include <cerrno>
#include <cmath>

#include "app/uMainForm.h"
#include "app/uPreviewState.h"
#include "base/uAppTypes.h"
#include "model/uProject.h"
#include "platform/uPaths.h"
#include "ui/uLogView.h"

namespace {

bool WriteAllBytes(int fd, const QByteArray& bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

}  // namespace

void TMainForm::AddLog(const QString& line) {
  if (memoLog) memoLog->AddLine(line);
  WriteLogFile(line);
}

// The first write of the run starts the file afresh; any failure stops file logging.
void TMainForm::WriteLogFile(const QString& line) {
  if (log_broken_ || log_path_.isEmpty()) return;
  std::string path = log_path_.toStdString();
  if (!log_opened_) ForceDirectories(ExtractFileDir(path));
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (log_opened_ ? O_APPEND : O_TRUNC);
  int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) {
    log_broken_ = true;
    return;
  }
  log_opened_ = true;
  bool ok = WriteAllBytes(fd, (line + QLatin1Char('\n')).toUtf8());
  if (::close(fd) != 0) ok = false;
  if (!ok) log_broken_ = true;
}

void TMainForm::SetStatus(const QString& text) {
  ++status_serial_;
  lblStatus->setText(text);
  // A narrow window cuts the line short; the whole text stays one pointer rest away.
  lblStatus->setToolTip(text);
  if (!preview_) return;
  std::vector<QString>& recent = preview_->statuses;
  recent.push_back(text);
  if (recent.size() > 16) recent.erase(recent.begin());
}

void TMainForm::KeepStatus() { kept_status_serial_ = status_serial_; }

void TMainForm::SetBackgroundStatus(const QString& text) {
  if (status_serial_ == kept_status_serial_) return;
  SetStatus(text);
}

void TMainForm::UpdateCaption() {
  QString name = project_->FileName.empty()
                     ? QStringLiteral("без имени")
                     : QString::fromStdString(ExtractFileName(project_->FileName));
  QString caption = QStringLiteral("ruko — ") + name;
  if (project_->Modified) caption += QStringLiteral(" *");
  setWindowTitle(caption);
}

void TMainForm::UpdateTimeLabel() {
  if (time_in_frames_) {
    lblTime->setText(FramesText(TimelineCursor()) + QStringLiteral(" / ") +
                     FramesText(project_->Duration()));
    return;
  }
  lblTime->setText(FormatClock(TimelineCursor()) + QStringLiteral(" / ") +
                   FormatClock(project_->Duration()));
}

QString TMainForm::FormatClock(double seconds) {
  if (!(seconds >= 0)) return QStringLiteral("--:--:--.---");
  // A damaged project may hold absurd times; keep the conversion to milliseconds defined.
  // Rounded as a whole, so a frame at 1.9996 s reads 00:00:02.000, never 00:00:01.999.
  const long long total_ms = std::llround(std::fmin(seconds, 1e15) * 1000.0);
  const long long s = total_ms / 1000, ms = total_ms % 1000;
  return QString::asprintf("%.2lld:%.2lld:%.2lld.%.3lld", s / 3600, (s % 3600) / 60, s % 60, ms);
}
