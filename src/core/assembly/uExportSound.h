// The arithmetic of the export's sound: how many sample frames each sound segment gets, the
// gain of a layer along its segment, the mixing of one block of layers, and the single ffmpeg
// command that decodes all plain segments of the edit into one raw PCM stream. Pure functions;
// TExportThread (uExportAudio.cpp) uses them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "assembly/uFlatTypes.h"
#include "model/uMediaTypes.h"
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
  // Adts: raw AAC frames written out of a source, decoded from the first of them.
  enum TSource { File, RawPcm, Silence, Adts };
  TSource Source = Silence;
  std::string Path;
  double Start = 0;
  double Duration = 0;
  double Volume = 1;
  int64_t Frames = 0;
  int64_t Skip = 0;  // frames dropped before the Frames taken (a decode started early)
};

TSoundPiece FileSoundPiece(const std::string& path, double start, double duration, double volume,
                           int64_t frames);

// ffmpeg arguments decoding the pieces in order into one raw 16-bit stream at sample_rate and
// channels, written to out.
TArgs SoundBatchArgs(const std::vector<TSoundPiece>& pieces, const std::string& out,
                     int sample_rate, int channels);

// One encoded bridge of a copied sound: its pieces played in order, encoded into Out (ADTS).
struct TBridgeEncode {
  std::vector<TSoundPiece> Pieces;
  std::string Out;
};

// One ffmpeg run that decodes and encodes several bridges, each into its own ADTS file with
// encoder at kbps (0: no bit rate given).
TArgs BridgeEncodeArgs(const std::vector<TBridgeEncode>& bridges, int sample_rate, int channels,
                       const std::string& encoder, int kbps);

// How the rebuilt sound is encoded: the project's codec when ffmpeg has a stable encoder for it
// and the output container holds it, otherwise AAC; into an intermediate file whose container
// takes that codec (".m4a" where the iPod muxer does, else Matroska audio ".mka").
struct TSoundCodecChoice {
  std::string Codec;      // the codec written
  std::string Encoder;    // ffmpeg's encoder for it
  std::string Extension;  // of the intermediate sound file
  int Kbps = 0;           // bit rate; 0 for lossless codecs (no bit rate given)
  std::string Warning;    // why the project's codec was not used; empty when it was
};

// Whether a container (by the output's extension) holds a sound codec. MP4 takes what the ISO
// family standardises (AAC, MP3, AC-3, E-AC-3, ALAC, Opus); Matroska takes every codec here;
// other extensions are trusted with the codec.
bool ContainerHoldsSound(const std::string& output, const std::string& codec);

// 96 kbit/s per channel, never more than source_bps (bits per second) when that is known (> 0).
int SoundBitRate(int channels, int64_t source_bps);

// The rate and channels of the sound an assembly with master builds.
int SoundRateOf(const TMediaInfo& master);
int SoundChannelsOf(const TMediaInfo& master);
// The choice for master's sound written into output.
TSoundCodecChoice ProjectSoundChoice(const TMediaInfo& master, const std::string& output,
                                     int channels);

// The choice for the project's sound codec (empty: AAC) and output. stable_encoder gives
// ffmpeg's stable encoder for a codec or empty (StableSoundEncoder in the program).
TSoundCodecChoice ChooseSoundCodec(
    const std::string& project_codec, const std::string& output, int channels, int64_t source_bps,
    const std::function<std::string(const std::string&)>& stable_encoder);
