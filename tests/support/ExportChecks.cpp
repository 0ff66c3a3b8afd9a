/*
 * Measures finished media files by running ffprobe and ffmpeg on them and turning their text or
 * raw output into packets, hashes, small grey pictures and samples. The bool functions return
 * false when a tool or a read fails, while the functions on pictures and samples only calculate.
 * GreyFrames joins two of these paths, decoded pictures and packet times, so that each picture has
 * its time. MakeSyncSource writes a clip whose white frames and beeps start together once a
 * second; GreyFrames with FlashTimes and MonoSamples with BeepTimes find them again, so picture
 * and sound can be compared in seconds.
 */
#include "ExportChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

#include "MediaFixtures.h"
#include "RunTool.h"
#include "base/uAppTypes.h"
#include "platform/uPaths.h"

namespace {

// Keeps empty fields, so "a,,b" gives three and an empty line gives one. There is always a first
// field, which SpanOf relies on. Quotes have no special meaning.
std::vector<std::string> SplitCsv(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t comma = line.find(',', start);
    fields.push_back(
        line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return fields;
}

// ffprobe prints N/A for a value it does not have; such text becomes the fallback.
double Number(const std::string& text, double fallback = 0) {
  double value = 0;
  return InvariantToDouble(text, value) ? value : fallback;
}

// Replaces the old content of bytes. An empty file is a success with no bytes.
bool ReadBinary(const std::string& path, std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  bytes.clear();
  uint8_t block[65536];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0)
    bytes.insert(bytes.end(), block, block + got);
  std::fclose(file);
  return true;
}

// ffprobe's csv lines of one kind of section; side-data lines are skipped.
bool ProbeLines(const TArgs& args, std::vector<std::string>& lines, std::string& error) {
  // A line is kept only if it has a comma, so a query through here must ask for at least two
  // fields. On failure lines keeps its old content.
  std::vector<std::string> out;
  if (!RunFixtureFfprobe(args, out, error)) return false;
  lines.clear();
  for (const std::string& line : out)
    if (line.find(',') != std::string::npos) lines.push_back(line);
  return true;
}

// ok tells a failed ffprobe run from a stream that is not there: the second leaves ok true and
// Present false.
TStreamSpan SpanOf(const std::string& path, const std::string& stream, std::string& error,
                   bool& ok) {
  TStreamSpan span;
  std::vector<std::string> lines;
  ok = ProbeLines({"-v", "error", "-select_streams", stream, "-show_entries",
                   "packet=pts_time,duration_time", "-of", "csv=p=0", path},
                  lines, error);
  if (!ok) return span;
  span.Start = std::numeric_limits<double>::infinity();
  span.End = -span.Start;
  for (const std::string& line : lines) {
    const std::vector<std::string> f = SplitCsv(line);
    double pts = 0;
    // A packet without a time cannot widen the span and is not counted either.
    if (!InvariantToDouble(f[0], pts)) continue;
    const double duration = f.size() > 1 ? Number(f[1]) : 0;
    span.Present = true;
    span.Packets++;
    span.Start = std::min(span.Start, pts);
    // Packets come in decoding order, so the last one need not end last. With times 0, 0.12, 0.04,
    // 0.08 and 0.04 s each, the end is 0.16 and not 0.12.
    span.End = std::max(span.End, pts + duration);
  }
  // Puts the defaults back, so the infinities used as starting values do not reach the caller.
  if (!span.Present) span = TStreamSpan{};
  return span;
}

}  // namespace

