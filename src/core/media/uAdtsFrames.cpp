/*
 * Walks ADTS audio frame by frame, in memory or from a file, and builds the MP4 sample entry for
 * the frames found. Both walks step by the length in each header and fail when a frame is cut
 * short. The file walk also holds every header to the first one, from which it derives the
 * configuration bytes, rate and channel count. AacSampleEntry relies on that filled structure for
 * its configuration, largest frame and payload total.
 */
#include "media/uAdtsFrames.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "media/uBoxBytes.h"
#include "media/uMp4Boxes.h"

namespace {

constexpr int kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                            22050, 16000, 12000, 11025, 8000,  7350};

struct TAdtsHeader {
  uint32_t Length = 0;  // header and payload
  uint32_t HeaderSize = 7;
  unsigned Profile = 0;  // object type - 1
  unsigned RateIndex = 0;
  unsigned ChannelConfig = 0;
  unsigned RawBlocks = 0;
};

bool ParseHeader(const uint8_t* h, TAdtsHeader& header) {
  if (AdtsFrameLength(h) == 0 || (h[1] & 0x06) != 0) return false;  // sync word, layer 0
  header.HeaderSize = (h[1] & 1) ? 7 : 9;                           // a CRC follows when 0
  header.Profile = h[2] >> 6;
  header.RateIndex = (h[2] >> 2) & 0xF;
  header.ChannelConfig = ((h[2] & 1) << 2) | (h[3] >> 6);
  header.Length = AdtsFrameLength(h);
  header.RawBlocks = h[6] & 3;
  // The length test keeps the later payload subtraction above zero, and the index test keeps the
  // lookup in kRates within its 13 entries.
  return header.Length > header.HeaderSize && header.RateIndex < 13;
}

bool SameStream(const TAdtsHeader& a, const TAdtsHeader& b) {
  return a.Profile == b.Profile && a.RateIndex == b.RateIndex && a.ChannelConfig == b.ChannelConfig;
}

struct TFileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

uint32_t AdtsFrameLength(const uint8_t* header) {
  if (header[0] != 0xFF || (header[1] & 0xF0) != 0xF0) return 0;
  // The length is 13 bits spread over three bytes, so at most 8191. With low bits 0 in header[3],
  // 0x2E and 0x7F give 368 + 3 = 371.
  return ((header[3] & 3u) << 11) | (header[4] << 3) | (header[5] >> 5);
}

bool ListAdtsFrameBytes(const std::string& bytes, std::vector<std::pair<size_t, size_t>>& frames) {
  frames.clear();
  for (size_t at = 0; at < bytes.size();) {
    if (bytes.size() - at < kAdtsHeaderBytes) return false;
    const uint32_t length = AdtsFrameLength(reinterpret_cast<const uint8_t*>(bytes.data() + at));
    // A missing sync word gives length 0 and fails here too; the lower bound also guarantees that
    // the loop moves forward. Frames listed before a failure stay in the vector.
    if (length < kAdtsHeaderBytes || length > bytes.size() - at) return false;
    frames.emplace_back(at, length);
    at += length;
  }
  return true;
}

int64_t CountAdtsFrames(const std::string& bytes) {
  std::vector<std::pair<size_t, size_t>> frames;
  return ListAdtsFrameBytes(bytes, frames) ? static_cast<int64_t>(frames.size()) : -1;
}

