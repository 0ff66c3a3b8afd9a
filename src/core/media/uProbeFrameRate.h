// The frame rate a user would call a video stream's, from the two rates ffprobe gives:
// r_frame_rate, the smallest rate on which every time stamp lies (for a variable-rate stream
// that is its time base, such as 90000/1), and avg_frame_rate, frames over duration (for a
// short variable-rate file a frame's length off a standard rate), and the frame count over the
// duration that mkvmerge writes into a Matroska stream's statistics tags (its rates both come
// from the first frame's length, which a variable-rate stream does not keep).
#pragma once

#include <cstdint>
#include <string>

struct TFrameRate {
  int32_t num = 0;
  int32_t den = 0;

  bool Known() const { return num > 0 && den > 0; }
  double Value() const { return Known() ? static_cast<double>(num) / den : 0; }
  bool operator==(const TFrameRate&) const = default;
};

// "30000/1001" -> 30000/1001; "25" -> 25/1; a side that does not convert becomes 0; any other
// text 0/0.
TFrameRate ReadFrameRateText(const std::string& text);

// The standard rate (24000/1001, 25/1, 30000/1001, 60/1, ...) that rate stands for, or 0/0
// when it is none: within 2 % of a whole rate, within 0.02 % of a 1000/1001 one (an average
// that close is not a whole rate with frames dropped).
TFrameRate StandardFrameRateNear(double rate);

// Frames per second from the statistics tags NUMBER_OF_FRAMES ("50") and DURATION
// ("00:00:01.980000000"); 0 when either is missing or does not read.
double CountedFrameRate(const std::string& frames, const std::string& duration);

// The rate of the stream: r_frame_rate where the average is unknown, the same, or within 5 % of
// a rate in whole thousandths or 1000/1001 parts (a constant-rate stream keeps its exact rate);
// otherwise the average, as the standard rate it stands for where it is one. The average is
// counted_rate where it is known (above 0), else avg_frame_rate. A rate above what a project may
// hold is unknown (0/0).
TFrameRate StreamFrameRate(const std::string& r_frame_rate, const std::string& avg_frame_rate,
                           double counted_rate);
