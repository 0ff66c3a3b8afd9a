// Pictures that show which way up they are and which frame they are, and the reading of a
// decoded file as a viewer sees it (turned by its rotation, as players turn it). Each picture
// carries its frame number as six cells across its middle (bit c of n lit in cell c) on a
// grey ground and a black mark in its upright top-left corner; fitting pads are black.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TUpright {
  int Width = 0, Height = 0;  // as a viewer sees the picture
};

// A 2 s 25 fps source whose upright picture is Width x Height, stored turned so that a player
// turning it by rotation (0 or 90) shows it upright, as a phone writes it: the rotation in the
// MP4's track header. H.264 with keyframes every second, 48 kHz stereo AAC.
bool MakeTurnedSource(const std::string& path, TUpright upright, int rotation, std::string& error);

// A PNG of such a source's first picture, upright (a still has no rotation).
bool MakeMarkedPicture(const std::string& path, TUpright upright, std::string& error);

// One decoded picture as shown, grey, with its time from the file's first frame.
struct TShownFrame {
  int Width = 0, Height = 0;
  std::vector<uint8_t> Pixels;
  double Time = 0;
  int At(int x, int y) const { return Pixels[static_cast<size_t>(y) * Width + x]; }
};

// Every picture of path's first video stream in presentation order.
bool ShownFrames(const std::string& path, const std::string& work_folder,
                 std::vector<TShownFrame>& frames, std::string& error);

struct TRect {
  int X = 0, Y = 0, Width = 0, Height = 0;
};

// Where a picture of upright size lands in a frame of W x H: whole when the shapes agree,
// else scaled to fit and centred between black pads.
TRect FittedRect(TUpright picture, int W, int H);

// What a viewer reads off one frame: the picture's place (the lit part of the frame), the
// corner its mark is in (0 top left, 1 top right, 2 bottom right, 3 bottom left; -1 none or
// several) and its frame number.
struct TReading {
  TRect Picture;
  int MarkCorner = -1;
  int Frame = -1;
};
TReading ReadFrame(const TShownFrame& frame);
