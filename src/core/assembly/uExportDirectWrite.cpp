// TExportThread: the one run's MP4 written in-process. When the picture is taken in one run from
// an MP4/MOV source and the sound is spliced AAC frames (or an MP4 sound file of one encode),
// every packet of the output is a byte range the plan already knows (a copied source packet, a
// packet of a joinable insert or encoded stretch, a sound frame), so the file is written
// straight from them: no muxer process to start, and the bytes are read and written once. What
// this writer does not cover (another container, a source whose header it cannot list, a sound
// in another form) goes to ffmpeg.
#include <algorithm>
#include <cmath>
#include <limits>

#include "assembly/uExport.h"
#include "assembly/uExportSplice.h"
#include "base/uAppTypes.h"
#include "media/uAdtsFrames.h"
#include "media/uMp4Packets.h"
#include "media/uMp4VideoEntry.h"
#include "media/uMp4Writer.h"
#include "platform/uPaths.h"
#include "tools/uFfmpegCmd.h"

namespace {

// The picture of one stretch: packets [first, last] of a listed track, moved so that the
// first one shown starts at start (track units). Times stay absolute (they may be negative).
bool AppendPicture(const TMp4Track& track, size_t first, size_t last, int64_t start, uint32_t input,
                   std::vector<TMp4OutSample>& out, int64_t& last_duration, std::string& why) {
  // An empty range is refused here, which also covers a stretch whose last packet comes before its
  // first. Packets already appended for earlier stretches stay in out, so after a false return the
  // caller has to drop the whole track.
  if (first > last || last >= track.Packets.size()) {
    why = "пакеты куска не найдены в его файле";
    return false;
  }
  // With B-frames the first packet decoded need not be the first one shown, so the earliest
  // presentation time is searched over the whole stretch before any packet is moved.
  int64_t shown = std::numeric_limits<int64_t>::max();
  for (size_t i = first; i <= last; ++i) {
    if (track.Packets[i].Discard) {
      why = "в куске есть пакеты вне монтажного листа его файла";
      return false;
    }
    shown = std::min(shown, track.Packets[i].Pts);
  }
  for (size_t i = first; i <= last; ++i) {
    const TMp4Packet& packet = track.Packets[i];
    // The distance from decoding to showing goes out as a signed 32-bit number. A negative one is
    // refused too, so no sample is shown before it is decoded.
    const int64_t offset = packet.Pts - packet.Dts;
    if (offset < 0 || offset > std::numeric_limits<int32_t>::max()) {
      why = "время показа пакета раньше времени декодирования";
      return false;
    }
    // Subtracting shown and adding start moves the stretch without changing its inner spacing.
    // With shown 51200, start 12800 and a keyframe of Pts 51200 and Dts 50176, the sample gets Dts
    // 11776 and offset 1024, so it is shown at 12800.
    out.push_back({input, packet.Pos, packet.Size, packet.Dts - shown + start,
                   static_cast<int32_t>(offset), packet.Key});
  }
  // Overwritten by each stretch, so the value left at the end belongs to the last packet of the
  // track, the one sample whose duration cannot be taken from a following decode time.
  last_duration = track.Packets[last].Duration;
  return true;
}

// Decode times from 0, rising; the edit shows the picture from its first presentation time.
bool FinishPicture(TMp4OutTrack& track, std::string& why) {
  std::vector<TMp4OutSample>& samples = track.Samples;
  if (samples.empty()) {
    why = "нет пакетов картинки";
    return false;
  }
  const int64_t first_dts = samples.front().Dts;
  int64_t end = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    // This is where joints between stretches are checked: a stretch with a longer reorder delay
    // than the one before it can begin decoding at or before its predecessor's last packet. Equal
    // times are refused as well, since they would give a sample of zero duration.
    if (i > 0 && samples[i].Dts <= samples[i - 1].Dts) {
      why = "времена декодирования кусков не растут";
      return false;
    }
    const int64_t duration =
        i + 1 < samples.size() ? samples[i + 1].Dts - samples[i].Dts : track.LastDuration;
    // The end is a maximum over all samples because the last one decoded may be shown before an
    // earlier one. It is measured before the shift below, so it counts from timeline zero.
    end = std::max(end, samples[i].Dts + samples[i].Offset + duration);
  }
  if (first_dts > 0) {
    why = "первый кадр показывается не с начала";
    return false;
  }
  // Decode times are moved to begin at 0 and the edit undoes the move for the viewer. If the first
  // Dts is -1024 and its offset 1024, the sample becomes Dts 0, shown at media time 1024, and the
  // edit starts at 1024 too.
  for (TMp4OutSample& sample : samples) sample.Dts -= first_dts;
  track.EditMediaTime = -first_dts;
  track.EditDuration = end;
  return true;
}

}  // namespace

