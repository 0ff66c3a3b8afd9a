// TExportThread: the picture in one ffmpeg run straight from the source, when the plan copies
// every stretch of it but its black gaps and stills (uConcatPlan.h says when): the concat list
// names the source once per stretch with its in and out points and each insert in a form made
// to join by copy (uJoinInsert.h), and the same run muxes the finished sound, so no piece is
// written and no second pass goes over the bytes.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <system_error>

#include "assembly/uConcatPlan.h"
#include "assembly/uExport.h"
#include "assembly/uExportArgs.h"
#include "assembly/uJoinInsert.h"
#include "base/uAppTypes.h"
#include "platform/uPaths.h"
#include "tools/uFfmpegCmd.h"

namespace {

// "join_X.mp4" is written as "join_X.part-PID-N.mp4" and renamed when finished: a run stopped
// half-way never leaves a file the next assembly would take, and two runs never share one.
std::string JoinPartPath(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  const std::string ext = ExtractFileExt(path);
  return path.substr(0, path.size() - ext.size()) + ".part-" + std::to_string(::getpid()) + "-" +
         std::to_string(counter.fetch_add(1)) + ext;
}

}  // namespace

TJoinableForm TExportThread::JoinableForm() {
  TJoinableForm join;
  join.PieceFolder = temp_folder_;
  const std::vector<const TPlanStretch*> stretches = plan_.Stretches();
  const bool encoded = std::any_of(stretches.begin(), stretches.end(), [](const TPlanStretch* s) {
    return s->Kind == TStretchKind::Insert || s->Kind == TStretchKind::Encode;
  });
  const std::string file = OnlyCopiedFile(plan_);
  if (!encoded || profile_.Active || file.empty() || !sources_[file].Ok) return join;
  // The MP4 header is read in-process; ffprobe only for what that reading does not know.
  TStreamHeader header;
  TMp4VideoEntry entry;
  if (!ReadMp4VideoEntry(file, entry) || !StreamHeaderOfEntry(entry, header)) {
    std::vector<std::string> lines;
    if (!ProbeUnchangedLines(file, StreamHeaderArgs(file), lines) ||
        !ParseStreamHeader(lines, header)) {
      join.Why = "заголовок потока источника не прочитан";
      return join;
    }
  }
  const std::string why = JoinTargetFor(sources_[file], header, master_, join.Target);
  join.Possible = why.empty();
  if (!join.Possible) join.Why = "вставки не склеиваются копированием: " + why;
  return join;
}

bool TExportThread::MakeJoinInserts() {
  const int count = static_cast<int>(single_run_.Inserts.size());
  for (int i = 0; i < count; ++i) {
    const TJoinInsert& insert = single_run_.Inserts[i];
    if (CancelRequested()) return FailCancelled();
    // Made once per project: the name holds every parameter that makes it fit.
    if (FileExists(insert.Path)) continue;
    SetStatus(InvariantFormat("Делаю вставку для склейки копированием %d из %d", i + 1, count));
    const std::string part = JoinPartPath(insert.Path);
    const TArgs args = JoinInsertArgs(insert.Insert, part, insert.Frames, single_run_.Target);
    const double seconds = static_cast<double>(insert.Frames) * FrameTime();
    if (!RunFfmpeg("Вставка для склейки копированием", args, seconds, 0)) {
      DeleteFileIfExists(part);
      return false;
    }
    std::error_code failure;
    std::filesystem::rename(part, insert.Path, failure);
    if (failure) {
      DeleteFileIfExists(part);
      return Fail("Не удалось записать " + insert.Path + ": " + failure.message());
    }
  }
  return true;
}

bool TExportThread::MakeJoinStretches() {
  const int count = static_cast<int>(single_run_.Encoded.size());
  for (int i = 0; i < count; ++i) {
    const TJoinStretch& piece = single_run_.Encoded[i];
    const TPlanStretch& stretch = plan_.Segments[piece.Segment].Stretches[piece.Stretch];
    if (CancelRequested()) return FailCancelled();
    SetStatus(InvariantFormat("Перекодирую стык %d из %d", i + 1, count));
    // Decoding starts at the keyframe before the stretch; the frames before it are dropped.
    const double from = std::min(stretch.SeekTime, stretch.SourceStart);
    const int64_t frames = std::max<int64_t>(1, stretch.FrameCount);
    TArgs args = JoinStretchArgs(stretch.File, from, stretch.SourceStart - from, piece.Path, frames,
                                 single_run_.Target);
    // Stored as the copies are, not turned upright (the output carries the source's rotation).
    if (sources_[stretch.File].Rotation != 0) args = WithInputOptions(args, {"-noautorotate"});
    const std::string label = (IsEncodedHead(stretch.Reason) ? "Перекодирование стыка куска "
                                                             : "Перекодирование конца куска ") +
                              std::to_string(plan_.Segments[piece.Segment].Segment + 1);
    if (!RunFfmpeg(label, args, stretch.Slot, 0)) return false;
  }
  return true;
}

