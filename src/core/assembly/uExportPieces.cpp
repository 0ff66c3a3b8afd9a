// TExportThread: the intermediate container, the plan, and the pieces of the picture it names:
// insert copies, layer mixes, normalising re-encodes, stream copies of exactly the planned
// packets and the short encoded heads and tails around them.
#include <algorithm>
#include <cmath>
#include <set>

#include "assembly/uExport.h"
#include "assembly/uExportArgs.h"
#include "base/uAppTypes.h"
#include "tools/uFfmpegCmd.h"

TPieceContainer ChoosePieceContainer(const TFlatSegmentArray& segments,
                                     const TAssemblyOutputPlan& plan, const TMediaInfo& master) {
  std::set<std::string> files;
  for (const TFlatSegment& segment : segments) files.insert(segment.File);
  const bool reencoded = !plan.NothingEncoded();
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
  ListSources();
  plan_ = PlanAssemblyOutput(profile_.Active ? WithExactStarts(video_) : video_, master_.fps_num,
                             master_.fps_den, sources_);
  TPicturePulls pulls = plan_.Pulls;
  sound_ = FollowPictureShifts(audio_, pulls);
  for (const std::string& note : plan_.Notes) Log(note);
  for (const TPicturePull& pull : pulls)
    if (pull.Followed)
      Log(InvariantFormat("Кусок %d: звук сдвинут вместе с картинкой на %s с", pull.Segment + 1,
                          SecondsToText(pull.Shift).c_str()));
}

