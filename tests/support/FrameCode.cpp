/*
 * Writes a frame's number into its picture as binary bands and reads it back by shrinking a
 * decoded picture to one byte per band. Band k is white when bit k is set, so frame 5 has bands 0
 * and 2 white.
 */
#include "FrameCode.h"

#include "ExportChecks.h"
#include "base/uAppTypes.h"

std::string FrameCodeSource(int width, int height, const std::string& rate, double duration,
                            int first_number) {
  // A band per bit across the width; the encoder keeps flat bands intact at any quality.
  return InvariantFormat(
      "nullsrc=size=%dx%d:rate=%s:duration=%s,format=gray,"
      "geq=lum='255*mod(floor((N+%d)/pow(2,floor(X*%d/W))),2)',format=yuv420p",
      width, height, rate.c_str(), SecondsToText(duration).c_str(), first_number, kFrameCodeBits);
}

bool ReadFrameNumbers(const std::string& path, const std::string& work_folder, TShownNumbers& shown,
                      std::string& error) {
  TGreyFrames frames;
  if (!GreyFrames(path, work_folder, kFrameCodeBits, 1, frames, error)) return false;
  shown = TShownNumbers{};
  for (size_t i = 0; i < frames.Frames.size(); ++i) {
    shown.Numbers.push_back(FrameNumberOfBands(frames.Frames[i]));
    // Times are shifted so the first frame is at 0, which is what At expects of t.
    shown.Times.push_back(frames.Times[i] - frames.Times[0]);
  }
  return true;
}

int FrameNumberOfBands(const std::vector<uint8_t>& bands) {
  if (bands.size() < static_cast<size_t>(kFrameCodeBits)) return -1;
  int number = 0;
  for (int bit = 0; bit < kFrameCodeBits; ++bit) {
    const int level = bands[bit];
    // One grey band (65 to 191) rejects the whole picture, since a wrong bit would give a
    // plausible but false number.
    if (level > 64 && level < 192) return -1;
    if (level >= 192) number |= 1 << bit;
  }
  return number;
}

int TShownNumbers::At(double t) const {
  int number = -2;
  // The last entry that starts by t wins; the 1e-6 absorbs rounding when t is meant to equal a
  // frame's time.
  for (size_t i = 0; i < Times.size(); ++i)
    if (Times[i] <= t + 1e-6) number = Numbers[i];
  return number;
}
