/*
 * Splits a track into stretches that can be encoded separately and splices the resulting AAC
 * frames into one ADTS stream. One bounds vector ties the steps together: the parts, the rolls and
 * the kept frames must all be computed from the same bounds, or frames would be lost or repeated
 * at the seams. SpliceAdts takes encoded stretches and raw frames of a source file alike, giving
 * the latter headers built here. The argument builders at the end shift the stream so that the
 * priming frame lands before zero.
 */
#include "assembly/uExportSplice.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

#include "base/uAppTypes.h"
#include "media/uAdtsFrames.h"
#include "media/uMp4Boxes.h"
#include "tools/uFfmpegCmd.h"

namespace {

// Reads errno, so it belongs directly after the call that failed.
std::string SystemMessage() { return std::strerror(errno); }

// The cores this process may run on (a program started under taskset or in a container gets
// fewer than the machine has).
int UsableCores() {
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  // If the affinity cannot be read, the count falls through to hardware_concurrency, which may
  // return 0 when unknown; the max turns that into 1.
  if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

// The ADTS header (length still 0) of the AAC frames an AudioSpecificConfig describes, in the
// form ffmpeg's ADTS muxer writes; false for a config ADTS cannot carry.
bool AdtsHeaderOfConfig(const std::vector<uint8_t>& config,
                        unsigned char (&header)[kAdtsHeaderBytes]) {
  // Two bytes carry the three fields needed: 5 bits of object type, 4 of rate index, 4 of
  // channels. For 0x11 0x90 they come out as 2, 3 and 2, which is AAC-LC at 48 kHz in stereo.
  if (config.size() < 2) return false;
  const unsigned object = config[0] >> 3;
  const unsigned rate_index = ((config[0] & 7u) << 1) | (config[1] >> 7);
  const unsigned channels = (config[1] >> 3) & 0xFu;
  // ADTS stores the object type less one in two bits, so only 1 to 4 fit. Rate indexes above 12
  // name no table rate; 15 announces an explicit frequency, for which ADTS has no room.
  if (object < 1 || object > 4 || rate_index > 12) return false;
  // MPEG-4, no CRC; the length is filled per frame, the buffer fullness says "variable rate".
  header[0] = 0xFF;
  header[1] = 0xF1;
  // The channel field straddles bytes 2 and 3. Object 2, rate index 3 and 2 channels give 0x4C
  // here and 0x80 in the next byte.
  header[2] = static_cast<unsigned char>(((object - 1) << 6) | (rate_index << 2) | (channels >> 2));
  header[3] = static_cast<unsigned char>((channels & 3u) << 6);
  header[4] = 0;
  header[5] = 0x1F;
  header[6] = 0xFC;
  return true;
}

// Copies the frames [keep.First, keep.End) of one ADTS file to out.
bool CopyAdtsFrames(const TAdtsKeep& keep, FILE* out, std::string& error) {
  FILE* in = std::fopen(keep.Path.c_str(), "rb");
  if (!in) {
    error = "Не удалось открыть кусок звука " + keep.Path + ": " + SystemMessage();
    return false;
  }
  std::vector<unsigned char> frame(8192);
  int64_t index = 0;
  bool ok = true;
  while (keep.End < 0 || index < keep.End) {
    unsigned char header[kAdtsHeaderBytes];
    const size_t got = std::fread(header, 1, kAdtsHeaderBytes, in);
    // The file may end only between frames, and only when End is open. With a fixed End, running
    // out of data early is an error, as is a partial header in either case.
    if (got == 0 && keep.End < 0) break;
    const size_t length = got == kAdtsHeaderBytes ? AdtsFrameLength(header) : 0;
    // Also keeps the subtraction of the header size below from wrapping around.
    if (length < kAdtsHeaderBytes) {
      error = "Кусок звука " + keep.Path + " повреждён или короче, чем нужно.";
      ok = false;
      break;
    }
    frame.resize(length);
    std::memcpy(frame.data(), header, kAdtsHeaderBytes);
    if (std::fread(frame.data() + kAdtsHeaderBytes, 1, length - kAdtsHeaderBytes, in) !=
        length - kAdtsHeaderBytes) {
      error = "Кусок звука " + keep.Path + " оборван.";
      ok = false;
      break;
    }
    // Frames before First are still read and counted, since each header is the only way to find
    // the next frame.
    if (index >= keep.First && std::fwrite(frame.data(), 1, length, out) != length) {
      error = "Не удалось записать звук: " + SystemMessage();
      ok = false;
      break;
    }
    ++index;
  }
  std::fclose(in);
  return ok;
}

// The ADTS frames of keep.RawFrames handed to write piece by piece (a header, then its frame);
// write returns false when it cannot take them.
using TByteSink = std::function<bool(const unsigned char* bytes, size_t size)>;

bool RawAacFramesAsAdts(const TAdtsKeep& keep, const TByteSink& write, std::string& error) {
  // The 13-bit length field counts the header too, which leaves 8191 - 7 = 8184 bytes for the
  // frame itself.
  constexpr size_t kMaxFrame = (1u << 13) - 1 - kAdtsHeaderBytes;
  constexpr uint64_t kSpan = 1u << 20;
  unsigned char header[kAdtsHeaderBytes];
  if (!AdtsHeaderOfConfig(keep.Config, header)) {
    error = "Звук источника " + keep.Path + " описан так, что его кадры нельзя переложить в ADTS.";
    return false;
  }
  TFileByteSource source;
  if (!source.Open(keep.Path, error)) {
    error = "Не удалось открыть звук источника " + keep.Path + ": " + error;
    return false;
  }
  std::vector<unsigned char> span;
  for (size_t i = 0; i < keep.RawFrames.size();) {
    // The frames i..j-1 lie back to back in the file.
    size_t j = i + 1;
    uint64_t bytes = keep.RawFrames[i].second;
    // The size is tested before a frame is added, so a span can pass 1 MiB by its last frame.
    // Frames (100, 50), (150, 60), (300, 40) become one read of 110 bytes at 100 and another of 40
    // at 300.
    while (j < keep.RawFrames.size() && bytes < kSpan &&
           keep.RawFrames[j].first == keep.RawFrames[j - 1].first + keep.RawFrames[j - 1].second)
      bytes += keep.RawFrames[j++].second;
    span.resize(static_cast<size_t>(bytes));
    if (!source.ReadAt(keep.RawFrames[i].first, span.data(), span.size())) {
      error = "Звук источника " + keep.Path + " не читается или короче своего заголовка.";
      return false;
    }
    size_t at = 0;
    for (; i < j; ++i) {
      const size_t size = keep.RawFrames[i].second;
      if (size == 0 || size > kMaxFrame) {
        error = "Звук источника " + keep.Path + " повреждён: кадр AAC необычного размера.";
        return false;
      }
      unsigned char frame_header[kAdtsHeaderBytes];
      std::memcpy(frame_header, header, kAdtsHeaderBytes);
      const size_t length = size + kAdtsHeaderBytes;
      // The length is spread over three bytes, beside bits that must survive. A 400-byte frame has
      // length 407: 0 goes into byte 3, 0x32 into byte 4, and the low bits 7 turn byte 5 into
      // 0xFF.
      frame_header[3] = static_cast<unsigned char>((header[3] & 0xFCu) | ((length >> 11) & 3u));
      frame_header[4] = static_cast<unsigned char>((length >> 3) & 0xFFu);
      frame_header[5] = static_cast<unsigned char>(((length & 7u) << 5) | (header[5] & 0x1Fu));
      if (!write(frame_header, kAdtsHeaderBytes) || !write(span.data() + at, size)) {
        error = "Не удалось записать звук: " + SystemMessage();
        return false;
      }
      at += size;
    }
  }
  return true;
}

}  // namespace

bool AppendRawAacFrames(const TAdtsKeep& keep, FILE* out, std::string& error) {
  return RawAacFramesAsAdts(
      keep,
      [out](const unsigned char* bytes, size_t size) {
        return std::fwrite(bytes, 1, size, out) == size;
      },
      error);
}

// After a failure adts may still hold the frames converted before it.
bool RawAacFramesToAdts(const TAdtsKeep& keep, std::string& adts, std::string& error) {
  adts.clear();
  return RawAacFramesAsAdts(
      keep,
      [&adts](const unsigned char* bytes, size_t size) {
        adts.append(reinterpret_cast<const char*>(bytes), size);
        return true;
      },
      error);
}

int SoundWorkers(int wanted) { return std::max(1, std::min(wanted, UsableCores())); }

int SoundStretchCount(int64_t total_frames, int sample_rate, int wanted) {
  const int cores = UsableCores();
  // Ten seconds at 48000 Hz are 480000 frames against a minimum of 192000, so at most 2 stretches
  // come out even if 4 are wanted and 8 cores are free.
  const int64_t min_frames = static_cast<int64_t>(kMinStretchSeconds * std::max(sample_rate, 1));
  const int64_t by_length = std::max<int64_t>(1, total_frames / std::max<int64_t>(min_frames, 1));
  return static_cast<int>(std::max<int64_t>(1, std::min<int64_t>({wanted, cores, by_length})));
}

std::vector<int64_t> SoundStretchBounds(int64_t total_frames, int count) {
  count = std::max(count, 1);
  const int64_t frames = total_frames / kAacFrameSamples;
  std::vector<int64_t> bounds = {0};
  // For 480000 frames and 2 stretches there are 468 whole AAC frames, so the inner bound is 234 x
  // 1024 = 239616. The odd tail goes to the last stretch. With fewer AAC frames than stretches
  // some bounds coincide.
  for (int k = 1; k < count; ++k) bounds.push_back(frames * k / count * kAacFrameSamples);
  bounds.push_back(total_frames);
  return bounds;
}

// Budgets 1000 and 500 with the range [800, 1200) give 200 frames of segment 0 after skipping 800,
// then 200 frames of segment 1 from its start. Segments with a zero budget yield no part.
std::vector<TStretchPart> StretchParts(const std::vector<int64_t>& budgets, int64_t from,
                                       int64_t to) {
  std::vector<TStretchPart> parts;
  int64_t start = 0;
  for (size_t j = 0; j < budgets.size() && start < to; ++j) {
    const int64_t end = start + budgets[j];
    const int64_t lo = std::max(start, from);
    const int64_t hi = std::min(end, to);
    if (hi > lo) parts.push_back({j, lo - start, hi - lo, budgets[j]});
    start = end;
  }
  return parts;
}

int64_t StretchPreRoll(const std::vector<int64_t>& bounds, size_t k) {
  if (k == 0) return 0;
  // Never reaches back past the previous stretch. Both bounds lie on whole AAC frames, so the
  // result does too, and StretchKeep can divide it exactly.
  return std::min<int64_t>(int64_t{kAacPreRollFrames} * kAacFrameSamples,
                           bounds[k] - bounds[k - 1]);
}

int64_t StretchPostRoll(const std::vector<int64_t>& bounds, size_t k) {
  // There is one more bound than stretches, so this condition picks out the last stretch, which
  // has nothing after it.
  if (k + 2 >= bounds.size()) return 0;
  return std::min<int64_t>(int64_t{kAacPostRollFrames} * kAacFrameSamples,
                           bounds[k + 2] - bounds[k + 1]);
}

TArgs StretchEncodeArgs(const std::vector<std::string>& raw_inputs, const std::string& out,
                        int sample_rate, int channels, const std::string& encoder, int kbps) {
  TArgs args = {"-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
  std::string graph;
  int n = 0;
  for (const std::string& input : raw_inputs) {
    if (input.empty()) continue;
    args.insert(args.end(), {"-f", "s16le", "-ar", std::to_string(sample_rate), "-ac",
                             std::to_string(channels), "-i", input});
    // n advances only for paths that are used, which keeps the labels equal to ffmpeg's input
    // numbers: an empty path followed by two files gives [0:a:0][1:a:0] and n=2.
    graph += "[" + std::to_string(n++) + ":a:0]";
  }
  graph += "concat=n=" + std::to_string(n) + ":v=0:a=1[out]";
  args.insert(args.end(), {"-filter_complex", graph, "-map", "[out]", "-c:a",
                           encoder.empty() ? "aac" : encoder});
  if (kbps > 0) args.insert(args.end(), {"-b:a", std::to_string(kbps) + "k"});
  const TArgs progress = ProgressArgs();
  args.insert(args.end(), progress.begin(), progress.end());
  args.insert(args.end(), {"-f", "adts", out});
  return args;
}

TAdtsKeep StretchKeep(const std::vector<int64_t>& bounds, size_t k, const std::string& path) {
  TAdtsKeep keep;
  keep.Path = path;
  const int64_t pre = StretchPreRoll(bounds, k);
  const int64_t begins = bounds[k] - pre;  // where the stretch's encode starts
  // The 1 skips the priming frame, which only stretch 0 keeps. With bounds 0, 239616, 480000,
  // stretch 0 keeps frames 0 to 234, and stretch 1, with 32 frames of pre-roll, starts at 33.
  keep.First = k == 0 ? 0 : 1 + pre / kAacFrameSamples;
  const bool last = k + 2 >= bounds.size();
  keep.End = last ? -1 : 1 + (bounds[k + 1] - begins) / kAacFrameSamples;
  return keep;
}

bool SpliceAdts(const std::vector<TAdtsKeep>& parts, const std::string& out, std::string& error) {
  FILE* file = std::fopen(out.c_str(), "wb");
  if (!file) {
    error = "Не удалось создать файл звука " + out + ": " + SystemMessage();
    return false;
  }
  bool ok = true;
  for (const TAdtsKeep& part : parts) {
    // Raw frames take precedence; First and End are not looked at then.
    ok = part.RawFrames.empty() ? CopyAdtsFrames(part, file, error)
                                : AppendRawAacFrames(part, file, error);
    if (!ok) break;
  }
  // Buffered data may reach the disk only at the close, so a full disk can show up here. An
  // earlier error keeps its own message.
  if (std::fclose(file) != 0 && ok) {
    error = "Не удалось записать звук: " + SystemMessage();
    ok = false;
  }
  if (!ok) std::remove(out.c_str());
  return ok;
}

TArgs AdtsInputOptions(int sample_rate) {
  // At 48000 Hz this is -1024 / 48000, about -0.0213 s. As an input option it has to stand before
  // the -i it applies to.
  return {"-itsoffset",
          SecondsToText(-static_cast<double>(kAacFrameSamples) / std::max(sample_rate, 1))};
}

TArgs AdtsToM4aArgs(const std::string& adts, const std::string& out, int sample_rate) {
  TArgs args = {"-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
  const TArgs offset = AdtsInputOptions(sample_rate);
  args.insert(args.end(), offset.begin(), offset.end());
  args.insert(args.end(), {"-i", adts, "-map", "0:a:0", "-c", "copy", out});
  return args;
}
