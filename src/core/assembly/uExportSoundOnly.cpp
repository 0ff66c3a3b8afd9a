// TExportThread: a project whose files have no picture (only sound files were added) writes
// its edit as a file of sound alone. Where every sound segment is a plain piece of a file with
// the project's sound, the sources' own packets are copied: each piece is cut by stream copy
// at packet bounds and the pieces are joined by the concat demuxer, and the check compares the
// output's packets with the sources' one by one. Otherwise the sound is built and encoded as
// for any edit and put into the output alone.
#include <cmath>
#include <cstdio>
#include <map>

#include "assembly/uExport.h"
#include "assembly/uExportArgs.h"
#include "assembly/uExportSound.h"
#include "base/uAppTypes.h"
#include "platform/uPaths.h"
#include "tools/uFfmpegCmd.h"

namespace {

// k counts from zero while the message counts from one, so k = 0 is reported as piece 1.
std::string PieceWhy(size_t k, const char* what) {
  return InvariantFormat("кусок звука %d — %s", static_cast<int>(k) + 1, what);
}

}  // namespace

// The packet copy is tried only as a whole: one segment that does not qualify sends the entire
// track to EncodeSoundOnly. Once the plan has succeeded there is no falling back, so a failed cut
// or join fails the run.
bool TExportThread::AssembleSoundOnly() {
  Log("В проекте нет картинки: в файл пишется только звук.");
  SetStatus("Собираю звук");
  std::vector<TSoundOnlyPiece> pieces;
  std::string why;
  if (!PlanSoundOnlyCopy(pieces, why)) {
    // A cancelled plan also returns false, possibly with an empty reason, so the cancel is asked
    // about before the reason is logged as a refusal.
    if (CancelRequested()) return FailCancelled();
    Log("Звук пересжимается целиком: " + why + ".");
    return EncodeSoundOnly();
  }
  return CopySoundOnly(pieces);
}

// Adds one piece per segment, in track order, so pieces[k] always belongs to audio_[k];
// CopySoundOnly relies on that pairing for its report. On false the pieces may be partly filled
// and must not be used.
bool TExportThread::PlanSoundOnlyCopy(std::vector<TSoundOnlyPiece>& pieces, std::string& why) {
  if (!copy_sound_) {
    why = "копирование звука выключено";
    return false;
  }
  const std::string codec = master_.audio_codec;
  if (!ContainerHoldsSound(output_, codec)) {
    why = "контейнер " + LowerAscii(ExtractFileExt(output_)) + " не принимает звук " + codec;
    return false;
  }
  // Packet listings by file path: a file cut into ten segments is probed and parsed once.
  std::map<std::string, TSoundPackets> listed;
  for (size_t k = 0; k < audio_.size(); ++k) {
    if (CancelRequested()) return false;
    const TFlatSegment& segment = audio_[k];
    if (segment.Kind != fsClip || segment.File.empty() || !segment.Layers.empty()) {
      why = PieceWhy(k, "пауза или наложение");
      return false;
    }
    // Copied packets keep their level, so a changed volume needs an encode. The tolerance takes
    // 1.0005 as unchanged, while 1.002 refuses the copy.
    if (std::fabs(segment.Volume - 1) > 0.001) {
      why = PieceWhy(k, "с другой громкостью");
      return false;
    }
    auto found = listed.find(segment.File);
    if (found == listed.end()) {
      std::vector<std::string> lines;
      TSoundPackets sound;
      if (!ProbeUnchangedLines(segment.File, SoundPacketTimesArgs(segment.File), lines) ||
          !ParseSoundPackets(lines, sound)) {
        why = PieceWhy(k, "пакеты звука его файла не прочитались");
        return false;
      }
      found = listed.emplace(segment.File, std::move(sound)).first;
    }
    const TSoundPackets& source = found->second;
    // The joined pieces form one stream with one set of parameters, so a 44100 Hz source in a
    // 48000 Hz project refuses the copy for the whole track.
    if (source.Codec != codec || source.SampleRate != master_.sample_rate ||
        source.Channels != master_.channels) {
      why = PieceWhy(k, "звук его файла не совпадает с параметрами проекта");
      return false;
    }
    const TSoundPick pick = PickSoundPackets(source, segment.SourceIn, segment.Duration);
    if (pick.Count() == 0) {
      why = PieceWhy(k, "короче пакета звука");
      return false;
    }
    pieces.push_back({segment.File, source, pick});
  }
  // An empty track gives false without a reason; Run turns such a project away before the plan is
  // asked for.
  return !pieces.empty();
}