bool ListAdtsFrames(const std::string& path, TAdtsFrames& frames, std::string& error) {
  frames = TAdtsFrames{};
  std::unique_ptr<FILE, TFileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    error = "Не удалось открыть звук " + path + ".";
    return false;
  }
  // 8192 bytes hold the remainder of any frame, as a 13-bit length cannot exceed 8191.
  std::vector<uint8_t> skipped(1u << 13);
  std::setvbuf(file.get(), nullptr, _IOFBF, 1u << 20);
  TAdtsHeader first;
  uint64_t pos = 0;
  uint8_t h[kAdtsHeaderBytes];
  while (true) {
    const size_t got = std::fread(h, 1, sizeof(h), file.get());
    // Only an end of file exactly between frames is a normal finish; one to six stray bytes fail
    // the size check below.
    if (got == 0 && std::feof(file.get())) break;
    TAdtsHeader header;
    // Channel configuration 0 means the layout is described inside the audio data, so two
    // configuration bytes could not express it. The first frame has nothing to be compared with.
    if (got != sizeof(h) || !ParseHeader(h, header) || header.RawBlocks != 0 ||
        header.ChannelConfig == 0 || (!frames.Payloads.empty() && !SameStream(first, header))) {
      error = "Звук " + path + " не такой ADTS, какой можно переложить в MP4 без ffmpeg.";
      return false;
    }
    if (frames.Payloads.empty()) first = header;
    const uint32_t payload = header.Length - header.HeaderSize;
    frames.Payloads.emplace_back(pos + header.HeaderSize, payload);
    frames.LargestFrame = std::max(frames.LargestFrame, payload);
    frames.PayloadBytes += payload;
    pos += header.Length;
    // Read past rather than seek: a seek drops the stream's buffer.
    const size_t rest = header.Length - sizeof(h);
    if (std::fread(skipped.data(), 1, rest, file.get()) != rest) {
      error = "Звук " + path + " обрывается посреди кадра.";
      return false;
    }
  }
  if (frames.Payloads.empty()) {
    error = "В звуке " + path + " нет ни одного кадра.";
    return false;
  }
  // AudioSpecificConfig packs 5 bits of object type, 4 of rate index and 4 of channels. Profile 1,
  // rate index 4 and 2 channels give 0x12 0x10.
  const unsigned object = first.Profile + 1;
  frames.Config = {static_cast<uint8_t>((object << 3) | (first.RateIndex >> 1)),
                   static_cast<uint8_t>(((first.RateIndex & 1) << 7) | (first.ChannelConfig << 3))};
  frames.Rate = kRates[first.RateIndex];
  frames.Channels = first.ChannelConfig == 7 ? 8 : static_cast<int>(first.ChannelConfig);
  return true;
}

std::vector<uint8_t> AacSampleEntry(const TAdtsFrames& frames, double duration_seconds) {
  std::vector<uint8_t> out;
  TBoxBytes b(out);
  const size_t entry = b.Open("mp4a");
  b.Zeros(6);
  b.U16(1);  // data reference
  b.Zeros(8);
  b.U16(static_cast<uint32_t>(frames.Channels));
  b.U16(16);
  b.U32(0);
  b.U32(static_cast<uint32_t>(frames.Rate) << 16);
  const size_t esds = b.OpenFull("esds", 0, 0);
  const size_t es = b.OpenDescriptor(0x03);
  b.U16(1);  // ES id
  b.U8(0);
  const size_t config = b.OpenDescriptor(0x04);
  b.U8(0x40);  // MPEG-4 audio
  b.U8(0x15);  // audio stream
  b.U8(frames.LargestFrame >> 16);
  b.U16(frames.LargestFrame & 0xFFFF);
  // Bits per second over the payloads alone: 480000 bytes in 30 seconds give 128000. A duration
  // that is not positive gives 0 instead of a division.
  const uint32_t average =
      duration_seconds > 0
          ? static_cast<uint32_t>(static_cast<double>(frames.PayloadBytes) * 8 / duration_seconds)
          : 0;
  b.U32(average);
  b.U32(average);
  const size_t specific = b.OpenDescriptor(0x05);
  b.Bytes(frames.Config.data(), frames.Config.size());
  // Each close measures up to the current end of the buffer, so inner descriptors must close
  // before the ones around them.
  b.CloseDescriptor(specific);
  b.CloseDescriptor(config);
  const size_t sl = b.OpenDescriptor(0x06);
  b.U8(0x02);
  b.CloseDescriptor(sl);
  b.CloseDescriptor(es);
  b.Close(esds);
  b.Close(entry);
  return out;
}
