// TExportThread: the sources' packet listings the plan is made from, and the stretches of a
// source the plan names — stream copies that take exactly the planned packets, and the short
// encoded heads and tails around them.
#include <algorithm>

#include "assembly/uExport.h"
#include "assembly/uExportArgs.h"
#include "assembly/uSourceFacts.h"
#include "base/uAppTypes.h"
#include "media/uKeyframeIndex.h"
#include "tools/uFfmpegCmd.h"

namespace {

// NAL unit types of HEVC leading pictures (RADL_N, RADL_R, RASL_N, RASL_R).
constexpr const char* kHevcLeadingTypes = "6|7|8|9";

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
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
    const TProbeRun probe = [this](const TArgs& args, std::string& json) {
      std::vector<std::string> out;
      std::string ignored;
      if (!RunFfprobe(args, out, ignored)) return false;
      json = JoinLines(out);
      return true;
    };
    if (ListSourceFromHeader(file, probe, facts, framing)) {
      header_framings_[file] = framing;
    } else if (!RunFfprobe(SourceListingArgs(file, until, true), lines, facts.Error)) {
      facts.Ok = false;
    } else {
      ParseSourceListing(JoinLines(lines), until, facts);
    }
    sources_[file] = facts;
  }
}

bool TExportThread::CopyStretch(int index, const TPlanStretch& stretch, const std::string& suffix) {
  const std::string path = PiecePath(index, suffix);
  TArgs args;
  if (stretch.FirstPacket < 0) {
    args = VideoOnly(CutCopyArgs(stretch.File, path, stretch.SeekTime, stretch.DtsLimit,
                                 container_.Format, 1, ""));
  } else {
    // The packet count, not a time, ends the copy: decode times are not stored by every
    // container, and ffmpeg's guess of them differs from the listing's after a seek.
    const int64_t packets = stretch.LastPacket - stretch.FirstPacket + 1;
    args = VideoOnly(CutCopyArgs(stretch.File, path, stretch.SeekTime, stretch.DtsLimit + 5,
                                 container_.Format, 1, ""));
    TArgs extra = {"-frames:v", std::to_string(packets)};
    // Leading pictures can be left out by their unit type only in HEVC (RASL/RADL); elsewhere
    // they stay in the copy and the check of the output reports them.
    if (!stretch.DroppedPackets.empty() && sources_[stretch.File].Codec == "hevc")
      extra.insert(extra.end(),
                   {"-bsf:v", std::string("filter_units=remove_types=") + kHevcLeadingTypes});
    args = WithOutputOptions(args, extra);
  }
  if (!RunFfmpeg("Вырезание куска " + std::to_string(index + 1), args, stretch.Slot, 1,
                 &last_frames_))
    return false;
  AddPart(index, stretch, path);
  return true;
}

bool TExportThread::EncodeStretch(int index, const TPlanStretch& stretch,
                                  const std::string& suffix) {
  std::string label = "Перекодирование конца куска ";
  if (stretch.Reason == TPlanReason::PreciseStart) label = "Перекодирование стыка куска ";
  if (stretch.Reason == TPlanReason::OpenGopStart) label = "Перекодирование начала куска ";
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
  // source's rotation), and interlaced in the source's field order.
  const TSourceFacts& facts = sources_[stretch.File];
  if (facts.Rotation != 0) args = WithInputOptions(args, {"-noautorotate"});
  if (facts.FieldOrder == "tt" || facts.FieldOrder == "bb")
    args = WithOutputOptions(
        args, {"-flags", "+ildct+ilme", "-top", facts.FieldOrder == "tt" ? "1" : "0"});
  args = WithDecodeDelay(args);
  if (!RunFfmpeg(label + std::to_string(index + 1), args, stretch.Slot, 1, &last_frames_))
    return false;
  AddPart(index, stretch, path);
  return true;
}