// Builds the picture track stretch by stretch in timeline order. A refusal comes back as Possible
// false with its reason in Why, while track and inputs may already be partly filled, so they must
// not be used then.
TExportThread::TDirectWrite TExportThread::DirectPictureTrack(TMp4OutTrack& track,
                                                              std::vector<std::string>& inputs) {
  TDirectWrite result;
  const std::string file = OnlyCopiedFile(plan_);
  TMp4VideoEntry entry;
  TMp4Listing source;
  std::string error;
  if (file.empty() || !ReadMp4VideoEntry(file, entry) || !entry.HasDisplay ||
      !ListMp4PacketsOfFile(file, source, error) || !source.First(FourCC("vide"))) {
    result.Why = "заголовок MP4 источника не прочитан";
    return result;
  }
  track.Handler = FourCC("vide");
  // The output takes over the source's time scale, so times inside a stretch are carried across as
  // whole units without rounding; only the start of a stretch is rounded, from seconds.
  track.Timescale = entry.Timescale;
  track.SampleEntry = entry.EntryBox;
  track.Display = entry.Display;
  // The source has to be the first input: copied stretches below name it by the fixed number 0.
  inputs.push_back(file);
  const TMp4Track& picture = *source.First(FourCC("vide"));
  const TSourcePackets& listed = sources_[file].Packets;
  for (const TPlanStretch* stretch : plan_.Stretches()) {
    const int64_t start = std::llround(stretch->TimelineStart * track.Timescale);
    if (stretch->Kind == TStretchKind::Copy) {
      // The plan's packet numbers are those of the same listing.
      for (int64_t i = stretch->FirstPacket; i <= stretch->LastPacket; ++i)
        if (i < 0 || static_cast<size_t>(i) >= picture.Packets.size() ||
            static_cast<size_t>(i) >= listed.size() ||
            listed[i].Pos != static_cast<int64_t>(picture.Packets[i].Pos) ||
            listed[i].Size != picture.Packets[i].Size) {
          result.Why = "пакеты плана не совпадают с оглавлением источника";
          return result;
        }
      // The lookup is by the stretch's address, so plan_ must stay as it was when FindJointCras
      // filled the map.
      auto cra = joint_cras_.find(stretch);
      if (cra != joint_cras_.end()) {
        // The patch names its sample by the current count, which is the index the stretch's first
        // packet is about to get. It therefore has to be added before AppendPicture.
        track.Patches.push_back(
            {track.Samples.size(), static_cast<uint32_t>(cra->second.Offset), cra->second.Byte});
        NoteSplicedKey(*stretch);
      }
      if (!AppendPicture(picture, static_cast<size_t>(stretch->FirstPacket),
                         static_cast<size_t>(stretch->LastPacket), start, 0, track.Samples,
                         track.LastDuration, result.Why))
        return result;
      continue;
    }
    const std::string joined = JoinedFileOf(*stretch);
    TMp4Listing listing;
    const TMp4Track* own = nullptr;
    // Times from the joined file are used without conversion, so its time scale must equal the
    // track's. Its packet count must match the planned frames, with a planned count below one
    // taken as one.
    if (joined.empty() || !ListMp4PacketsOfFile(joined, listing, error) ||
        !(own = listing.First(FourCC("vide"))) || own->Timescale != track.Timescale ||
        own->Packets.size() != static_cast<size_t>(std::max<int64_t>(1, stretch->FrameCount))) {
      result.Why = "вставка или перекодированный кусок не прочитаны";
      return result;
    }
    inputs.push_back(joined);
    if (!AppendPicture(*own, 0, own->Packets.size() - 1, start,
                       static_cast<uint32_t>(inputs.size() - 1), track.Samples, track.LastDuration,
                       result.Why))
      return result;
  }
  result.Possible = FinishPicture(track, result.Why);
  return result;
}

TExportThread::TDirectWrite TExportThread::DirectSoundTrack(TMp4OutTrack& track,
                                                            std::vector<std::string>& inputs) {
  TDirectWrite result;
  // Without input options the AAC file is read as an MP4 sound file; with exactly the ADTS options
  // for this rate it is read as bare frames. Other combinations are refused.
  if (sound_codec_ == "aac" && sound_options_.empty()) return DirectM4aTrack(track, inputs);
  if (sound_codec_ != "aac" || sound_options_ != AdtsInputOptions(rate_)) {
    result.Why = "звук не в виде кадров AAC";
    return result;
  }
  TAdtsFrames frames;
  if (!ListAdtsFrames(sound_file_, frames, result.Why)) return result;
  if (frames.Rate != rate_ || frames.Channels != channels_) {
    result.Why = "заголовки кадров звука не совпадают с его параметрами";
    return result;
  }
  const int64_t count = static_cast<int64_t>(frames.Payloads.size());
  track.Handler = FourCC("soun");
  // One time unit is one sound sample, so frame i starts at exactly i * kAacFrameSamples and no
  // rounding builds up over a long track.
  track.Timescale = static_cast<uint32_t>(rate_);
  track.SampleEntry = AacSampleEntry(frames, static_cast<double>(count * kAacFrameSamples) / rate_);
  inputs.push_back(sound_file_);
  const uint32_t input = static_cast<uint32_t>(inputs.size() - 1);
  track.Samples.reserve(frames.Payloads.size());
  for (int64_t i = 0; i < count; ++i)
    track.Samples.push_back({input, frames.Payloads[i].first, frames.Payloads[i].second,
                             i * kAacFrameSamples, 0, true});
  track.LastDuration = kAacFrameSamples;
  // The first frame is the encoder's priming, before zero.
  track.EditMediaTime = kAacFrameSamples;
  // The skipped first frame is not part of the shown length: 101 frames give an edit 100 frames
  // long. A single frame would leave nothing to show, hence the count > 1 test.
  track.EditDuration = (count - 1) * kAacFrameSamples;
  track.AacRoll = true;
  result.Possible = count > 1;
  if (!result.Possible) result.Why = "в звуке нет кадров";
  return result;
}

