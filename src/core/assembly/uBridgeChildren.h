// The ffmpeg children a copied sound's bridges are fed through (uExportBridgePipes.cpp): the
// decoder of the snippets and the encoder of the bridges, one of each per worker, and how the
// editor has them started ahead of the next assembly.
#pragma once

#include "assembly/uExportSound.h"
#include "model/uMediaTypes.h"
#include "tools/uWarmProcesses.h"

// ADTS frames in on pipe:3, rate-Hz channels-channel 16-bit samples out on pipe:4.
TWarmProcesses::TShape BridgeDecoderShape(int rate, int channels);
// Those samples in on pipe:3, the choice's encoder's ADTS frames out on pipe:4.
TWarmProcesses::TShape BridgeEncoderShape(int rate, int channels, const TSoundCodecChoice& choice);

// Asks the shared pool for the children an assembly with master's sound and stretches workers
// will take (none when its sound is not AAC); it works them out on its own thread.
void WarmBridgeChildren(const TMediaInfo& master, int stretches);
