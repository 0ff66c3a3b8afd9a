// TExportThread: the picture in one ffmpeg run straight from the source, when the plan copies
// every stretch of it (uConcatPlan.h says when): the concat list names the source once per
// stretch with its in and out points, and the same run muxes the finished sound, so no piece
// is written and no second pass goes over the bytes.

#include "assembly/uConcatPlan.h"
#include "assembly/uExport.h"
#include "assembly/uExportArgs.h"
#include "base/uAppTypes.h"
#include "platform/uPaths.h"
#include "tools/uFfmpegCmd.h"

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
      // The run takes exactly the planned packets; the check of the output counts them again.
      part.Packets = stretch.LastPacket - stretch.FirstPacket + 1;
      report_.Parts.push_back(part);
    }
}

bool TExportThread::AssembleInOneRun() {
  Log("Картинка берётся из источника за один проход, без промежуточных кусков.");
  std::string error;
  if (!WriteFileAtomic(concat_list_, single_run_.ListText, error))
    return Fail("Не удалось записать список склейки: " + error);
  AddSingleRunParts();
  // The check's reading of the sources started with the run and goes on while the sound is
  // built.
  const bool with_sound = WaitSound();
  if (!with_sound) {
    if (report_.Cancelled) return false;
    if (sound_cancelled_ || CancelRequested()) return FailCancelled();
    if (!audio_.empty())
      return Fail(sound_error_.empty() ? "Не удалось собрать звук." : sound_error_);
  }
  if (CancelRequested()) return FailCancelled();
  SetStatus("Собираю картинку и звук");
  // The sound file carries its own encoder delay, so it needs no input options here.
  const TArgs args = WithMp4Rotation(
      ConcatMuxArgs(concat_list_, with_sound ? sound_file_ : std::string(), {}, final_file_));
  const double weight = 2.0 * static_cast<double>(video_.size());
  if (!RunFfmpeg("Сборка за один проход", args, TotalLength(video_), weight)) return false;
  if (!FileExists(final_file_)) return Fail("ffmpeg отработал, но файла нет: " + final_file_);
  steps_done_ += weight;
  SetProgress(steps_done_);
  return true;
}
