// TExportThread: the check of the stitched output against the plan (see uAssemblyCheck.h):
// one packet listing with hashes of the output, one of every copied source over the span the
// plan took from it, the output's orientation and field order, and the time-stamp warnings
// that any ffmpeg or ffprobe run printed on the way.
#include <algorithm>
#include <map>

#include "assembly/uExport.h"
#include "assembly/uSourceFacts.h"
#include "base/uAppTypes.h"
#include "tools/uFfmpegCmd.h"

void TExportThread::NoteWarning(const std::string& line) {
  if (!IsTimestampWarning(line)) return;
  std::lock_guard<std::mutex> lock(warnings_lock_);
  timestamp_warnings_.push_back(line);
}

bool TExportThread::ListPacketHashes(const TArgs& args, TPacketList& list, std::string& error) {
  std::vector<std::string> lines;
  TProcResult result = RunProcess(
      FfmpegPath(), args, [&lines](const std::string& line) { lines.push_back(line); },
      [this](const std::string& line) {
        NoteWarning(line);
        Log("ffmpeg: " + line);
      },
      [this] { return CancelRequested(); });
  if (!result.Started)
    error = result.ErrorText;
  else if (result.ExitCode != 0)
    error = "ffmpeg завершился с кодом " + std::to_string(result.ExitCode) + ".";
  else if (!ParsePacketHashes(lines, list))
    error = "ffmpeg не перечислил пакеты.";
  return error.empty();
}

void TExportThread::ListSourceHashes() {
  std::map<std::string, double> spans;
  for (const TPlanStretch* stretch : plan_.Stretches())
    if (stretch->Kind == TStretchKind::Copy && stretch->FirstPacket >= 0)
      spans[stretch->File] = std::max(spans[stretch->File], stretch->SourceEnd + 2.0);
  for (const auto& [file, until] : spans) {
    if (CancelRequested() || profile_.Active) break;
    TPacketList listed;
    std::string error;
    const std::string codec = sources_.at(file).Codec;
    if (ListPacketHashes(PacketHashArgs(file, codec, false, until), listed, error))
      source_hashes_[file] = HashesByTime(listed);
  }
  source_hashes_listed_ = true;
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

void TExportThread::VerifyOutput() {
  TAssemblyCheck& check = report_.Check;
  std::string error;
  TPacketList output;
  if (!ListPacketHashes(PacketHashArgs(final_file_, master_.video_codec, true, 0), output, error)) {
    check.Failures = {"пакеты готового файла прочитать не удалось: " + error};
    return;
  }
  if (!source_hashes_listed_) ListSourceHashes();
  const std::map<std::string, TSourceHashes>& hashes = source_hashes_;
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
