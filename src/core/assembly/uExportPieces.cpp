// TExportThread: the intermediate container and the pieces of the picture, one or more per
// flat segment: an insert copy, a layer mix, a normalising re-encode, or a stream copy (its
// start pulled to a keyframe, or a precise re-encoded head and the copied rest), each ending
// exactly where the edit says (see uExportEnds).
#include <algorithm>
#include <cmath>
#include <set>

#include "assembly/uExport.h"
#include "assembly/uExportArgs.h"
#include "base/uAppTypes.h"
#include "tools/uFfmpegCmd.h"

namespace {

constexpr double kEps = kTimeEps;


}  // namespace

TPieceContainer ChoosePieceContainer(const TFlatSegmentArray& segments,
                                     const TMediaInfo& master) {
  std::set<std::string> files;
  bool reencoded = false;
  for (const TFlatSegment& segment : segments) {
    files.insert(segment.File);
    // A precise end may need a re-encoded tail, so it counts like a precise start.
    if (segment.PreciseStart || segment.PreciseEnd || segment.NeedsRender) reencoded = true;
  }
  TPieceContainer container;
  const int n = static_cast<int>(files.size());
  if (n <= 1 && !reencoded) return container;
  if (!TsCompatible(master.video_codec, "")) {
    container.LogLine = "ВНИМАНИЕ: кусков от разных кодировщиков несколько, но кодек " +
                        master.video_codec + " не переносится в MPEG-TS. Собираю напрямую — " +
                        "на стыках возможны ошибки декодирования.";
    return container;
  }
  container.Format = "mpegts";
  container.Extension = ".ts";
  if (reencoded)
    container.LogLine =
        "Есть куски, которые кодируются заново, склейка идёт через MPEG-TS: иначе декодер "
        "применил бы параметры первого куска ко всем остальным.";
  else
    container.LogLine = "Источников несколько (" + std::to_string(n) +
                        "), склейка идёт через MPEG-TS: иначе декодер применил бы параметры " +
                        "первого куска ко всем остальным.";
  return container;
}

void TExportThread::PlanPieces() {
  pieces_ = video_;
  const std::vector<double> slots = FrameSlots(video_, master_.fps_num, master_.fps_den);
  for (size_t i = 0; i < pieces_.size(); ++i) pieces_[i].Duration = slots[i];
  TPicturePulls pulls = PicturePulls();
  sound_ = FollowPictureShifts(audio_, pulls);
  for (const TPicturePull& pull : pulls)
    if (pull.Followed) sound_followed_.push_back(pull.Segment);
}

bool TExportThread::MakePieces() {
  SurveyCopyEnds();
  if (CancelRequested()) return FailCancelled();
  if (!MarkFinalTail()) return false;
  container_ = ChoosePieceContainer(pieces_, master_);
  if (!container_.LogLine.empty()) Log(container_.LogLine);
  const int count = static_cast<int>(video_.size());
  for (int i = 0; i < count; ++i) {
    if (CancelRequested()) return FailCancelled();
    SetStatus(InvariantFormat("Вырезаю кусок %d из %d", i + 1, count));
    if (!MakePiece(i)) return false;
    steps_done_ += 1;
    SetProgress(steps_done_);
  }
  return true;
}

double TExportThread::FrameTime() const {
  if (master_.fps_num <= 0 || master_.fps_den <= 0) return 0.04;
  return static_cast<double>(master_.fps_den) / master_.fps_num;
}

int64_t TExportThread::FramesOf(double seconds) const {
  return std::max<int64_t>(1, std::llround(seconds / FrameTime()));
}

bool TExportThread::MarkFinalTail() {
  // A copy that stops a few frames early is fine inside the edit (its last frame stays until
  // the next piece), but at the very end the picture would stop short of the sound: the last
  // piece's end is then made exact like a precise one.
  int last = static_cast<int>(pieces_.size()) - 1;
  while (last >= 0 && pieces_[last].Duration <= 0) --last;
  if (last < 0) return true;
  TFlatSegment& segment = pieces_[last];
  if (segment.Kind != fsClip || !segment.Layers.empty() || segment.NeedsRender ||
      segment.PreciseEnd)
    return true;
  const TCopyPlan plan = PlanCopy(segment);
  if (plan.End <= plan.Start + kEps) return true;
  TCopyEnd end;
  if (!LocateCopyEnd(segment.File, plan.End, end)) return false;
  if (end.Found && !end.Exact) segment.PreciseEnd = true;
  return true;
}

bool TExportThread::MakePiece(int index) {
  const TFlatSegment& segment = pieces_[index];
  if (segment.Duration <= 0) return true;  // shorter than half a frame: no picture of its own
  if (segment.Kind == fsPicture || segment.Kind == fsGap) return MakeInsertPiece(index, segment);
  if (!segment.Layers.empty()) return MakeLayerPiece(index, segment);
  if (segment.NeedsRender) return MakeRenderPiece(index, segment);
  return MakeCopyPieces(index, segment);
}

std::string TExportThread::PiecePath(int index, const std::string& suffix) const {
  return temp_folder_ + InvariantFormat("part_%.3d_", index) + suffix + container_.Extension;
}

void TExportThread::AddPart(int index, const std::string& file, double requested, double actual,
                            double length, double slot, const std::string& path,
                            bool reencoded) {
  TSegmentReport part;
  part.Segment = index;
  part.File = file;
  part.RequestedStart = requested;
  part.ActualStart = actual;
  part.Length = length;
  part.Slot = slot;
  part.PiecePath = path;
  part.Reencoded = reencoded;
  part.Packets = last_frames_;  // what the command that made it reported writing
  report_.Parts.push_back(part);
}

