#include <algorithm>
#include <cmath>

#include "assembly/uExportSound.h"
#include "base/uAppTypes.h"
#include "tools/uFfmpegCmd.h"

namespace {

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
    const int64_t until = std::llround(static_cast<double>(sample_rate) * position);
    budgets.push_back(std::max<int64_t>(until - done, 0));
    done = std::max(done, until);
  }
  return budgets;
}

double LayerGain(const TSegmentLayer& layer, int64_t f, int64_t frames) {
  if (frames < 2) return layer.From;
  return layer.From + (layer.To - layer.From) * static_cast<double>(f) /
                          static_cast<double>(frames - 1);
}

void MixLayerBlock(const std::vector<std::vector<int16_t>>& inputs, const TSegmentLayers& layers,
                   int64_t first, int64_t count, int64_t frames, int channels,
                   std::vector<int16_t>& out) {
  out.assign(static_cast<size_t>(count * channels), 0);
  std::vector<double> sum(out.size(), 0.0);
  const size_t n = std::min(inputs.size(), layers.size());
  for (size_t j = 0; j < n; ++j) {
    const std::vector<int16_t>& samples = inputs[j];
    const int64_t available = static_cast<int64_t>(samples.size()) / channels;
    const int64_t upto = std::min(count, available);
    for (int64_t f = 0; f < upto; ++f) {
      const double gain = LayerGain(layers[j], first + f, frames);
      for (int c = 0; c < channels; ++c) {
        const size_t at = static_cast<size_t>(f * channels + c);
        sum[at] += samples[at] * gain;
      }
    }
  }
  for (size_t i = 0; i < out.size(); ++i) {
    const double value = std::round(sum[i]);
    out[i] = static_cast<int16_t>(std::clamp(value, -32768.0, 32767.0));
  }
}

TArgs SoundBatchArgs(const std::vector<TSoundPiece>& pieces, const std::string& out,
                     int sample_rate, int channels) {
  TArgs args = {"-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
  const std::string rate = std::to_string(sample_rate);
  const std::string layout = ChannelLayoutName(channels);
  const std::string format = "aformat=sample_fmts=s16:channel_layouts=" + layout;
  std::string graph;
  std::string labels;
  int input = 0;
  for (size_t j = 0; j < pieces.size(); ++j) {
    const TSoundPiece& piece = pieces[j];
    std::string chain;
    if (piece.Source == TSoundPiece::Silence) {
      chain = "anullsrc=r=" + rate + ":cl=" + layout + "," + format;
    } else {
      if (piece.Source == TSoundPiece::File) {
        args.insert(args.end(), {"-ss", SecondsToText(piece.Start), "-t",
                                 SecondsToText(piece.Duration), "-i", piece.Path});
      } else {
        args.insert(args.end(), {"-f", "s16le", "-ar", rate, "-ac", std::to_string(channels),
                                 "-i", piece.Path});
      }
      chain = "[" + std::to_string(input++) + ":a:0]aresample=" + rate + "," + format;
      if (std::fabs(piece.Volume - 1) > 0.001) chain += ",volume=" + SecondsToText(piece.Volume);
      chain += ",apad";
    }
    const std::string label = "[s" + std::to_string(j) + "]";
    graph += chain + ",atrim=end_sample=" + std::to_string(piece.Frames) + label + ";";
    labels += label;
  }
  graph += labels + "concat=n=" + std::to_string(pieces.size()) + ":v=0:a=1[out]";
  args.insert(args.end(), {"-filter_complex", graph, "-map", "[out]"});
  const TArgs progress = ProgressArgs();
  args.insert(args.end(), progress.begin(), progress.end());
  args.insert(args.end(), {"-f", "s16le", "-ar", rate, "-ac", std::to_string(channels), out});
  return args;
}
