// A picture's display rotation: how a player turns the stored picture to show it (a phone
// stores its portrait clips landscape and asks for a quarter turn). Degrees counter-clockwise,
// 0..359, the way ffprobe reports a display matrix.
#pragma once

#include <nlohmann/json.hpp>

// 0..359 for any whole number of degrees.
int NormalRotation(int degrees);

// A stream's rotation from ffprobe's JSON: the display matrix's side data, else the older
// "rotate" tag; 0 when neither is there.
int StreamRotation(const nlohmann::json& stream);

// The size a picture stored at width x height is shown at: a quarter turn swaps the sides.
// Other angles leave them (ffmpeg turns only by quarter turns).
void DisplayedSize(int width, int height, int rotation, int& shown_width, int& shown_height);