// Packets stay in file order, which is decoding order. The hash covers the compressed data, so a
// packet copied unchanged into another file keeps it, while an encoded one usually does not.
bool VideoPackets(const std::string& path, std::vector<TCheckPacket>& packets, std::string& error) {
  std::vector<std::string> lines;
  if (!ProbeLines(
          {"-v", "error", "-select_streams", "v:0", "-show_data_hash", "MD5", "-show_entries",
           "packet=pts_time,duration_time,flags,data_hash", "-of", "csv=p=0", path},
          lines, error))
    return false;
  packets.clear();
  for (const std::string& line : lines) {
    const std::vector<std::string> f = SplitCsv(line);
    if (f.size() < 4) continue;
    TCheckPacket packet;
    packet.Pts = Number(f[0], -1);
    packet.Duration = Number(f[1]);
    packet.Key = f[2].find('K') != std::string::npos;
    // D marks a packet to be discarded: it is decoded but not shown, and GreyFrames leaves it out
    // of its times.
    packet.Hidden = f[2].find('D') != std::string::npos;
    packet.Hash = f[3];
    packets.push_back(packet);
  }
  return true;
}

// Hashes the decoded pictures, not the packets, so equal pixels in the same format give equal
// hashes however they were compressed.
bool FrameHashes(const std::string& path, std::vector<std::string>& hashes, std::string& error) {
  TToolRun run = RunTool(FixtureFfmpeg(), {"-hide_banner", "-nostdin", "-loglevel", "error", "-i",
                                           path, "-map", "0:v:0", "-f", "framemd5", "-"});
  if (run.ExitCode != 0) {
    error = run.Err;
    return false;
  }
  hashes.clear();
  size_t start = 0;
  while (start < run.Out.size()) {
    size_t end = run.Out.find('\n', start);
    if (end == std::string::npos) end = run.Out.size();
    const std::string line = run.Out.substr(start, end - start);
    start = end + 1;
    // framemd5 starts with header lines marked by '#'. In the others the hash is the last field,
    // padded with spaces.
    if (line.empty() || line[0] == '#') continue;
    const size_t comma = line.rfind(',');
    if (comma == std::string::npos) continue;
    std::string hash = line.substr(comma + 1);
    hash.erase(0, hash.find_first_not_of(' '));
    hashes.push_back(hash);
  }
  return true;
}

// ffmpeg can report damage, carry on and still exit with 0, so a true result means only that the
// run came to its end. The caller has to look at errors as well.
bool DecodeErrors(const std::string& path, std::string& errors) {
  TToolRun run =
      RunTool(FixtureFfmpeg(), {"-nostdin", "-v", "error", "-i", path, "-f", "null", "-"});
  errors = run.Err;
  return run.Started && run.ExitCode == 0;
}

bool FileSpans(const std::string& path, TFileSpans& spans, std::string& error) {
  bool ok = true;
  spans.Video = SpanOf(path, "v:0", error, ok);
  if (!ok) return false;
  spans.Audio = SpanOf(path, "a:0", error, ok);
  if (!ok) return false;
  std::vector<std::string> out;
  // Asks ffprobe directly, because the answer is a single number without a comma and ProbeLines
  // would drop it.
  if (!RunFixtureFfprobe(
          {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path}, out, error))
    return false;
  spans.FormatDuration = out.empty() ? 0 : Number(out[0]);
  return true;
}

// A file without a video stream also gives false, and error then stays as it was.
bool FirstVideoStream(const std::string& path, TStreamInfo& info, std::string& error) {
  std::vector<std::string> lines;
  if (!ProbeLines({"-v", "error", "-select_streams", "v:0", "-show_entries",
                   "stream=codec_name,width,height", "-of", "csv=p=0", path},
                  lines, error) ||
      lines.empty())
    return false;
  const std::vector<std::string> f = SplitCsv(lines[0]);
  if (f.size() < 3) return false;
  info.Codec = f[0];
  info.Width = static_cast<int>(Number(f[1]));
  info.Height = static_cast<int>(Number(f[2]));
  return true;
}

