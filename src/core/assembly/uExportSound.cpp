/*
 * Computes frame counts, layer mixes, codec choices and ffmpeg argument lists for the sound of an
 * edit, and leaves running ffmpeg to the callers. Exact sample counts hold it together: a
 * segment's budget is a whole number of frames, and a piece is later padded and cut to its own
 * whole number. SoundBatchArgs and BridgeEncodeArgs share PieceChains, which writes the filter
 * graph and the matching inputs side by side. ChooseSoundCodec settles the encoder and bit rate
 * that BridgeEncodeArgs takes. No state is kept between calls.
 */
#include "assembly/uExportSound.h"

#include <algorithm>
#include <cmath>

#include "base/uAppTypes.h"
#include "platform/uPaths.h"
#include "tools/uFfmpegCmd.h"

namespace {

// ffmpeg reads a number followed by "c" as the default layout for that many channels, so 6 gives
// "6c".
std::string ChannelLayoutName(int channels) {
  if (channels == 1) return "mono";
  if (channels == 2) return "stereo";
  return InvariantFormat("%dc", channels);
}

}  // namespace

std::vector<int64_t> SoundFrameBudgets(const TFlatSegmentArray& segments, int sample_rate) {
  std::vector<int64_t> budgets;
  budgets.reserve(segments.size());
  double position = 0;
  int64_t done = 0;
  for (const TFlatSegment& segment : segments) {
    position += segment.Duration;
    // Rounding the running end, not each duration, keeps the error from adding up. At rate 10,
    // four segments of 0.25 s end at 3, 5, 8 and 10 and get 3, 2, 3 and 2 frames; rounded singly
    // they would get 12 in all.
    const int64_t until = std::llround(static_cast<double>(sample_rate) * position);
    budgets.push_back(std::max<int64_t>(until - done, 0));
    // An end that moves backwards gives 0 frames and leaves done where it was, so frames already
    // handed out are not counted again.
    done = std::max(done, until);
  }
  return budgets;
}

double LayerGain(const TSegmentLayer& layer, int64_t f, int64_t frames) {
  // Also keeps the division by frames - 1 below away from zero.
  if (frames < 2) return layer.From;
  return layer.From +
         (layer.To - layer.From) * static_cast<double>(f) / static_cast<double>(frames - 1);
}

void MixLayerBlock(const std::vector<std::vector<int16_t>>& inputs, const TSegmentLayers& layers,
                   int64_t first, int64_t count, int64_t frames, int channels,
                   std::vector<int16_t>& out) {
  out.assign(static_cast<size_t>(count * channels), 0);
  // Sums stay in double until all layers are in. Clamping after each layer would turn 30000 +
  // 30000 - 30000 into 2767 instead of 30000.
  std::vector<double> sum(out.size(), 0.0);
  const size_t n = std::min(inputs.size(), layers.size());
  for (size_t j = 0; j < n; ++j) {
    const std::vector<int16_t>& samples = inputs[j];
    // Counts whole frames only, so channels must be at least 1 and an incomplete last frame is
    // ignored.
    const int64_t available = static_cast<int64_t>(samples.size()) / channels;
    const int64_t upto = std::min(count, available);
    for (int64_t f = 0; f < upto; ++f) {
      // The gain goes by the position in the whole segment, so a ramp runs on smoothly from one
      // block to the next.
      const double gain = LayerGain(layers[j], first + f, frames);
      for (int c = 0; c < channels; ++c) {
        const size_t at = static_cast<size_t>(f * channels + c);
        sum[at] += samples[at] * gain;
      }
    }
  }
  for (size_t i = 0; i < out.size(); ++i) {
    const double value = std::round(sum[i]);
    // The clamp must come before the cast: converting a double outside the 16-bit range is
    // undefined.
    out[i] = static_cast<int16_t>(std::clamp(value, -32768.0, 32767.0));
  }
}

TSoundPiece FileSoundPiece(const std::string& path, double start, double duration, double volume,
                           int64_t frames) {
  TSoundPiece piece;
  piece.Source = TSoundPiece::File;
  piece.Path = path;
  piece.Start = start;
  piece.Duration = duration;
  piece.Volume = volume;
  piece.Frames = frames;
  return piece;
}

