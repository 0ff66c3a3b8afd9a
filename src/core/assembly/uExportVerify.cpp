// TExportThread: the check of the stitched output against the plan (see uAssemblyCheck.h):
// one packet listing with hashes of the output, one of every copied source over the span the
// plan took from it, the output's orientation, every copied source's geometry (stored size and
// rotation), the field order, and the time-stamp warnings that any ffmpeg or ffprobe run
// printed on the way; then the decode around every joint.
#include <algorithm>
#include <functional>
#include <future>
#include <map>

#include "assembly/uExport.h"
#include "assembly/uExportArgs.h"
#include "assembly/uHeaderHashes.h"
#include "assembly/uJointDecode.h"
#include "assembly/uJointOrder.h"
#include "assembly/uSourceFacts.h"
#include "base/uAppTypes.h"
#include "media/uMp4StreamFacts.h"
#include "tools/uFfmpegCmd.h"
#include "tools/uProcRunner.h"

void TExportThread::NoteWarning(const std::string& line) {
  if (!IsTimestampWarning(line)) return;
  std::lock_guard<std::mutex> lock(warnings_lock_);
  timestamp_warnings_.push_back(line);
}

bool TExportThread::ListPacketHashes(const TArgs& args, TPacketList& list, std::string& error) {
  std::vector<std::string> lines;
  Log("> " + ArgsToText(FfmpegPath(), args));
  TProcResult result = RunProcess(
      FfmpegPath(), args, [&lines](const std::string& line) { lines.push_back(line); },
      [this](const std::string& line) {
        NoteWarning(line);
        Log("ffmpeg: " + line);
      },
      [this] { return CancelRequested(); });
  error = ProcessFailureText(result, "ffmpeg");
  if (error.empty() && !ParsePacketHashes(lines, list)) error = "ffmpeg не перечислил пакеты.";
  return error.empty();
}

TCheckExpectation TExportThread::CheckExpectation() const {
  TCheckExpectation expect;
  expect.Sound = !audio_.empty();
  expect.FrameDuration = FrameTime();
  expect.CopiesKept = !profile_.Active;
  expect.SplicedKeys = spliced_keys_;
  // The project's picture: its pieces are encoded, and its sources copied, turned as its
  // master is.
  expect.Rotation = master_.has_video ? master_.rotation : 0;
  expect.Width = master_.width;
  expect.Height = master_.height;
  // The field order the copied pictures carry: that of the first source.
  bool first = true;
  for (const TPlanStretch* stretch : plan_.Stretches()) {
    auto facts = sources_.find(stretch->File);
    if (stretch->Kind != TStretchKind::Copy || facts == sources_.end() || !facts->second.Ok)
      continue;
    if (first) expect.FieldOrder = facts->second.FieldOrder;
    first = false;
    expect.Sources[stretch->File] = {facts->second.Width, facts->second.Height,
                                     facts->second.Rotation};
  }
  return expect;
}

void TExportThread::StartSourceHashes() {
  // Read alongside the cutting. A source listed from its header is hashed from its bytes at
  // the packets the copies take; any other gets one ffmpeg pass over the span copied from it.
  struct TSpan {
    double Until = 0;  // seconds read from the start
    std::string Codec;
    double StartTime = 0;  // the container's start, which the plan's times leave out
    bool PtsDerived = false;
  };
  std::map<std::string, TSpan> spans;
  std::map<std::string, std::vector<size_t>> taken;
  for (const TPlanStretch* stretch : plan_.Stretches())
    if (!profile_.Active && stretch->Kind == TStretchKind::Copy && stretch->FirstPacket >= 0) {
      TSpan& span = spans[stretch->File];
      span.Until = std::max(span.Until, stretch->SourceEnd + 2.0);
      span.Codec = sources_[stretch->File].Codec;
      span.StartTime = sources_[stretch->File].StartTime;
      span.PtsDerived = sources_[stretch->File].PtsDerived;
      std::vector<size_t>& packets = taken[stretch->File];
      for (int64_t k = stretch->FirstPacket; k <= stretch->LastPacket; ++k)
        packets.push_back(static_cast<size_t>(k));
    }
  // The worker gets its own copies of what it reads: the export goes on changing its members.
  std::map<std::string, std::pair<TPacketFraming, TSourcePackets>> from_header;
  for (const auto& [file, span] : spans)
    if (auto framing = header_framings_.find(file); framing != header_framings_.end())
      from_header[file] = {framing->second, sources_.at(file).Packets};
  source_hashes_ = std::async(std::launch::async, [this, spans, taken, from_header] {
    std::map<std::string, TSourceHashes> hashes;
    for (const auto& [file, span] : spans) {
      if (CancelRequested()) break;
      std::string ignored;
      auto header = from_header.find(file);
      if (header != from_header.end() &&
          HeaderSourceHashes(file, header->second.first, header->second.second, taken.at(file),
                             hashes[file], ignored, [this] { return CancelRequested(); }))
        continue;
      TPacketList listed;
      const TArgs args =
          span.PtsDerived
              ? WithDerivedPts(SourcePacketHashArgs(file, span.Codec, span.Until), {file})
              : SourcePacketHashArgs(file, span.Codec, span.Until);
      if (ListPacketHashes(args, listed, ignored))
        hashes[file] = HashesByTime(listed, span.StartTime);
    }
    return hashes;
  });
}

namespace {

// The output's one ffprobe listing, run alongside the hashing and read once it is needed.
class TOutputProbe {
 public:
  using TRun = std::function<bool(std::vector<std::string>& lines, std::string& error)>;