bool GreyPictures(const std::string& path, const std::string& work_folder, int width, int height,
                  std::vector<std::vector<uint8_t>>& pictures, std::string& error) {
  // The name is fixed, so two calls running at the same time need different work folders.
  const std::string raw = IncludeTrailingDelimiter(work_folder) + "grey_frames.raw";
  // Passthrough keeps ffmpeg from repeating or dropping frames to hold a steady rate, so there is
  // one picture for each decoded frame.
  if (!RunFixtureFfmpeg({"-i", path, "-map", "0:v:0", "-fps_mode", "passthrough", "-vf",
                         InvariantFormat("scale=%d:%d:flags=area,format=gray", width, height), "-f",
                         "rawvideo", raw},
                        error))
    return false;
  std::vector<uint8_t> bytes;
  if (!ReadBinary(raw, bytes)) {
    error = "no frames file";
    return false;
  }
  DeleteFileIfExists(raw);
  pictures.clear();
  // Grey takes one byte a pixel: 64 x 36 gives 2304 bytes a picture. Bytes at the end that do not
  // fill a picture are ignored.
  const size_t size = static_cast<size_t>(width) * height;
  for (size_t at = 0; at + size <= bytes.size(); at += size)
    pictures.emplace_back(bytes.begin() + at, bytes.begin() + at + size);
  return true;
}

bool GreyFrames(const std::string& path, const std::string& work_folder, int width, int height,
                TGreyFrames& frames, std::string& error) {
  frames = TGreyFrames{};
  frames.Width = width;
  frames.Height = height;
  if (!GreyPictures(path, work_folder, width, height, frames.Frames, error)) return false;
  std::vector<TCheckPacket> packets;
  if (!VideoPackets(path, packets, error)) return false;
  for (const TCheckPacket& packet : packets)
    if (!packet.Hidden) frames.Times.push_back(packet.Pts);
  // Pictures come out of the decoder in display order but packets in decoding order, so the times
  // must be sorted before the two lists match.
  std::sort(frames.Times.begin(), frames.Times.end());
  // An MP4 edit list hides the packets before its first shown frame: decoded, never shown.
  size_t hidden = 0;
  while (frames.Times.size() - hidden > frames.Frames.size() && frames.Times[hidden] < 0) ++hidden;
  // With 52 times starting at -0.08 and -0.04 and 50 pictures, the first two go. The count stops
  // as soon as the numbers agree or a time is no longer negative.
  frames.Times.erase(frames.Times.begin(), frames.Times.begin() + static_cast<long>(hidden));
  // Any difference left is an error and not trimmed away, because Times[i] must belong to
  // Frames[i] for the functions that use both.
  if (frames.Times.size() != frames.Frames.size()) {
    error = InvariantFormat("%zu packets, %zu decoded frames", frames.Times.size(),
                            frames.Frames.size());
    return false;
  }
  return true;
}

// t counts from the first frame, whatever its own time is. With times 5.00, 5.04 and 5.08, t =
// 0.05 gives 1; a t before 0 gives -1 and one past the end gives the last frame. The small
// allowance keeps rounding from choosing the frame before.
int FrameShownAt(const TGreyFrames& frames, double t) {
  int shown = -1;
  for (size_t i = 0; i < frames.Times.size(); ++i)
    if (frames.Times[i] - frames.Times[0] <= t + 1e-6) shown = static_cast<int>(i);
  return shown;
}

// In decibels, higher is closer. Identical pictures get 100 instead of a division by zero, and a
// difference of 16 in every pixel gives about 24. Empty pictures or different sizes give 0.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
  }
  const double mse = sum / a.size();
  return mse <= 1e-12 ? 100.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Of equal matches the first wins. Psnr does not go below 0, so -1 comes back only when there are
// no candidates.
int NearestFrame(const std::vector<uint8_t>& picture,
                 const std::vector<std::vector<uint8_t>>& candidates) {
  int best = -1;
  double best_psnr = -1;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const double value = Psnr(picture, candidates[i]);
    if (value > best_psnr) {
      best_psnr = value;
      best = static_cast<int>(i);
    }
  }
  return best;
}

double MeanLevel(const std::vector<uint8_t>& picture) {
  if (picture.empty()) return 0;
  double sum = 0;
  for (uint8_t v : picture) sum += v;
  return sum / picture.size();
}

