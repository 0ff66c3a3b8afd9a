// TExportThread: the sources' packet listings the plan is made from, and the stretches of a
// source the plan names — stream copies that take exactly the planned packets, and the short
// encoded heads and tails around them; and the copied HEVC keyframes at joints that must start
// a sequence of their own (uHevcSplice.h).
#include <algorithm>

#include "assembly/uExport.h"
#include "assembly/uExportArgs.h"
#include "assembly/uRecoveryPoints.h"
#include "assembly/uSourceFacts.h"
#include "base/uAppTypes.h"
#include "media/uHevcSplice.h"
#include "media/uKeyframeIndex.h"
#include "media/uMp4Boxes.h"
#include "platform/uPaths.h"
#include "tools/uFfmpegCmd.h"

namespace {

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// args with filters run ahead of the bitstream filters it names already.
TArgs WithFiltersFirst(TArgs args, const std::vector<std::string>& filters) {
  if (filters.empty()) return args;
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "-bsf:v") {
      args[i + 1] = JoinFilters(filters) + "," + args[i + 1];
      return args;
    }
  return WithOutputOptions(args, {"-bsf:v", JoinFilters(filters)});
}

}  // namespace

void TExportThread::ListSources() {
  // One listing per source, from its start without a seek, for all of its cuts.
  for (const auto& [file, until] : SourceSpansNeeded(video_)) {
    if (CancelRequested()) return;
    if (sources_.count(file)) continue;  // listed already
    std::vector<std::string> lines;
    TSourceFacts facts;
    TPacketFraming framing;
    if (ListSourceFromHeader(file, FfprobeRun(), facts, framing)) {
      header_framings_[file] = framing;
    } else if (!RunFfprobe(SourceListingArgs(file, until, true), lines, facts.Error)) {
      facts.Ok = false;
    } else {
      ParseSourceListing(JoinLines(lines), until, facts);
    }
    MarkRecoveryPoints(file, facts);
    sources_[file] = facts;
  }
}

bool TExportThread::WithoutBFrames(const TPlanStretch& stretch) {
  const TSourceFacts& facts = sources_[stretch.File];
  return facts.Ok && !facts.HasBFrames;
}

std::vector<std::string> TExportThread::InBandHeaders(const TPlanStretch& stretch) {
  // MPEG-TS carries the parameter sets in the stream, and the Annex B conversion puts them only
  // before IDR pictures: a copy that starts at another keyframe (one whose type could not be
  // read, uRecoveryPoints.h) would reach the decoder without them, and take the parameters of
  // the piece before it. So every keyframe gets the source's own in front.
  if (container_.Format != "mpegts" || sources_[stretch.File].Codec != "h264") return {};
  return {"h264_mp4toannexb", "dump_extra=freq=keyframe"};
}

int64_t TExportThread::OwnFramesOf(const TPlanStretch& stretch) {
  auto found = sources_.find(stretch.File);
  const bool own = found != sources_.end() && found->second.Ok && found->second.VariableRate;
  return own ? stretch.FrameCount : -1;
}

bool TExportThread::CopyStretch(int index, const TPlanStretch& stretch, const std::string& suffix) {
  const std::string path = PiecePath(index, suffix);
  TArgs args;
  if (stretch.FirstPacket < 0) {
    args = VideoOnly(CutCopyArgs(stretch.File, path, stretch.SeekTime, stretch.DtsLimit,
                                 container_.Format, 1, ""));
    if (WithoutBFrames(stretch)) args = WithDecodeDelay(args, stretch);
    args = WithFiltersFirst(args, InBandHeaders(stretch));
  } else {
    // The packet count, not a time, ends the copy: decode times are not stored by every
    // container, and ffmpeg's guess of them differs from the listing's after a seek. The count
    // is of packets written, so the leading pictures left out do not count.
    const int64_t read = stretch.LastPacket - stretch.FirstPacket + 1;
    const int64_t kept = read - static_cast<int64_t>(stretch.DroppedPackets.size());
    args = VideoOnly(CutCopyArgs(stretch.File, path, stretch.SeekTime, stretch.DtsLimit + 5,
                                 container_.Format, 1, ""));
    TArgs extra = {"-frames:v", std::to_string(kept)};
    // Leading pictures of an open-GOP keyframe are shown before the cut and refer to the GOP
    // before it: they are left out by their place in the copy, which starts at the keyframe.
    std::vector<std::string> filters = InBandHeaders(stretch);
    if (!stretch.DroppedPackets.empty()) {
      std::vector<int64_t> places;
      for (int64_t i : stretch.DroppedPackets) places.push_back(i - stretch.FirstPacket);
      filters.push_back(DropPacketsFilter(places));
    }
    // A source without B-frames among sources with them: its decode times move back as an
    // encoded stretch's do (time stamps only; the packets stay the source's).
    const double delay = stretch.DtsShift + (WithoutBFrames(stretch) ? plan_.DecodeDelay : 0);
    if (delay > kTimeEps && container_.Format == "mpegts")
      filters.push_back(DecodeDelayFilter(delay));
    if (!filters.empty()) extra.insert(extra.end(), {"-bsf:v", JoinFilters(filters)});
    args = WithOutputOptions(args, extra);
  }
  if (!RunFfmpeg("Вырезание куска " + std::to_string(index + 1), args, stretch.Slot, 1,
                 &last_frames_) ||
      !SpliceJointKey(stretch, path))
    return false;
  AddPart(index, stretch, path);
  return true;
}

