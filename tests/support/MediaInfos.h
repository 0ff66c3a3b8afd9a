// What ffprobe would report for the files tests pretend to have, built in memory: tests that
// need no real file start from these and change only the fields they are about.
#pragma once

#include "model/uMediaTypes.h"

// An ordinary camera file: MP4, H.264 yuv420p at 25 fps, AAC stereo sound at 48 kHz.
TMediaInfo VideoInfo(double duration = 100, int width = 64, int height = 36);
// The same file without its sound.
TMediaInfo SilentVideoInfo(double duration = 100, int width = 64, int height = 36);
// A still PNG picture.
TMediaInfo PictureInfo(int width = 40, int height = 40);