bool MonoSamples(const std::string& path, const std::string& work_folder, int sample_rate,
                 std::vector<int16_t>& samples, std::string& error) {
  const std::string raw = IncludeTrailingDelimiter(work_folder) + "mono_samples.raw";
  if (!RunFixtureFfmpeg({"-i", path, "-map", "0:a:0", "-ac", "1", "-ar",
                         std::to_string(sample_rate), "-f", "s16le", raw},
                        error))
    return false;
  std::vector<uint8_t> bytes;
  if (!ReadBinary(raw, bytes)) {
    error = "no samples file";
    return false;
  }
  DeleteFileIfExists(raw);
  // Two bytes a sample, low byte first, whatever the byte order of the machine: 0x34, 0x12 becomes
  // 0x1234.
  samples.resize(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return true;
}

bool MakeSyncSource(const std::string& path, double duration, int width, int height, int gop,
                    std::string& error) {
  const std::string d = SecondsToText(duration);
  const std::string g = std::to_string(gop);
  // At 25 frames a second every 25th frame is filled white, and the 1000 Hz tone sounds for the
  // first 0.04 s of each second, exactly one frame long. Equal -g and -keyint_min with scene
  // detection off put key frames at a fixed distance; otherwise the flashes could add their own.
  // The backslashes keep commas inside an expression from ending the filter.
  return RunFixtureFfmpeg(
      {"-f",
       "lavfi",
       "-i",
       InvariantFormat("testsrc2=s=%dx%d:r=25:d=%s,drawbox=x=0:y=0:w=iw:h=ih:color=white:"
                       "t=fill:enable='eq(mod(n\\,25)\\,0)'",
                       width, height, d.c_str()),
       "-f",
       "lavfi",
       "-i",
       "aevalsrc='0.5*sin(2*PI*1000*t)*lt(mod(t\\,1)\\,0.04)':s=48000:c=stereo:d=" + d,
       "-c:v",
       "libx264",
       "-preset",
       "veryfast",
       "-g",
       g,
       "-keyint_min",
       g,
       "-sc_threshold",
       "0",
       "-pix_fmt",
       "yuv420p",
       "-c:a",
       "aac",
       "-b:a",
       "128k",
       "-shortest",
       path},
      error);
}

// Lists every bright frame, so a flash that lasts two frames gives two times. Needs frames as
// GreyFrames leaves them on success, with one time for each picture.
std::vector<double> FlashTimes(const TGreyFrames& frames) {
  std::vector<double> times;
  for (size_t i = 0; i < frames.Frames.size(); ++i)
    if (MeanLevel(frames.Frames[i]) > 200) times.push_back(frames.Times[i]);
  return times;
}

std::vector<double> BeepTimes(const std::vector<int16_t>& samples, int sample_rate) {
  // An onset is a loud sample with no loud one in the tenth of a second before it.
  std::vector<double> times;
  const int64_t quiet_needed = sample_rate / 10;
  // Starts far enough back for a beep on the very first sample to count.
  int64_t last_loud = -quiet_needed;
  for (size_t i = 0; i < samples.size(); ++i) {
    if (std::abs(static_cast<int>(samples[i])) <= 3000) continue;
    const int64_t at = static_cast<int64_t>(i);
    if (at - last_loud >= quiet_needed) times.push_back(static_cast<double>(i) / sample_rate);
    // Moves on with every loud sample, so the zero crossings within a beep do not start a new one.
    // At 48000 Hz the gap has to reach 4800 samples, and the wave crosses zero every 24.
    last_loud = at;
  }
  return times;
}

// Looks only at the direct entries of the folder, which must exist because the iterator throws
// otherwise. Each leftover is reported by itself.
void ExpectNoExportTempFolders(const std::string& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    EXPECT_EQ(entry.path().filename().string().rfind(".ruko-temp-", 0), std::string::npos)
        << "left behind: " << entry.path();
}