namespace {

// The filter chains that play pieces one after another into the label out; their file inputs
// are appended to args, numbered on from input.
std::string PieceChains(const std::vector<TSoundPiece>& pieces, const std::string& prefix,
                        const std::string& out, int sample_rate, int channels, TArgs& args,
                        int& input) {
  const std::string rate = std::to_string(sample_rate);
  const std::string layout = ChannelLayoutName(channels);
  // concat needs the same format from all its inputs, so every chain, silence included, is brought
  // to this one.
  const std::string format = "aformat=sample_fmts=s16:channel_layouts=" + layout;
  std::string graph;
  std::string labels;
  for (size_t j = 0; j < pieces.size(); ++j) {
    const TSoundPiece& piece = pieces[j];
    std::string chain;
    if (piece.Source == TSoundPiece::Silence) {
      // Silence opens no input, so input does not advance here. The source is endless and ends
      // only through the atrim below.
      chain = "anullsrc=r=" + rate + ":cl=" + layout + "," + format;
    } else {
      if (piece.Source == TSoundPiece::File) {
        // Placed before -i, the seek and the length apply to this input alone.
        args.insert(args.end(), {"-ss", SecondsToText(piece.Start), "-t",
                                 SecondsToText(piece.Duration), "-i", piece.Path});
      } else if (piece.Source == TSoundPiece::Adts) {
        args.insert(args.end(), {"-f", "aac", "-i", piece.Path});
      } else {
        // Raw PCM has no header, so format, rate and channels must be stated.
        args.insert(args.end(), {"-f", "s16le", "-ar", rate, "-ac", std::to_string(channels), "-i",
                                 piece.Path});
      }
      // Placed by its time stamps from the stretch's start: a file whose sound starts after
      // its picture gets silence for the missing lead-in (only the first frame is compensated
      // so finely; later gaps under 0.1 s are left to the decoder).
      chain = "[" + std::to_string(input++) + ":a:0]aresample=" + rate + ":async=1:first_pts=0," +
              format;
      if (std::fabs(piece.Volume - 1) > 0.001) chain += ",volume=" + SecondsToText(piece.Volume);
      // Endless padding lets a short input reach Frames; without the atrim that follows, the chain
      // would never end.
      chain += ",apad";
    }
    // The prefix keeps labels apart when several bridges share one graph, as in "[b0s1]" and
    // "[b1s1]".
    const std::string label = "[" + prefix + "s" + std::to_string(j) + "]";
    // end_sample is exclusive: Skip 2048 with Frames 1000 keeps samples 2048 to 3047. atrim leaves
    // time stamps as they were, so they are reset to start at zero for concat.
    if (piece.Skip > 0 && piece.Source != TSoundPiece::Silence)
      chain += ",atrim=start_sample=" + std::to_string(piece.Skip) +
               ":end_sample=" + std::to_string(piece.Skip + piece.Frames) + ",asetpts=PTS-STARTPTS";
    else
      chain += ",atrim=end_sample=" + std::to_string(piece.Frames);
    graph += chain + label + ";";
    labels += label;
  }
  return graph + labels + "concat=n=" + std::to_string(pieces.size()) + ":v=0:a=1[" + out + "]";
}

// -nostdin stops ffmpeg from reading the console, and -y overwrites an existing output without
// asking.
TArgs QuietArgs() { return {"-hide_banner", "-nostdin", "-loglevel", "error", "-y"}; }

}  // namespace

TArgs SoundBatchArgs(const std::vector<TSoundPiece>& pieces, const std::string& out,
                     int sample_rate, int channels) {
  TArgs args = QuietArgs();
  int input = 0;
  const std::string graph = PieceChains(pieces, "", "out", sample_rate, channels, args, input);
  args.insert(args.end(), {"-filter_complex", graph, "-map", "[out]"});
  const TArgs progress = ProgressArgs();
  args.insert(args.end(), progress.begin(), progress.end());
  // Output options count only for the file name after them, so out must come last.
  args.insert(args.end(), {"-f", "s16le", "-ar", std::to_string(sample_rate), "-ac",
                           std::to_string(channels), out});
  return args;
}

TArgs BridgeEncodeArgs(const std::vector<TBridgeEncode>& bridges, int sample_rate, int channels,
                       const std::string& encoder, int kbps) {
  TArgs args = QuietArgs();
  std::string graph;
  int input = 0;
  for (size_t b = 0; b < bridges.size(); ++b) {
    if (b > 0) graph += ";";
    const std::string label = "b" + std::to_string(b);
    // input carries on across bridges: if the first opens inputs 0 and 1, the second starts at 2,
    // in step with the order of -i in args.
    graph += PieceChains(bridges[b].Pieces, label, label, sample_rate, channels, args, input);
  }
  args.insert(args.end(), {"-filter_complex", graph});
  for (size_t b = 0; b < bridges.size(); ++b) {
    // Codec, bit rate and format are repeated for each bridge, because ffmpeg applies them to the
    // next output only.
    args.insert(args.end(), {"-map", "[b" + std::to_string(b) + "]", "-c:a",
                             encoder.empty() ? "aac" : encoder});
    if (kbps > 0) args.insert(args.end(), {"-b:a", std::to_string(kbps) + "k"});
    args.insert(args.end(), {"-f", "adts", bridges[b].Out});
  }
  return args;
}

