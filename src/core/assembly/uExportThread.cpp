// TExportThread: the run order, running the commands, the check, publishing the output and
// cleaning up. The pieces, the join and the sound live in uExportPieces, uExportJoin and
// uExportAudio.
#include <algorithm>
#include <cstdio>
#include <exception>

#include "assembly/uExport.h"
#include "assembly/uExportArgs.h"
#include "assembly/uExportShort.h"
#include "assembly/uExportTemp.h"
#include "assembly/uMatroskaRotation.h"
#include "assembly/uOutputGuard.h"
#include "base/uAppTypes.h"
#include "platform/uPaths.h"
#include "platform/uSafeFiles.h"
#include "tools/uFfmpegCmd.h"

TExportThread::TExportThread(const TFlatSegmentArray& video, const TFlatSegmentArray& audio,
                             const std::string& output, const TMediaInfo& master,
                             const TEncodeProfile& profile, bool keep_temp)
    : video_(video),
      audio_(audio),
      output_(output),
      master_(master),
      profile_(profile),
      keep_temp_(keep_temp) {
  report_.Output = output;
  total_steps_ = 3 * static_cast<int>(video_.size());
}

void TExportThread::Execute() {
  try {
    Run();
  } catch (const std::exception& e) {
    Fail(std::string("Внутренняя ошибка: ") + e.what());
  } catch (...) {
    Fail("Внутренняя ошибка: неизвестное исключение");
  }
  StopSound();
  if (source_hashes_.valid()) source_hashes_.wait();
  if (!report_.Success) {
    // Whatever the run stopped at, nothing half-made is left behind: the output path is only
    // ever written by renaming a finished file onto it.
    if (!final_file_.empty()) DeleteFileIfExists(final_file_);
    if (!keep_temp_ && !temp_folder_.empty()) RemoveTemporaryFiles();
  }
  KeepPipesWarm();
  if (OnFinish) Synchronize([this] { OnFinish(*this); });
}

void TExportThread::Run() {
  // A project without picture writes its sound alone.
  const bool sound_only = !master_.has_video;
  if ((sound_only ? audio_ : video_).empty()) {
    Fail("Нечего экспортировать: список сегментов пуст.");
    return;
  }
  std::string message;
  if (!CheckTools(message)) {
    Fail(message);
    return;
  }
  if (!Prepare()) return;
  if (sound_only) {
    if (!AssembleSoundOnly()) return;
    if (CancelRequested()) {
      FailCancelled();
      return;
    }
    Publish();
    return;
  }
  // The copied sources are listed once, and their listing gives their length too.
  ListSources();
  // A clip that starts or ends past the end of its file would be pulled to an earlier
  // keyframe or held, and the result would look whole.
  const std::string past_end = PastEndMessage(video_, [this](const std::string& file) {
    auto listed = sources_.find(file);
    if (listed != sources_.end() && listed->second.Ok && listed->second.Duration > 0)
      return listed->second.Duration;
    std::vector<std::string> out;
    double seconds = -1;
    if (!ProbeUnchangedLines(file, FormatDurationArgs(file), out) || out.empty() ||
        !InvariantToDouble(out.front(), seconds))
      return -1.0;
    return seconds;
  });
  if (CancelRequested()) {
    FailCancelled();
    return;
  }
  if (!past_end.empty()) {
    Fail(past_end);
    return;
  }
  // The pulls of the picture are known before the sound starts, so that it can follow them.
  PlanPieces();
  if (CancelRequested()) {
    FailCancelled();
    return;
  }
  // Decided before the sound starts, which then knows where its file goes (whether the inserts
  // can join the copies is read from the source's MP4 header in-process).
  single_run_ = PlanSingleRun(plan_, sources_, profile_.Active, JoinableForm());
  if (single_run_.Allowed) RouteJointCras();
  if (single_run_.Allowed && !single_run_.ListRefusal.empty() && !MayWriteDirectly()) {
    single_run_.Allowed = false;
    single_run_.Why = single_run_.ListRefusal;
  }
  StartSound();
  StartSourceHashes();
  if (CancelRequested()) {
    FailCancelled();
    return;
  }
  if (single_run_.Allowed) {
    report_.PictureRoute = "за один проход из источника";
  } else {
    report_.PictureRoute = "по кускам (" + single_run_.Why + ")";
    Log("Картинка собирается по кускам: " + single_run_.Why + ".");
  }
  if (single_run_.Allowed) {
    if (!AssembleInOneRun()) return;
  } else if (!MakePieces() || !WriteConcatList() || !Join()) {
    return;
  } else if (WaitSound()) {
    if (!Stitch()) return;
  } else {
    if (report_.Cancelled) return;
    if (sound_cancelled_ || CancelRequested()) {
      FailCancelled();
      return;
    }
    // A sound that exists but could not be built fails the run.
    if (!audio_.empty()) {
      Fail(sound_error_.empty() ? "Не удалось собрать звук." : sound_error_);
      return;
    }
    Log("Звук собрать не удалось, оставляю картинку как есть.");
    if (!KeepPictureAlone()) return;
  }
  if (CancelRequested()) {
    FailCancelled();
    return;
  }
  WriteMatroskaRotation();
  SetStatus("Проверяю результат");
  VerifyOutput();
  CountPackets();
  if (CancelRequested()) {
    FailCancelled();
    return;
  }
  const std::string short_piece = ShortPieceMessage(report_.Parts, master_);
  if (!short_piece.empty()) {
    Fail(short_piece);
    return;
  }
  Publish();
}

