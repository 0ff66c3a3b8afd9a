// TExportThread: the check of the stitched output against the plan (see uAssemblyCheck.h):
// one packet listing with hashes of the output, one of every copied source over the span the
// plan took from it, the output's orientation and field order, and the time-stamp warnings
// that any ffmpeg or ffprobe run printed on the way.
#include <algorithm>
#include <future>
#include <map>

#include "assembly/uExport.h"
#include "assembly/uSourceFacts.h"
#include "base/uAppTypes.h"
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
  // The orientation and field order the copied pictures carry: those of the first source.
  for (const TPlanStretch* stretch : plan_.Stretches()) {
    auto facts = sources_.find(stretch->File);
    if (stretch->Kind != TStretchKind::Copy || facts == sources_.end() || !facts->second.Ok)
      continue;
    expect.Rotation = facts->second.Rotation;
    expect.FieldOrder = facts->second.FieldOrder;
    break;
  }
  return expect;
}

void TExportThread::StartSourceHashes() {
  // Read alongside the cutting: each listing is one pass over the bytes a copy took from.
  std::map<std::string, std::pair<double, std::string>> spans;
  for (const TPlanStretch* stretch : plan_.Stretches())
    if (!profile_.Active && stretch->Kind == TStretchKind::Copy && stretch->FirstPacket >= 0) {
      auto& span = spans[stretch->File];
      span.first = std::max(span.first, stretch->SourceEnd + 2.0);
      span.second = sources_[stretch->File].Codec;
    }
  source_hashes_ = std::async(std::launch::async, [this, spans] {
    std::map<std::string, TSourceHashes> hashes;
    for (const auto& [file, span] : spans) {
      if (CancelRequested()) break;
      TPacketList listed;
      std::string ignored;
      if (ListPacketHashes(PacketHashArgs(file, span.second, false, span.first), listed, ignored))
        hashes[file] = HashesByTime(listed);
    }
    return hashes;
  });
}

void TExportThread::VerifyOutput() {
  TAssemblyCheck& check = report_.Check;
  std::string error;
  TPacketList output;
  if (!ListPacketHashes(PacketHashArgs(final_file_, master_.video_codec, true, 0), output, error)) {
    check.Failures = {"пакеты готового файла прочитать не удалось: " + error};
    return;
  }
  const std::map<std::string, TSourceHashes> hashes =
      source_hashes_.valid() ? source_hashes_.get() : std::map<std::string, TSourceHashes>{};
  TOutputStreamFacts facts;
  std::vector<std::string> lines;
  TSourceFacts header;
  if (RunFfprobe(SourceListingArgs(final_file_, 0.001), lines, error)) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    ParseSourceListing(text, 0.001, header);
    facts.Rotation = header.Rotation;
    facts.FieldOrder = header.FieldOrder;
  }
  std::vector<std::string> warnings;
  {
    std::lock_guard<std::mutex> lock(warnings_lock_);
    warnings = timestamp_warnings_;
  }
  check = CheckAssembly(plan_, output, hashes, CheckExpectation(), facts, warnings);
  int64_t video_packets = 0;
  for (const TListedPacket& packet : output.Packets)
    if (packet.Stream < static_cast<int>(output.MediaTypes.size()) &&
        output.MediaTypes[packet.Stream] == "video")
      ++video_packets;
  report_.FinalPackets = video_packets;
  for (const std::string& failure : check.Failures) Log("ВНИМАНИЕ: сверка: " + failure);
}