std::string TExportThread::JoinedFileOf(const TPlanStretch& stretch) const {
  if (stretch.Kind == TStretchKind::Insert) {
    const int64_t frames = std::max<int64_t>(1, stretch.FrameCount);
    for (const TJoinInsert& insert : single_run_.Inserts)
      if (insert.Insert == stretch.File && insert.Frames == frames) return insert.Path;
  }
  if (stretch.Kind == TStretchKind::Encode)
    for (const TJoinStretch& piece : single_run_.Encoded)
      if (&plan_.Segments[piece.Segment].Stretches[piece.Stretch] == &stretch) return piece.Path;
  return {};
}

void TExportThread::AddSingleRunParts() {
  for (const TPlanSegment& segment : plan_.Segments)
    for (const TPlanStretch& stretch : segment.Stretches) {
      TSegmentReport part;
      part.Segment = segment.Segment;
      part.File = stretch.File;
      part.RequestedStart = stretch.RequestedStart;
      part.ActualStart = stretch.SourceStart;
      part.Length = stretch.Slot;
      part.Slot = stretch.Slot;
      part.PiecePath = stretch.File;
      part.Reason = stretch.Reason;
      part.OwnFrames = OwnFramesOf(stretch);
      // The run takes exactly the planned packets (an insert: all of its joinable form); the
      // check of the output counts them again.
      part.Packets = stretch.LastPacket - stretch.FirstPacket + 1;
      if (stretch.Kind == TStretchKind::Encode || stretch.Kind == TStretchKind::Insert) {
        part.Packets = std::max<int64_t>(1, stretch.FrameCount);
        part.Reencoded = stretch.Kind == TStretchKind::Encode;
        const std::string joined = JoinedFileOf(stretch);
        if (!joined.empty()) part.PiecePath = joined;
      }
      report_.Parts.push_back(part);
    }
}

bool TExportThread::AssembleInOneRun() {
  Log("Картинка берётся из источника за один проход, без промежуточных кусков.");
  if (!single_run_.Inserts.empty())
    Log(
        InvariantFormat("Вставки входят в тот же проход в виде, который склеивается копированием "
                        "(%d).",
                        static_cast<int>(single_run_.Inserts.size())));
  // Made while the sound is built on its own thread.
  if (!MakeJoinInserts() || !MakeJoinStretches()) return false;
  AddSingleRunParts();
  // The check's reading of the sources started with the run and goes on while the sound is
  // built.
  const bool with_sound = WaitSound();
  if (!with_sound) {
    if (report_.Cancelled) return false;
    if (sound_cancelled_ || CancelRequested()) return FailCancelled();
    if (!audio_.empty())
      return Fail(sound_error_.empty() ? "Не удалось собрать звук." : sound_error_);
    Log("Звук собрать не удалось, оставляю картинку как есть.");
  }
  if (CancelRequested()) return FailCancelled();
  const TDirectWrite direct = WriteDirectly(with_sound);
  if (direct.Possible) return direct.Written;
  Log("Файл собирает ffmpeg: " + direct.Why + ".");
  if (!single_run_.ListRefusal.empty())
    return Fail("Сборка за один проход невозможна: " + single_run_.ListRefusal + ".");
  // Written only for ffmpeg: its safe writing waits for the disk.
  std::string error;
  if (!WriteFileAtomic(concat_list_, single_run_.ListText, error))
    return Fail("Не удалось записать список склейки: " + error);
  SetStatus("Собираю картинку и звук");
  // An .m4a carries its own encoder delay; spliced ADTS frames are given theirs at the input.
  auto args = [&](int64_t reserve) {
    return WithMp4Rotation(ConcatMuxArgs(concat_list_, with_sound ? sound_file_ : std::string(),
                                         sound_options_, final_file_, reserve));
  };
  const double weight = 2.0 * static_cast<double>(video_.size());
  if (!RunKeepingIndexRoom("Сборка за один проход", args, SingleRunMoovReserve(with_sound),
                           TotalLength(video_), weight))
    return false;
  if (!FileExists(final_file_)) return Fail("ffmpeg отработал, но файла нет: " + final_file_);
  steps_done_ += weight;
  SetProgress(steps_done_);
  return true;
}

int64_t TExportThread::SingleRunMoovReserve(bool with_sound) const {
  if (!IsMp4Family(output_)) return 0;
  if (forced_moov_reserve_ > 0) return forced_moov_reserve_;
  const int64_t picture_packets = PartPackets();
  if (picture_packets <= 0) return 0;
  int64_t sound_packets = 0;
  if (with_sound) {
    const double seconds = static_cast<double>(total_sound_frames_) / rate_;
    sound_packets = SoundPacketBound(sound_codec_, seconds, rate_);
    if (sound_packets <= 0) return 0;
  }
  return MoovReserveBytes(picture_packets, sound_packets);
}
