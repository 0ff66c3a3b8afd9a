// The arithmetic of the export's sound: how many sample frames each sound segment gets, the
// gain of a layer along its segment, the mixing of one block of layers, and the single ffmpeg
// command that decodes all plain segments of the edit into one raw PCM stream. Pure functions;
// TExportThread (uExportAudio.cpp) uses them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "assembly/uFlatTypes.h"
#include "tools/uProcRunner.h"

// Sample frames per segment at sample_rate. Each segment gets round(R x end) - round(R x start)
// of its place in the edit, so the sum is round(R x total) whatever the number of segments
// and no rounding accumulates.
std::vector<int64_t> SoundFrameBudgets(const TFlatSegmentArray& segments, int sample_rate);

// A layer's gain at sample frame f of frames: From when frames < 2, otherwise linear from From
// at the first frame to To at the last.
double LayerGain(const TSegmentLayer& layer, int64_t f, int64_t frames);

// Mixes count frames starting at frame first of a segment of frames frames. inputs[j] holds
// layer j's interleaved 16-bit samples for this block; a layer with fewer samples contributes
// nothing past its end. The sum of sample x gain is rounded and clamped to 16 bits.
void MixLayerBlock(const std::vector<std::vector<int16_t>>& inputs, const TSegmentLayers& layers,
                   int64_t first, int64_t count, int64_t frames, int channels,
                   std::vector<int16_t>& out);

// One input of the batch decode: a stretch of a file, a raw PCM file made earlier (a mix), or
// silence; each is cut or padded to exactly Frames sample frames.
struct TSoundPiece {
  enum TSource { File, RawPcm, Silence };
  TSource Source = Silence;
  std::string Path;
  double Start = 0;
  double Duration = 0;
  double Volume = 1;
  int64_t Frames = 0;
};

// ffmpeg arguments decoding the pieces in order into one raw 16-bit stream at sample_rate and
// channels, written to out.
TArgs SoundBatchArgs(const std::vector<TSoundPiece>& pieces, const std::string& out,
                     int sample_rate, int channels);