bool TExportThread::Prepare() {
  SetStatus("Готовлю");
  const std::string unreadable = SegmentFilesRefusal(video_, audio_);
  if (!unreadable.empty()) return Fail(unreadable);
  std::string error;
  if (!MakeExportTempFolder(output_, temp_folder_, error)) return Fail(error);
  Log("Временные куски: " + temp_folder_);
  concat_list_ = temp_folder_ + "concat.txt";
  // The joined picture keeps its decode times until the stitch: Matroska stores none, and
  // where an insert (no B-frames) meets copied B-frames, the times derived again when
  // it is read step back and the stitch moves frames to other times. MP4 keeps them.
  const bool keeps_dts = master_.video_codec == "h264" || master_.video_codec == "hevc";
  picture_file_ = temp_folder_ + "video" + (keeps_dts ? ".mp4" : ExtractFileExt(output_));
  final_file_ = temp_folder_ + "final" + ExtractFileExt(output_);
  return true;
}

bool TExportThread::Fail(const std::string& error) {
  if (report_.Error.empty()) report_.Error = error;
  return false;
}

bool TExportThread::FailCancelled() {
  report_.Cancelled = true;
  report_.Error = "Отменено.";
  return false;
}

void TExportThread::Log(const std::string& line) {
  if (OnLog) Synchronize([this, &line] { OnLog(line); });
}

std::string TExportThread::Status() const {
  std::lock_guard<std::mutex> lock(status_lock_);
  return handed_ ? handed_status_ : status_;
}

void TExportThread::SetStatus(const std::string& status) {
  {
    std::lock_guard<std::mutex> lock(status_lock_);
    status_ = status;
  }
  // The GUI sees each status in the order they are handed over, even when the other worker
  // thread sets its own before this hand-over has run.
  if (OnProgress)
    Synchronize([this, status] {
      {
        std::lock_guard<std::mutex> lock(status_lock_);
        handed_status_ = status;
        handed_ = true;
      }
      OnProgress(*this);
    });
}

void TExportThread::SetProgress(double steps) {
  const double value = total_steps_ > 0 ? (steps + sound_steps_) / total_steps_ : 0;
  progress_ = value < 0 ? 0 : (value > 1 ? 1 : value);
  if (OnProgress) Synchronize([this] { OnProgress(*this); });
}