bool TExportThread::MakeInsertPiece(int index, const TFlatSegment& segment) {
  // Inserts are made without B-frames, one packet per frame in order, so the piece is cut by
  // frame count: a Matroska insert's picture starts where its sound's encoder priming ends
  // (0.021 s), and a cut by time would lose its last frame.
  const std::string path = PiecePath(index, "a");
  TArgs args = VideoOnly(CutCopyArgs(segment.File, path, 0, segment.Duration + 1,
                                     container_.Format, 1, ""));
  args = WithOutputOptions(args, {"-frames:v", std::to_string(FramesOf(segment.Duration))});
  if (!RunFfmpeg("Подготовка вставки " + std::to_string(index + 1), args, segment.Duration, 1,
                 &last_frames_))
    return false;
  AddPart(index, segment.File, 0, 0, segment.Duration, segment.Duration, path, false);
  return true;
}

bool TExportThread::MakeLayerPiece(int index, const TFlatSegment& segment) {
  SetStatus(InvariantFormat("Собираю наложение, кусок %d из %d", index + 1,
                            static_cast<int>(video_.size())));
  const std::string path = PiecePath(index, "x");
  TArgs args = BlendArgs(segment.Layers, path, segment.Duration, master_.width, master_.height,
                         master_.fps_num, master_.fps_den, master_.pix_fmt, master_.video_codec,
                         container_.Format == "mpegts");
  // A stretch that starts between two source frames gave one picture less than its place in
  // the edit (36 for 37); the count is set instead of the length.
  args = WithFrameCount(args, FramesOf(segment.Duration), 2 * FrameTime());
  if (!RunFfmpeg("Наложение в куске " + std::to_string(index + 1), args, segment.Duration, 1,
                 &last_frames_))
    return false;
  AddPart(index, segment.File, segment.SourceIn, segment.SourceIn, segment.Duration,
          segment.Duration, path, true);
  return true;
}

bool TExportThread::MakeRenderPiece(int index, const TFlatSegment& segment) {
  SetStatus(InvariantFormat("Пересобираю кусок %d из %d (файл не совпадает с проектом)",
                            index + 1, static_cast<int>(video_.size())));
  const std::string path = PiecePath(index, "a");
  TArgs args = CutScaleArgs(segment.File, path, segment.SourceIn,
                            segment.SourceIn + segment.Duration, master_.width, master_.height,
                            master_.fps_num, master_.fps_den, master_.video_codec,
                            master_.pix_fmt, "", 0, 0, 1, container_.Format, segment.Filter);
  // The frame-rate conversion lets the last source frame run on past the end (a 1.3 s stretch
  // of a 30 fps file gave 34 frames at 25 fps, 1.36 s), and a start between two frames can
  // give one less: the count is set instead of the length.
  args = WithFrameCount(VideoOnly(args), FramesOf(segment.Duration), 2 * FrameTime());
  if (!RunFfmpeg("Пересборка куска " + std::to_string(index + 1), args, segment.Duration, 1,
                 &last_frames_))
    return false;
  AddPart(index, segment.File, segment.SourceIn, segment.SourceIn, segment.Duration,
          segment.Duration, path, true);
  return true;
}

bool TExportThread::MakeCopyPieces(int index, const TFlatSegment& segment) {
  const TCopyPlan plan = PlanCopy(segment);
  if (!plan.HaveIndex)
    Log("Кусок " + std::to_string(index + 1) + ": индекс опорных кадров недоступен (" +
        plan.IndexError + "), режу как есть — начало может оказаться повреждённым.");
  const double in = segment.SourceIn;
  if (plan.PreciseHead) {
    if (!MakePreciseHead(index, segment, plan)) return false;
    if (plan.End > plan.Start + kEps)
      return CopyStretch(index, segment, plan.Start, plan.End, plan.Start, "b");
    return true;
  }
  // The copy starts at the keyframe itself even when SourceIn lies a fraction of a
  // millisecond after it: ffmpeg keeps the end of a copy relative to the -ss it was given.
  if (std::fabs(plan.Start - in) > kEps)
    Log(InvariantFormat("Кусок %d: начало притянуто к опорному кадру, %s вместо %s (сдвиг %s с)",
                        index + 1, SecondsToText(plan.Start).c_str(), SecondsToText(in).c_str(),
                        SecondsToText(plan.Start - in).c_str()));
  if (std::find(sound_followed_.begin(), sound_followed_.end(), index) != sound_followed_.end())
    Log(InvariantFormat("Кусок %d: звук сдвинут вместе с картинкой на %s с", index + 1,
                        SecondsToText(plan.Start - in).c_str()));
  return CopyStretch(index, segment, plan.Start, plan.End, in, "a");
}

bool TExportThread::MakePreciseHead(int index, const TFlatSegment& segment,
                                    const TCopyPlan& plan) {
  const double in = segment.SourceIn;
  Log(InvariantFormat("Кусок %d: точный рез, перекодирую %s..%s (%s с), остальное копирую",
                      index + 1, SecondsToText(in).c_str(), SecondsToText(plan.HeadEnd).c_str(),
                      SecondsToText(plan.HeadEnd - in).c_str()));
  const std::string path = PiecePath(index, "a");
  TArgs args = VideoOnly(CutEncodeArgs(segment.File, path, in, in + plan.HeadSlot,
                                       master_.fps_num, master_.fps_den, master_.video_codec,
                                       master_.pix_fmt, "", 0, 0, container_.Format));
  if (!RunFfmpeg("Перекодирование стыка куска " + std::to_string(index + 1), args,
                 plan.HeadSlot, 1, &last_frames_))
    return false;
  AddPart(index, segment.File, in, in, plan.HeadSlot, plan.HeadSlot, path, true);
  return true;
}