bool TExportThread::SpliceJointKey(const TPlanStretch& stretch, const std::string& path) {
  // The output's first picture starts the stream anyway.
  if (master_.video_codec != "hevc" || report_.Parts.empty()) return true;
  bool turned = false;
  std::string error;
  if (!SpliceFirstCraOfPiece(path, container_.Format, turned, error)) return Fail(error);
  if (turned) NoteSplicedKey(stretch);
  return true;
}

void TExportThread::NoteSplicedKey(const TPlanStretch& stretch) {
  spliced_keys_.push_back(stretch.TimelineStart);
  Log(InvariantFormat(
      "Опорный кадр HEVC %s с (в ролике %s с) на стыке помечен как BLA, чтобы декодер начал с "
      "него новую последовательность",
      SecondsToText(stretch.SourceStart).c_str(), SecondsToText(stretch.TimelineStart).c_str()));
}

void TExportThread::FindJointCras() {
  joint_cras_.clear();
  if (master_.video_codec != "hevc") return;
  const std::vector<const TPlanStretch*> stretches = plan_.Stretches();
  for (size_t i = 1; i < stretches.size(); ++i) {
    const TPlanStretch& stretch = *stretches[i];
    auto facts = sources_.find(stretch.File);
    if (stretch.Kind != TStretchKind::Copy || stretch.FirstPacket < 0 || facts == sources_.end() ||
        static_cast<size_t>(stretch.FirstPacket) >= facts->second.Packets.size())
      continue;
    const TSourcePacket& key = facts->second.Packets[stretch.FirstPacket];
    TFileByteSource file;
    std::string error;
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(0, key.Size)));
    if (key.Pos < 0 || !file.Open(stretch.File, error) ||
        !file.ReadAt(static_cast<uint64_t>(key.Pos), bytes.data(), bytes.size()))
      continue;
    const TCraSplice splice = FindCraSplice(bytes);
    if (splice.Found) joint_cras_[stretches[i]] = splice;
  }
}

bool TExportThread::EncodeStretch(int index, const TPlanStretch& stretch,
                                  const std::string& suffix) {
  std::string label = "Перекодирование конца куска ";
  if (IsEncodedHead(stretch.Reason)) label = "Перекодирование стыка куска ";
  const std::string path = PiecePath(index, suffix);
  // Decoding starts at the keyframe before the stretch (an input seek to another time can land
  // on a packet that is not one, as in MPEG-TS), and the frames before it are dropped by time.
  const double from = std::min(stretch.SeekTime, stretch.SourceStart);
  // At the source's own size; the sound is rebuilt apart.
  const TVideoTarget at_source_size{.codec = master_.video_codec,
                                    .pix_fmt = master_.pix_fmt,
                                    .fps_num = master_.fps_num,
                                    .fps_den = master_.fps_den};
  TArgs args = CutEncodeArgs({stretch.File, from, stretch.SourceStart + stretch.Slot}, path,
                             at_source_size, TAudioTarget::None(), container_.Format);
  TArgs extra;
  if (stretch.SourceStart - from > kTimeEps)
    extra = {"-ss", SecondsToText(stretch.SourceStart - from)};
  args = WithFrameCount(WithOutputOptions(args, extra), std::max<int64_t>(1, stretch.FrameCount),
                        2 * FrameTime());
  // Encoded stretches look like the copied ones: not turned upright (the output carries the
  // source's rotation), interlaced in the source's field order, and with as many B-frames.
  const TSourceFacts& facts = sources_[stretch.File];
  if (facts.Rotation != 0) args = WithInputOptions(args, {"-noautorotate"});
  // A source without a frame grid keeps its own frame times: the encoder's default time base
  // (one frame of the guessed rate) would move them onto a grid.
  if (facts.VariableRate) args = WithOutputOptions(args, {"-enc_time_base", "-1"});
  if (facts.FieldOrder == "tt" || facts.FieldOrder == "bb")
    args = WithOutputOptions(
        args, {"-flags", "+ildct+ilme", "-top", facts.FieldOrder == "tt" ? "1" : "0"});
  args = WithDecodeDelay(WithCopiesReorder(args), stretch);
  if (!RunFfmpeg(label + std::to_string(index + 1), args, stretch.Slot, 1, &last_frames_))
    return false;
  AddPart(index, stretch, path);
  return true;
}

void TExportThread::RouteJointCras() {
  FindJointCras();
  if (joint_cras_.empty()) return;
  // ffmpeg's copy cannot change the header byte such a keyframe needs; the in-process writer
  // (which takes AAC sound only) and the pieces can.
  const std::string why = "опорный кадр HEVC (CRA) на стыке надо пометить как BLA";
  const std::string sound = LowerAscii(master_.audio_codec);
  const bool sound_direct = audio_.empty() || !master_.has_audio || sound.empty() || sound == "aac";
  if (!MayWriteDirectly() || !sound_direct) {
    single_run_.Allowed = false;
    single_run_.Why = why;
  } else if (single_run_.ListRefusal.empty()) {
    single_run_.ListRefusal = why;
  }
}