TProcResult TExportThread::RunLogged(const TArgs& args, double expected_length, double weight,
                                     int64_t* frames, const TCancelQuery& cancel,
                                     std::vector<std::string>* error_lines) {
  const TArgs run_args = WithDerivedPts(args, pts_derived_files_);
  Log("> " + ArgsToText(FfmpegPath(), run_args));
  const bool piece =
      !args.empty() && args.back().rfind(IncludeTrailingDelimiter(temp_folder_) + "part_", 0) == 0;
  const double base = steps_done_;
  double time = 0;
  bool ended = false;
  if (frames) *frames = -1;
  return RunProcess(
      FfmpegPath(), run_args,
      [&](const std::string& line) {
        double count = 0;
        if (frames && line.rfind("frame=", 0) == 0 && InvariantToDouble(line.substr(6), count))
          *frames = static_cast<int64_t>(count);
        if (!ParseProgressLine(line, time, ended) || expected_length <= 0 || weight <= 0) return;
        const double fraction = time / expected_length;
        SetProgress(base + weight * (fraction > 1 ? 1 : fraction));
      },
      [this, error_lines, piece](const std::string& line) {
        if (!piece || !IsMuxerDtsFixup(line)) NoteWarning(line);
        if (error_lines) error_lines->push_back(line);
        Log("ffmpeg: " + line);
      },
      cancel ? cancel : TCancelQuery([this] { return CancelRequested(); }));
}

bool TExportThread::RunFfmpeg(const std::string& label, const TArgs& args, double expected_length,
                              double weight, int64_t* frames,
                              std::vector<std::string>* error_lines) {
  std::vector<std::string> errors;
  TProcResult result = RunLogged(args, expected_length, weight, frames, {}, &errors);
  const bool unfinished = std::any_of(errors.begin(), errors.end(), IsTrailerFailure);
  if (error_lines) *error_lines = std::move(errors);
  // A piece cut short by a cancel or a failure is no piece: it is not among the reports yet,
  // so the cleanup would not find it.
  if ((result.Cancelled || !result.Started || result.ExitCode != 0 || unfinished) &&
      !args.empty() && args.back().rfind(IncludeTrailingDelimiter(temp_folder_), 0) == 0)
    DeleteFileIfExists(args.back());
  if (result.Cancelled) return FailCancelled();
  std::string why = ProcessFailureText(result, "ffmpeg", "Подробности в журнале.");
  if (!why.empty()) return Fail(result.Started ? label + ": " + why : why);
  if (unfinished) return Fail(label + ": ffmpeg не дописал файл. Подробности в журнале.");
  return true;
}

bool TExportThread::RunFfprobe(const TArgs& args, std::vector<std::string>& out,
                               std::string& error) {
  out.clear();
  TProcResult result = RunProcess(
      FfprobePath(), args, [&out](const std::string& line) { out.push_back(line); },
      [this](const std::string& line) {
        NoteWarning(line);
        Log("ffprobe: " + line);
      },
      [this] { return CancelRequested(); });
  error = ProcessFailureText(result, "ffprobe");
  return error.empty();
}

TProbeRun TExportThread::FfprobeRun() {
  return [this](const TArgs& args, std::string& answer) {
    std::vector<std::string> lines;
    std::string ignored;
    if (!RunFfprobe(args, lines, ignored)) return false;
    for (const std::string& line : lines) answer += line + "\n";
    return true;
  };
}

bool TExportThread::ProbeUnchangedLines(const std::string& file, const TArgs& args,
                                        std::vector<std::string>& lines) {
  lines.clear();
  std::string answer;
  if (!ProbeUnchangedFile(file, args, FfprobeRun(), answer)) return false;
  // The runner hands out no empty line, so the answer splits back into the lines it was.
  size_t from = 0;
  for (size_t end = answer.find('\n'); end != std::string::npos;
       from = end + 1, end = answer.find('\n', from))
    lines.push_back(answer.substr(from, end - from));
  return true;
}

// The project's rotation (its copied pictures are stored turned so, and the encoded ones are
// stored to match) lives in the track header, which the pieces and the join do not carry
// over: an MP4 takes it at its final mux.
TArgs TExportThread::WithMp4Rotation(const TArgs& args) const {
  const int rotation = CheckExpectation().Rotation;
  if (rotation == 0 || !IsMp4Family(output_)) return args;
  return WithOutputOptions(args, {"-metadata:s:v:0", "rotate=" + std::to_string(rotation)});
}

