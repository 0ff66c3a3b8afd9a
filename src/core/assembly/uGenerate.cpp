// The insert generator's run: one ffmpeg command per request, written under a temporary
// name and renamed into place only when ffmpeg succeeded, so a cancelled, failed or killed
// run never leaves a file that the next flattening would take for a finished insert.
#include "assembly/uGenerate.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cmath>
#include <exception>
#include <filesystem>
#include <system_error>

#include "assembly/uFlatten.h"
#include "assembly/uTransformFilter.h"
#include "base/uAppTypes.h"
#include "platform/uPaths.h"
#include "tools/uFfmpegCmd.h"

namespace {

const char* StatusFormat(int kind) {
  switch (kind) {
    case grBlack:
      return "Делаю чёрную вставку %d из %d";
    case grPicture:
      return "Делаю клип из картинки %d из %d";
    case grSilence:
      return "Делаю вставку тишины %d из %d";
    case grStreamCopy:
      return "Копирую источник для предпросмотра %d из %d";
    default:
      return "Собираю наложение %d из %d";
  }
}

// "black_<key>_15000.mkv" is written as "black_<key>_15000.part-PID-N.mkv": ffmpeg still sees the
// container from the extension, the name matches no insert, and two runs making the same
// insert at once (two assemblies of one project, or the
// pool's standard inserts and the preview's) never write into one file.
std::string PartPath(const std::string& out) {
  static std::atomic<unsigned> counter{0};
  const std::string ext = ExtractFileExt(out);
  return out.substr(0, out.size() - ext.size()) + ".part-" + std::to_string(::getpid()) + "-" +
         std::to_string(counter.fetch_add(1)) + ext;
}

// The lines of "-progress pipe:1" ("key=value") are read for progress, not logged.
bool IsProgressPair(const std::string& line) {
  const size_t eq = line.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  for (size_t i = 0; i < eq; ++i)
    if (!std::isalnum(static_cast<unsigned char>(line[i])) && line[i] != '_') return false;
  return true;
}

}  // namespace

TGenerateThread::TGenerateThread(const TGenRequests& requests, const TMediaInfo& master)
    : requests_(requests), master_(master) {}

TGenerateThread::~TGenerateThread() { StopAndWait(); }

double TGenerateThread::CurrentStartTime() const {
  const int i = current_;
  return i >= 0 && i < RequestCount() ? requests_[i].StartTime : 0;
}

double TGenerateThread::CurrentEndTime() const {
  const int i = current_;
  return i >= 0 && i < RequestCount() ? requests_[i].EndTime : 0;
}

void TGenerateThread::Execute() {
  try {
    Run();
  } catch (const std::exception& e) {
    error_ = std::string("Внутренняя ошибка: ") + e.what();
  }
}

void TGenerateThread::Run() {
  if (requests_.empty()) {
    done_ = true;
    error_ = "Создавать нечего.";
    return;
  }
  std::string message;
  if (!CheckTools(message)) {
    error_ = message;
    return;
  }
  if (!master_.valid) {
    error_ = "Параметры проекта не заданы: добавьте сначала видеофайл.";
    return;
  }
  const std::string ffmpeg = FfmpegPath();
  for (int i = 0; i < RequestCount(); ++i)
    if (!MakeOne(i, ffmpeg)) return;
  current_ = RequestCount();
  done_ = true;
  status_ = "Готово.";
  SetProgress(1);
}

bool TGenerateThread::MakeOne(int index, const std::string& ffmpeg) {
  if (CancelRequested()) {
    cancelled_ = true;
    error_ = "Отменено.";
    return false;
  }
  const TGenRequest& request = requests_[index];
  const int count = RequestCount();
  current_ = index;
  status_ = InvariantFormat(StatusFormat(request.Kind), index + 1, count);
  SetProgress(static_cast<double>(index) / count);
  if (!ForceDirectories(ExtractFileDir(request.OutPath))) {
    error_ = "Не удалось создать каталог для сгенерированных клипов.";
    return false;
  }
  const std::string part = PartPath(request.OutPath);
  const TArgs args = CommandFor(request, part);
  Log("> " + ArgsToText(ffmpeg, args));
  double reported = progress_;
  auto on_stdout = [&](const std::string& line) {
    double time = 0;
    bool ended = false;
    if (ParseProgressLine(line, time, ended) && request.Length > 0 && !ended) {
      // Progress within the request, reported in steps of a hundredth.
      const double value = (index + std::min(time / request.Length, 1.0)) / count;
      if (value - reported >= 0.01) SetProgress(reported = value);
    }
    if (!IsProgressPair(line)) Log("ffmpeg: " + line);
  };
  auto on_stderr = [&](const std::string& line) { Log("ffmpeg: " + line); };
  const TProcResult result =
      RunProcess(ffmpeg, args, on_stdout, on_stderr, [this] { return CancelRequested(); });
  return Finish(request, part, result);
}

bool TGenerateThread::Finish(const TGenRequest& request, const std::string& part,
                             const TProcResult& result) {
  if (result.Cancelled || CancelRequested()) {
    DeleteFileIfExists(part);
    cancelled_ = true;
    error_ = "Отменено.";
    return false;
  }
  if (!result.Started || result.ExitCode != 0) {
    if (!result.Started && !result.ErrorText.empty()) Log("ffmpeg: " + result.ErrorText);
    DeleteFileIfExists(part);
    error_ = "Не удалось создать " + ExtractFileName(request.OutPath) + ". Подробности в журнале.";
    return false;
  }
  if (!FileExists(part)) {
    error_ = "ffmpeg отработал, но файла нет: " + request.OutPath;
    return false;
  }
  std::error_code failure;
  std::filesystem::rename(part, request.OutPath, failure);
  if (failure) {
    DeleteFileIfExists(part);
    Log("ОШИБКА: " + failure.message());
    error_ = "Не удалось создать " + ExtractFileName(request.OutPath) + ". Подробности в журнале.";
    return false;
  }
  return true;
}

TArgs TGenerateThread::CommandFor(const TGenRequest& request, const std::string& out) const {
  const TVideoTarget video = InsertVideoTarget(master_);
  const TAudioTarget audio = InsertAudioTarget(master_);
  switch (request.Kind) {
    case grBlack:
      return BlackClipArgs(out, request.Length, video, audio);
    case grPicture: {
      // Fitted upright into the frame as shown, then stored as the project's pictures are.
      TVideoTarget shown = video;
      ShownFrame(master_, shown.width, shown.height);
      return StillClipArgs(request.Input, out, request.Length, shown, audio,
                           StoredAsMaster("", master_.rotation));
    }
    case grSilence:
      return SilenceArgs(out, request.Length, audio);
    case grStreamCopy:
      return StreamCopyArgs(request.Input, out);
    default:
      return BlendArgs(request.Layers, out, request.Length, video, false);
  }
}

void TGenerateThread::SetProgress(double value) {
  progress_ = value;
  if (OnProgress) Synchronize([this] { OnProgress(*this); });
}

void TGenerateThread::Log(const std::string& line) {
  if (OnLog) Synchronize([this, &line] { OnLog(line); });
}