  void Start(const TRun& run) {
    if (started_) return;
    started_ = true;
    answer_ = std::async(std::launch::async, [this, run] { return run(lines_, error_); });
  }
  // Waits for the listing; false when it was not started or failed.
  bool Take() {
    if (answer_.valid()) {
      ok_ = answer_.get();
      std::string text;
      for (const std::string& line : lines_) text += line + "\n";
      if (ok_) ParseSourceListing(text, 0.001, facts_);
    }
    return ok_;
  }
  const TSourceFacts& Facts() const { return facts_; }

 private:
  bool started_ = false, ok_ = false;
  std::vector<std::string> lines_;
  std::string error_;
  std::future<bool> answer_;
  TSourceFacts facts_;
};

}  // namespace

void TExportThread::DecodeJointsInto(TAssemblyCheck& check) {
  TJointDecodeRun run;
  run.Ffmpeg = FfmpegPath();
  run.SeekLead = SeekLeadOf(IsMp4Family(output_) ? "mov,mp4" : "matroska", plan_.ReorderDepth > 0);
  run.Frame = FrameTime();
  run.Log = [this](const std::string& line) { Log(line); };
  run.Cancel = [this] { return CancelRequested(); };
  for (const std::string& failure : DecodeJoints(final_file_, plan_, sources_, run))
    check.Failures.push_back(failure);
  check.Passed = check.Failures.empty();
}

void TExportThread::VerifyOutput() {
  TAssemblyCheck& check = report_.Check;
  const TCheckExpectation expect = CheckExpectation();
  // An MP4/MOV output tells its start and orientation from its header; ffprobe is asked
  // (while the packets are hashed) for an interlaced picture's field order, for any other
  // container, and when the header does not tell them.
  TOutputStreamFacts facts;
  const bool facts_in_process = IsMp4Family(output_) && !Interlaced(expect.FieldOrder) &&
                                Mp4PictureRotationOfFile(final_file_, facts.Rotation);
  TOutputProbe probe;
  auto start_probe = [&] {
    probe.Start([this](std::vector<std::string>& lines, std::string& error) {
      return RunFfprobe(SourceListingArgs(final_file_, 0.001), lines, error);
    });
  };
  if (!facts_in_process) start_probe();
  // An MP4/MOV output is listed and hashed from its own header and bytes; anything else, or
  // a header that cannot be read exactly, by ffmpeg.
  std::string error;
  TPacketList output;
  // Times are judged on the output's own clock, whose zero is the picture's: a sound's
  // priming before it makes the container start earlier, and times counted from that start
  // would put every frame late by the priming.
  double listed_from = 0;
  const bool from_header =
      IsMp4Family(output_) &&
      HeaderPacketList(
          final_file_,
          [&](const TMp4Listing& listing, double& start) {
            if (facts_in_process && Mp4StartTime(listing, start)) {
              listed_from = start;
              return true;
            }
            start_probe();
            if (!probe.Take()) return false;
            start = listed_from = probe.Facts().StartTime;
            return true;
          },
          TListedSound::TimesOnly, output, error, [this] { return CancelRequested(); });
  if (probe.Take()) {
    facts.Rotation = probe.Facts().Rotation;
    facts.FieldOrder = probe.Facts().FieldOrder;
  }
  if (!from_header &&
      !ListPacketHashes(
          WithInputOptions(PacketHashArgs(final_file_, master_.video_codec, true, 0), {"-copyts"}),
          output, error)) {
    check.Failures = {"пакеты готового файла прочитать не удалось: " + error};
    return;
  }
  for (TListedPacket& packet : output.Packets) {
    packet.Pts += listed_from;
    packet.Dts += listed_from;
  }
  const std::map<std::string, TSourceHashes> hashes =
      source_hashes_.valid() ? source_hashes_.get() : std::map<std::string, TSourceHashes>{};
  std::vector<std::string> warnings;
  {
    std::lock_guard<std::mutex> lock(warnings_lock_);
    warnings = timestamp_warnings_;
  }
  check = CheckAssembly(plan_, output, hashes, expect, facts, warnings);
  DecodeJointsInto(check);
  CheckJointOrder(check);
  int64_t video_packets = 0;
  for (const TListedPacket& packet : output.Packets)
    if (packet.Stream < static_cast<int>(output.MediaTypes.size()) &&
        output.MediaTypes[packet.Stream] == "video")
      ++video_packets;
  report_.FinalPackets = video_packets;
  for (const std::string& failure : check.Failures) Log("ВНИМАНИЕ: сверка: " + failure);
}

void TExportThread::CheckJointOrder(TAssemblyCheck& check) {
  // HEVC only: there a copied keyframe can continue the piece before it (uHevcSplice.h).
  if (master_.video_codec != "hevc" || profile_.Active) return;
  const std::vector<const TPlanStretch*> stretches = plan_.Stretches();
  for (size_t i = 1; i < stretches.size(); ++i) {
    if (stretches[i]->Kind != TStretchKind::Copy || CancelRequested()) continue;
    const double joint = stretches[i]->TimelineStart;
    const TArgs args = JointDecodeArgs(final_file_, joint, FrameTime());
    std::vector<std::string> lines, warnings;
    Log("> " + ArgsToText(FfmpegPath(), args));
    const TProcResult result = RunProcess(
        FfmpegPath(), args, [&lines](const std::string& line) { lines.push_back(line); },
        [&](const std::string& line) {
          warnings.push_back(line);
          Log("ffmpeg: " + line);
        },
        [this] { return CancelRequested(); });
    std::string failure = ProcessFailureText(result, "ffmpeg");
    if (failure.empty()) failure = JointOrderFailure(lines, joint);
    if (failure.empty() && !warnings.empty())
      failure = "картинка: декодер предупреждает у стыка в " + SecondsToText(joint) +
                " с: " + warnings.front();
    if (failure.empty()) continue;
    check.Failures.push_back(failure);
    check.Passed = false;
  }
}
