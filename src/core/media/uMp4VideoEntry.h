// The stream header of an MP4/MOV file's first video track, straight from its header: the
// track's time scale and the sample entry with its decoder configuration record (for H.264 the
// "avcC" box, the parameter sets a stream copy keeps). Reads only box headers and the sample
// description, never the media data.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "media/uMp4Boxes.h"

struct TMp4VideoEntry {
  uint32_t SampleEntry = 0;       // "avc1", "avc3", "hvc1", ... as FourCC
  uint32_t Timescale = 0;         // ticks per second of the track (ffmpeg's time base 1/Timescale)
  std::vector<uint8_t> Config;    // the configuration record's content ("avcC"), may be empty
  std::vector<uint8_t> EntryBox;  // the whole sample entry box, header included
  // The track header's matrix, width and height as stored (9 + 2 32-bit words); HasDisplay
  // false when the track has no readable "tkhd".
  std::array<uint8_t, 44> Display{};
  bool HasDisplay = false;
};

// False when there is no moov, no video track with a time scale and a sample description, or a
// box does not fit.
[[nodiscard]] bool ReadMp4VideoEntry(TByteSource& source, TMp4VideoEntry& entry);
[[nodiscard]] bool ReadMp4VideoEntry(const std::string& file, TMp4VideoEntry& entry);
// The same for the first track of another handler ("soun"): its time scale and sample entry.
[[nodiscard]] bool ReadMp4TrackEntry(const std::string& file, uint32_t handler,
                                     TMp4VideoEntry& entry);
