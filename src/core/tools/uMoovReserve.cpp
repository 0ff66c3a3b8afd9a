// The room an MP4/MOV output's index takes, counted from what ffmpeg's muxer writes for each
// sample, so that the index can be written in front of the data in the one pass that writes
// the data.
#include <cmath>
#include <cstdint>

#include "platform/uPaths.h"
#include "tools/uFfmpegCmd.h"

namespace {

// The most one sample may add to its track's tables, in bytes: its size in "stsz" (4), a
// "stts" entry of its own (8, durations may change at every sample), a "ctts" entry (8), a
// "stss" entry (4) and a "sdtp" byte (1), a chunk of its own with a 64-bit offset (8, once
// the data passes 4 GB) and its own "stsc" entry (12). Sound has no composition offsets,
// sync table or dependency bytes.
constexpr int64_t kPictureSampleBytes = 4 + 8 + 8 + 4 + 1 + 8 + 12;
constexpr int64_t kSoundSampleBytes = 4 + 8 + 8 + 12;

// Boxes that do not grow with the samples. The movie: "moov", "mvhd" (version 1: 120), "iods"
// and "udta" with the encoder's name and the copied tags. Each track: "trak", "tkhd"
// (version 1: 104, the rotation matrix inside), "edts" with an empty edit and the media edit,
// "mdia", "mdhd", "hdlr" with the copied handler name, "minf", "vmhd"/"smhd", "dinf", "stbl",
// "stsd" with the decoder set-up (parameter sets, "esds", "colr", "pasp", "btrt"), the table
// headers and the sound's roll groups ("sgpd", "sbgp"). A few hundred bytes each where the
// tags and parameter sets are short; the room leaves them several kilobytes.
constexpr int64_t kMovieBytes = 4096;
constexpr int64_t kTrackBytes = 4096;

// The samples one frame of a codec holds, 0 for a codec not known here.
int FrameSamples(const std::string& codec) {
  if (codec == "aac") return 1024;
  if (codec == "mp3") return 1152;
  if (codec == "ac3" || codec == "eac3") return 1536;
  if (codec == "alac") return 4096;
  return 0;
}

// The encoder's priming and padding add a frame or two; the rest is slack for rounding.
constexpr int64_t kExtraSoundPackets = 16;

}  // namespace

int64_t MoovReserveBytes(int64_t picture_packets, int64_t sound_packets) {
  int64_t bytes = kMovieBytes + kTrackBytes + kPictureSampleBytes * picture_packets;
  if (sound_packets > 0) bytes += kTrackBytes + kSoundSampleBytes * sound_packets;
  return bytes;
}

int64_t SoundPacketBound(const std::string& codec, double seconds, int sample_rate) {
  if (!(seconds >= 0) || sample_rate <= 0) return 0;
  const std::string name = LowerAscii(codec);
  // Opus is stored at 48 kHz in frames of 20 ms, whatever the rate it was given.
  const double frames = name == "opus"           ? seconds * 50
                        : FrameSamples(name) > 0 ? seconds * sample_rate / FrameSamples(name)
                                                 : 0;
  if (frames <= 0) return 0;
  return static_cast<int64_t>(std::ceil(frames)) + kExtraSoundPackets;
}

bool IsMoovReserveTooSmall(const std::string& line) {
  return line.find("reserved_moov_size is too small") != std::string::npos;
}