bool TExportThread::MakePieces() {
  container_ = ChoosePieceContainer(video_, plan_, master_);
  if (!container_.LogLine.empty()) Log(container_.LogLine);
  const int count = static_cast<int>(video_.size());
  for (int i = 0; i < count; ++i) {
    if (CancelRequested()) return FailCancelled();
    SetStatus(InvariantFormat("Вырезаю кусок %d из %d", i + 1, count));
    const std::vector<TPlanStretch>& stretches = plan_.Segments[i].Stretches;
    for (size_t j = 0; j < stretches.size(); ++j)
      if (!MakeStretch(i, stretches[j], std::string(1, static_cast<char>('a' + j)))) return false;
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

bool TExportThread::MakeStretch(int index, const TPlanStretch& stretch, const std::string& suffix) {
  switch (stretch.Kind) {
    case TStretchKind::Insert:
      return MakeInsertPiece(index, stretch, suffix);
    case TStretchKind::Blend:
      return MakeLayerPiece(index, video_[index], stretch);
    case TStretchKind::Render:
      return MakeRenderPiece(index, video_[index], stretch);
    case TStretchKind::Copy:
      return CopyStretch(index, stretch, suffix);
    case TStretchKind::Encode:
      return EncodeStretch(index, stretch, suffix);
  }
  return true;
}

std::string TExportThread::PiecePath(int index, const std::string& suffix) const {
  return temp_folder_ + InvariantFormat("part_%.3d_", index) + suffix + container_.Extension;
}

TArgs TExportThread::WithDecodeDelay(const TArgs& args, const TPlanStretch& stretch) const {
  // Only MPEG-TS pieces store decode times (in 90 kHz ticks, the muxer's own time base, which
  // is what the filter sees); Matroska derives them again when the pieces are read. The first
  // packet is the keyframe: its own delay (STARTPTS - STARTDTS) is replaced, because an encoder
  // with B-frames delays a stretch of a few frames less than a long one (none for two frames).
  // The presentation times are named as they are: without "pts" the filter sets every packet's
  // presentation time from its decode time, and B-frames come out in decode order.
  // A stretch's own shift keeps its decode times rising into the next one.
  const double delay = plan_.DecodeDelay + stretch.DtsShift;
  if (delay <= kTimeEps || container_.Format != "mpegts") return args;
  const long long ticks = std::llround(delay * 90000);
  return WithOutputOptions(
      args, {"-bsf:v", "setts=pts=PTS:dts=DTS-STARTDTS+STARTPTS-" + std::to_string(ticks)});
}

bool TExportThread::InsertOpensReorderedStream() const {
  // A Matroska reader derives every decode time from the reorder depth the first picture's
  // parameters declare: an insert (made without B-frames) in front of copied B-frames would
  // declare none, and the copied decode times would step back. MP4 stores them, but an HEVC
  // decoder set up from the first parameters (those of the MP4's header) still meets more
  // reordering than they declared.
  if (!report_.Parts.empty() || plan_.ReorderDepth <= 0) return false;
  return !IsMp4Family(output_) || master_.video_codec == "hevc";
}

TArgs TExportThread::WithCopiesReorder(const TArgs& args) const {
  return WithOutputOptions(WithoutOption(args, "-bf"), ReorderArgs(plan_.ReorderDepth));
}

void TExportThread::AddPart(int index, const TPlanStretch& stretch, const std::string& path) {
  TSegmentReport part;
  part.Segment = index;
  part.File = stretch.File;
  part.RequestedStart = stretch.RequestedStart;
  part.ActualStart = stretch.SourceStart;
  part.Length = stretch.Slot;
  part.Slot = stretch.Slot;
  part.PiecePath = path;
  part.Reencoded = stretch.Kind == TStretchKind::Encode || stretch.Kind == TStretchKind::Blend ||
                   stretch.Kind == TStretchKind::Render;
  part.Reason = stretch.Reason;
  part.Packets = last_frames_;  // what the command that made it reported writing
  part.OwnFrames = OwnFramesOf(stretch);
  report_.Parts.push_back(part);
}

bool TExportThread::MakeInsertPiece(int index, const TPlanStretch& stretch,
                                    const std::string& suffix) {
  // Inserts are made without B-frames, one packet per frame in order, so the piece is cut by
  // frame count: a Matroska insert's picture starts where its sound's encoder priming ends
  // (0.021 s), and a cut by time would lose its last frame.
  const std::string path = PiecePath(index, suffix);
  TArgs args;
  if (InsertOpensReorderedStream()) {
    Log(
        InvariantFormat("Кусок %d: вставка в начале кодируется с B-кадрами, как копируемые "
                        "куски: иначе начало файла не объявило бы их задержку декодирования.",
                        index + 1));
    args = WithCopiesReorder(
        WithFrameCount(CutEncodeArgs({stretch.File, 0, stretch.Slot}, path, VideoTargetOf(master_),
                                     TAudioTarget::None(), container_.Format),
                       FramesOf(stretch.Slot), 2 * FrameTime()));
  } else {
    args =
        VideoOnly(CutCopyArgs(stretch.File, path, 0, stretch.Slot + 1, container_.Format, 1, ""));
    args = WithOutputOptions(args, {"-frames:v", std::to_string(FramesOf(stretch.Slot))});
  }
  args = WithDecodeDelay(args, stretch);
  if (!RunFfmpeg("Подготовка вставки " + std::to_string(index + 1), args, stretch.Slot, 1,
                 &last_frames_))
    return false;
  AddPart(index, stretch, path);
  return true;
}

bool TExportThread::MakeLayerPiece(int index, const TFlatSegment& segment,
                                   const TPlanStretch& stretch) {
  SetStatus(InvariantFormat("Собираю наложение, кусок %d из %d", index + 1,
                            static_cast<int>(video_.size())));
  const std::string path = PiecePath(index, "x");
  TArgs args = BlendArgs(segment.Layers, path, stretch.Slot, VideoTargetOf(master_),
                         container_.Format == "mpegts");
  // A stretch that starts between two source frames gave one picture less than its place in
  // the edit (36 for 37); the count is set instead of the length.
  args = WithDecodeDelay(
      WithCopiesReorder(WithFrameCount(args, FramesOf(stretch.Slot), 2 * FrameTime())), stretch);
  if (!RunFfmpeg("Наложение в куске " + std::to_string(index + 1), args, stretch.Slot, 1,
                 &last_frames_))
    return false;
  AddPart(index, stretch, path);
  return true;
}

bool TExportThread::MakeRenderPiece(int index, const TFlatSegment& segment,
                                    const TPlanStretch& stretch) {
  SetStatus(InvariantFormat("Пересобираю кусок %d из %d (файл не совпадает с проектом)", index + 1,
                            static_cast<int>(video_.size())));
  const std::string path = PiecePath(index, "a");
  TArgs args = CutScaleArgs({segment.File, segment.SourceIn, segment.SourceIn + stretch.Slot}, path,
                            VideoTargetOf(master_), TAudioTarget::None(), 1, container_.Format,
                            segment.Filter);
  // The frame-rate conversion lets the last source frame run on past the end (a 1.3 s stretch
  // of a 30 fps file gave 34 frames at 25 fps, 1.36 s), and a start between two frames can
  // give one less: the count is set instead of the length.
  args = WithDecodeDelay(
      WithCopiesReorder(WithFrameCount(args, FramesOf(stretch.Slot), 2 * FrameTime())), stretch);
  if (!RunFfmpeg("Пересборка куска " + std::to_string(index + 1), args, stretch.Slot, 1,
                 &last_frames_))
    return false;
  AddPart(index, stretch, path);
  return true;
}