namespace {

bool IsLossless(const std::string& codec) {
  return codec == "flac" || codec == "alac" || codec.rfind("pcm_", 0) == 0;
}

}  // namespace

// The comparison is exact, so codec must already be in lower case, as ChooseSoundCodec passes it.
bool ContainerHoldsSound(const std::string& output, const std::string& codec) {
  const std::string ext = LowerAscii(ExtractFileExt(output));
  if (IsMp4Family(output)) {
    // ffmpeg also writes Vorbis into MP4 (a private object type players do not read) and FLAC
    // only as "experimental"; PCM not at all.
    for (const char* held : {"aac", "mp3", "ac3", "eac3", "alac", "opus"})
      if (codec == held) return true;
    return false;
  }
  if (ext == ".webm") return codec == "opus" || codec == "vorbis";
  return true;
}

int SoundBitRate(int channels, int64_t source_bps) {
  int kbps = 96 * (channels < 1 ? 2 : channels);
  if (source_bps > 0) {
    // Rounds up, so 127500 bit/s counts as 128. The floor of 8 is applied last: a 5000 bit/s
    // source gives 8, not 5.
    const int source_kbps = static_cast<int>((source_bps + 999) / 1000);
    kbps = std::max(8, std::min(kbps, source_kbps));
  }
  return kbps;
}

TSoundCodecChoice ChooseSoundCodec(
    const std::string& project_codec, const std::string& output, int channels, int64_t source_bps,
    const std::function<std::string(const std::string&)>& stable_encoder) {
  TSoundCodecChoice choice;
  const std::string codec = LowerAscii(project_codec.empty() ? "aac" : project_codec);
  std::string encoder = stable_encoder ? stable_encoder(codec) : "";
  // AAC skips both checks because it is the fallback itself. Without a stable_encoder function,
  // any other codec ends up here.
  if (codec != "aac" && encoder.empty()) {
    choice.Warning =
        "ВНИМАНИЕ: у ffmpeg нет надёжного кодировщика звука " + codec + ", звук будет в AAC.";
  } else if (codec != "aac" && !ContainerHoldsSound(output, codec)) {
    choice.Warning = "ВНИМАНИЕ: контейнер " + LowerAscii(ExtractFileExt(output)) +
                     " не принимает звук " + codec + ", звук будет в AAC.";
  }
  // An empty Warning doubles as the sign that the project's codec is kept.
  choice.Codec = choice.Warning.empty() ? codec : "aac";
  choice.Encoder = choice.Warning.empty() && !encoder.empty() ? encoder : "aac";
  // Asked again because after a fallback the first answer was for another codec; plain "aac"
  // remains if there is no answer.
  if (choice.Codec == "aac" && stable_encoder) {
    const std::string aac = stable_encoder("aac");
    if (!aac.empty()) choice.Encoder = aac;
  }
  const bool ipod = choice.Codec == "aac" || choice.Codec == "alac" || choice.Codec == "ac3" ||
                    choice.Codec == "eac3";
  choice.Extension = ipod ? ".m4a" : ".mka";
  choice.Kbps = IsLossless(choice.Codec) ? 0 : SoundBitRate(channels, source_bps);
  return choice;
}

int SoundRateOf(const TMediaInfo& master) {
  return master.sample_rate < 1 ? 48000 : master.sample_rate;
}

int SoundChannelsOf(const TMediaInfo& master) { return master.channels < 1 ? 2 : master.channels; }

TSoundCodecChoice ProjectSoundChoice(const TMediaInfo& master, const std::string& output,
                                     int channels) {
  // A master without sound passes an empty codec and a zero bit rate, which gives AAC with no
  // source cap: 192 kbit/s for stereo.
  return ChooseSoundCodec(master.has_audio ? master.audio_codec : "", output, channels,
                          master.has_audio ? master.audio_bitrate : 0, StableSoundEncoder);
}
