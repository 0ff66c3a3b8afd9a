// What the insert tests measure in a produced file, the way a user would check it with
// ffprobe and ffmpeg: decoded frame counts, where each stream starts and ends, what a decode
// prints, and the brightness of every frame. Also flat-colour sources whose brightness is known.
#pragma once

#include <string>
#include <vector>

#include "model/uMediaTypes.h"

// Decoded frames of the first video stream (ffprobe -count_frames); -1 when it cannot tell.
int CountVideoFrames(const std::string& path);
// The earliest packet time of the stream ("v:0", "a:0"); NaN when it has no packets.
double StreamStart(const std::string& path, const std::string& stream);
// Where the first sound stream ends: the latest packet time plus its duration; -1 without one.
double SoundEnd(const std::string& path);
// What "ffmpeg -v error -i OUT -f null -" prints (with the exit code when it fails); empty for
// a clean file.
std::string DecodeMessages(const std::string& path);
// Average luma (0..255) of every decoded frame, in order.
std::vector<double> FrameLuma(const std::string& path);
// A picture of one colour ("white", "black", "gray") with a sine tone, H.264 + AAC, 25 fps.
bool MakeFlatVideo(const std::string& path, const std::string& colour, double duration, int width,
                   int height, std::string& error);
// The master the insert tests generate for: 64x36 H.264 yuv420p at 25 fps, AAC 48 kHz stereo.
TMediaInfo InsertTestMaster();