// A sound encoded in one run comes as an MP4 sound file of its own, its priming before zero.
TExportThread::TDirectWrite TExportThread::DirectM4aTrack(TMp4OutTrack& track,
                                                          std::vector<std::string>& inputs) {
  TDirectWrite result;
  TMp4VideoEntry entry;
  TMp4Listing listing;
  std::string error;
  const TMp4Track* sound = nullptr;
  if (!ReadMp4TrackEntry(sound_file_, FourCC("soun"), entry) ||
      !ListMp4PacketsOfFile(sound_file_, listing, error) ||
      !(sound = listing.First(FourCC("soun"))) || sound->Packets.size() < 2 ||
      sound->Timescale != entry.Timescale) {
    result.Why = "файл звука не прочитан";
    return result;
  }
  track.Handler = FourCC("soun");
  track.Timescale = entry.Timescale;
  track.SampleEntry = entry.EntryBox;
  inputs.push_back(sound_file_);
  const uint32_t input = static_cast<uint32_t>(inputs.size() - 1);
  const int64_t first_dts = sound->Packets.front().Dts;
  int64_t length = 0;
  for (const TMp4Packet& packet : sound->Packets) {
    // Sound samples are written with offset 0, so a packet shown at another time than it is
    // decoded cannot be expressed here.
    if (packet.Pts != packet.Dts) {
      result.Why = "у кадров звука есть сдвиг показа";
      return result;
    }
    track.Samples.push_back({input, packet.Pos, packet.Size, packet.Dts - first_dts, 0, true});
    length += packet.Duration;
  }
  track.LastDuration = sound->Packets.back().Duration;
  track.EditMediaTime = -first_dts;
  // first_dts is zero or negative when the track is accepted, so adding it takes the priming off.
  // A length of 103424 with first_dts -1024 gives a media start of 1024 and 102400 units shown.
  track.EditDuration = length + first_dts;
  track.AacRoll = true;
  result.Possible = first_dts <= 0 && track.EditDuration > 0;
  if (!result.Possible) result.Why = "звук начинается не с начала";
  return result;
}

// Looks at settings and the output's extension, whatever its letter case, not at packets.
// DirectPictureTrack or DirectSoundTrack can still refuse afterwards.
bool TExportThread::MayWriteDirectly() const {
  return direct_write_ && LowerAscii(ExtractFileExt(output_)) == ".mp4" && !profile_.Active;
}

// Possible false means nothing was written and no error was raised, so another way of writing can
// still be tried. Possible true with Written false means the write itself failed or was cancelled,
// and that is already reported.
TExportThread::TDirectWrite TExportThread::WriteDirectly(bool with_sound) {
  TDirectWrite result;
  if (!direct_write_) {
    result.Why = "запись без ffmpeg выключена";
    return result;
  }
  if (!MayWriteDirectly()) {
    result.Why = "выходной файл не MP4";
    return result;
  }
  std::vector<TMp4OutTrack> tracks(with_sound ? 2 : 1);
  std::vector<std::string> inputs;
  result = DirectPictureTrack(tracks[0], inputs);
  if (result.Possible && with_sound) result = DirectSoundTrack(tracks[1], inputs);
  if (!result.Possible) return result;
  SetStatus("Записываю файл");
  const double weight = 2.0 * static_cast<double>(video_.size());
  // steps_done_ moves on only after a successful write; until then progress is shown from this
  // fixed base.
  const double base = steps_done_;
  std::string error;
  result.Written = WriteMp4File(
      final_file_, inputs, tracks, [this]() { return CancelRequested(); },
      [&](uint64_t done, uint64_t total) {
        SetProgress(base + weight * static_cast<double>(done) / std::max<uint64_t>(total, 1));
      },
      error);
  if (!result.Written) {
    // The writer returns false for a stop as well as for an error, so the cancel request is
    // checked first and a cancelled export is not reported as a failed one.
    if (CancelRequested())
      FailCancelled();
    else
      Fail(error);
    return result;
  }
  steps_done_ = base + weight;
  SetProgress(steps_done_);
  const int64_t picture = static_cast<int64_t>(tracks[0].Samples.size());
  const int64_t sound = with_sound ? static_cast<int64_t>(tracks[1].Samples.size()) : 0;
  Log("Файл записан без ffmpeg, прямо из пакетов плана: " + std::to_string(picture) + " " +
      PluralRu(picture, "пакет", "пакета", "пакетов") + " картинки, " + std::to_string(sound) +
      " " + PluralRu(sound, "пакет", "пакета", "пакетов") + " звука.");
  return result;
}