// ffmpeg's Matroska muxer does not write a rotation; it is added to the finished file's
// header. Should that fail, the check finds the rotation missing and the run is not done.
void TExportThread::WriteMatroskaRotation() {
  const int rotation = CheckExpectation().Rotation;
  if (rotation == 0 || IsMp4Family(output_)) return;
  std::string error;
  if (::WriteMatroskaRotation(final_file_, rotation, error))
    Log("Поворот " + std::to_string(rotation) + "° записан в заголовок Matroska.");
  else
    Log("ВНИМАНИЕ: не удалось записать поворот " + std::to_string(rotation) +
        "° в Matroska: " + error + ". Картинка будет лежать на боку; соберите в MP4.");
}

TArgs TExportThread::FinalMuxArgs(const std::string& sound) {
  // Time stamps are kept as they are ("-avoid_negative_ts disabled" in place of make_zero).
  // The joined picture of a B-frame source starts with a negative decode time and the AAC
  // sound with its encoder priming before zero; shifting them to zero delayed the picture by
  // the reorder delay (0.08 s, two frames at 25 fps) and made the file that much longer, and
  // Matroska's default shift by the priming made it 0.021 s longer.
  TArgs args = WithOutputOptions(
      WithoutOption(MuxArgs(picture_file_, sound, final_file_), "-avoid_negative_ts"),
      {"-avoid_negative_ts", "disabled"});
  return WithMp4Rotation(args);
}

bool TExportThread::KeepPictureAlone() {
  // Put into the output's own container (the joined picture may be an MP4 for its decode
  // times), with the rotation the join lost.
  if (!RunFfmpeg("Перенос картинки", FinalMuxArgs(""), TotalLength(video_), 0) ||
      !FileExists(final_file_)) {
    if (report_.Cancelled) return false;
    report_.Error.clear();
    return Fail("Не удалось перенести картинку в выходной файл.");
  }
  return true;
}

bool TExportThread::Stitch() {
  SetStatus("Сшиваю");
  const TArgs args = FinalMuxArgs(sound_file_);
  if (!RunFfmpeg("Сшивание", args, TotalLength(video_), 0)) {
    if (report_.Cancelled) return false;
    report_.Error.clear();
    return Fail("Не удалось сшить картинку со звуком.");
  }
  if (!FileExists(final_file_)) return Fail("Не удалось сшить картинку со звуком.");
  return true;
}

int64_t TExportThread::CountVideoPackets(const std::string& path) {
  std::vector<std::string> out;
  std::string error;
  if (!RunFfprobe(CountPacketsArgs(path), out, error)) return -1;
  for (const std::string& line : out) {
    double value = 0;
    if (InvariantToDouble(line, value) && value >= 0) return static_cast<int64_t>(value);
  }
  return -1;
}

void TExportThread::CountPackets() {
  // Each piece's count is what ffmpeg reported writing into it when it was cut (a probe per
  // piece would cost another process start per cut); the output is counted by ffprobe, so a
  // join that lost or repeated a packet still shows.
  report_.PacketSum = 0;
  for (TSegmentReport& part : report_.Parts) {
    if (CancelRequested()) return;
    if (part.Packets < 0) part.Packets = CountVideoPackets(part.PiecePath);
    if (part.Packets > 0) report_.PacketSum += part.Packets;
  }
  if (report_.FinalPackets < 0) report_.FinalPackets = CountVideoPackets(final_file_);
}

bool TExportThread::Publish() {
  std::string error;
  if (!PublishFile(final_file_, output_, error))
    return Fail("Не удалось записать выходной файл " + output_ + ": " + error);
  if (!FileExists(output_)) return Fail("ffmpeg отработал, но выходного файла нет: " + output_);
  SetStatus("Готово.");
  SetProgress(total_steps_);
  if (!keep_temp_) {
    RemoveTemporaryFiles();
    Log("Временные куски удалены.");
  }
  report_.Success = true;
  return true;
}

void TExportThread::RemoveTemporaryFiles() {
  // The folder is this run's own: everything in it was made by the run, finished or not.
  RemoveFolderTree(temp_folder_);
}