// Cuts every piece into its own numbered file, then joins them through the list. RunFfmpeg has
// already recorded the error or the cancel when it fails, so a bare false is enough here.
bool TExportThread::CopySoundOnly(const std::vector<TSoundOnlyPiece>& pieces) {
  std::string list;
  for (size_t k = 0; k < pieces.size(); ++k) {
    const TSoundOnlyPiece& piece = pieces[k];
    const std::string path = temp_folder_ + InvariantFormat("sound_%d.nut", static_cast<int>(k));
    const double length = PickedLength(piece.Source, piece.Pick);
    // The zero weight keeps these runs from moving the progress bar: RunLogged returns before
    // SetProgress when the weight is not positive.
    if (!RunFfmpeg(InvariantFormat("Кусок звука %d", static_cast<int>(k) + 1),
                   SoundPieceCopyArgs(piece.File, path, PieceFrom(piece.Source, piece.Pick),
                                      PieceLength(piece.Source, piece.Pick)),
                   length, 0))
      return false;
    // The piece lasts exactly its packets: the next one follows them without a gap or overlap.
    list += ConcatListLine(path) + "\nduration " + SecondsToText(length) + "\n";
    TSegmentReport part;
    part.Segment = static_cast<int>(k);
    part.File = piece.File;
    part.RequestedStart = audio_[k].SourceIn;
    // Packet times count from the file's own clock, so its start is taken off: a first packet at
    // 5.021 in a file starting at 0.021 gives 5.0. This may differ from the requested start
    // because cuts fall on packet bounds.
    part.ActualStart = piece.Source.Packets[piece.Pick.First].Pts - piece.Source.Start;
    part.Length = length;
    part.Slot = length;
    part.PiecePath = path;
    part.Packets = static_cast<int64_t>(piece.Pick.Count());
    report_.Parts.push_back(part);
  }
  if (!WriteScratchFile(concat_list_, list))
    return Fail("Не удалось записать список кусков звука: " + concat_list_);
  SetStatus("Склеиваю звук");
  if (!RunFfmpeg("Склейка звука", SoundConcatCopyArgs(concat_list_, final_file_),
                 TotalLength(audio_), 0))
    return false;
  report_.SoundRoute = "скопирован из источников пакет в пакет";
  SetStatus("Проверяю результат");
  // The verdict goes into report_.Check alone; the return value only tells that the file was made.
  CheckSoundOnlyCopy(pieces);
  return true;
}

bool TExportThread::EncodeSoundOnly() {
  sound_ = audio_;
  StartSound();
  if (!WaitSound()) {
    if (sound_cancelled_ || CancelRequested()) return FailCancelled();
    return Fail(sound_error_.empty() ? "Не удалось собрать звук." : sound_error_);
  }
  if (!RunFfmpeg("Запись звука", SoundAloneArgs(sound_file_, final_file_), TotalLength(audio_), 0))
    return false;
  // Nothing of the output is a source's own: the check is that the whole sound is there.
  std::vector<std::string> hashes;
  // -1 stands for a listing that failed. Zero packets can also come from a successful listing,
  // hence the check below asks for more than zero.
  report_.FinalPackets =
      SoundHashes(final_file_, hashes) ? static_cast<int64_t>(hashes.size()) : -1;
  report_.PacketSum = report_.FinalPackets;
  report_.Check.Passed = report_.FinalPackets > 0;
  if (!report_.Check.Passed) report_.Check.Failures.push_back("в готовом файле нет звука");
  return true;
}

// Lays out the hashes the output should have, in playing order, from each source's full list, and
// compares them by position. Passed is set only at the very end, so each early return leaves the
// check without a pass.
void TExportThread::CheckSoundOnlyCopy(const std::vector<TSoundOnlyPiece>& pieces) {
  std::vector<std::string> expected;
  std::map<std::string, std::vector<std::string>> sources;
  for (const TSoundOnlyPiece& piece : pieces) {
    auto found = sources.find(piece.File);
    if (found == sources.end()) {
      std::vector<std::string> hashes;
      // A source that cannot be hashed is stored with an empty list: it is not tried again for
      // later pieces, and its packets become empty strings that the comparison below refuses.
      if (!SoundHashes(piece.File, hashes)) hashes.clear();
      found = sources.emplace(piece.File, std::move(hashes)).first;
    }
    const std::vector<std::string>& all = found->second;
    // The pick holds positions in the whole source and End is exclusive: First 100 and End 103
    // take hashes 100, 101 and 102.
    for (size_t p = piece.Pick.First; p < piece.Pick.End; ++p)
      expected.push_back(p < all.size() ? all[p] : "");
    report_.PacketSum += static_cast<int64_t>(piece.Pick.Count());
  }
  std::vector<std::string> output;
  if (!SoundHashes(final_file_, output)) {
    report_.Check.Failures.push_back("пакеты звука готового файла не прочитались");
    return;
  }
  report_.FinalPackets = static_cast<int64_t>(output.size());
  // Only the first mismatch is reported, by its zero-based number. If the output matches but stops
  // early, say 4 packets of 5, this loop finds nothing and the count comparison below reports it.
  for (size_t p = 0; p < expected.size() && p < output.size(); ++p)
    if (expected[p].empty() || expected[p] != output[p]) {
      report_.Check.Failures.push_back(
          InvariantFormat("пакет звука %d не совпадает с пакетом источника", static_cast<int>(p)));
      return;
    }
  if (output.size() != expected.size()) {
    report_.Check.Failures.push_back("в готовом файле не столько пакетов звука, сколько в кусках");
    return;
  }
  report_.Check.Passed = true;
}

// On failure or cancel hashes is left as it was. True means only that ffmpeg ended normally, so
// the list may still be empty and callers judge the count themselves.
bool TExportThread::SoundHashes(const std::string& file, std::vector<std::string>& hashes) {
  std::vector<std::string> lines;
  const TProcResult result = RunProcess(
      FfmpegPath(), SoundPacketHashArgs(file),
      [&lines](const std::string& line) { lines.push_back(line); },
      [this](const std::string& line) { Log("ffmpeg: " + line); },
      [this] { return CancelRequested(); });
  if (!result.Started || result.Cancelled || result.ExitCode != 0) return false;
  hashes = FramehashHashes(lines);
  return true;
}
