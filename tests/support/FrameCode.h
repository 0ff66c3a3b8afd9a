// Sources whose every frame carries its own number, drawn as a row of black and white bands
// (bit k of the frame number in band k), and the reading of those numbers back from a file:
// which source frame an output shows at each time, independent of how alike two frames look.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/uProcRunner.h"

inline constexpr int kFrameCodeBits = 12;  // numbers up to 4095

// The lavfi source of a numbered picture: width x height at rate ("25", "30000/1001") for
// duration seconds, its first frame numbered first_number.
std::string FrameCodeSource(int width, int height, const std::string& rate, double duration,
                            int first_number = 0);

// The numbered frames of a file in presentation order, with their times counted from the
// file's own start; -1 for a frame whose bands cannot be read (a blend, black, another picture).
struct TShownNumbers {
  std::vector<double> Times;
  std::vector<int> Numbers;
  // The number on screen at t of the file's timeline (from its first frame), -2 before it.
  int At(double t) const;
};
bool ReadFrameNumbers(const std::string& path, const std::string& work_folder, TShownNumbers& shown,
                      std::string& error);
// The number a picture scaled down to its kFrameCodeBits bands (grey, one byte each) carries;
// -1 when a band is neither black nor white.
int FrameNumberOfBands(const std::vector<uint8_t>& bands);
