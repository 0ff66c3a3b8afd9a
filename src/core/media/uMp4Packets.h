// Every packet of the picture and sound tracks of an MP4/MOV file straight from its sample
// tables ("stts", "ctts", "stss", "stsz"/"stz2", "stsc", "stco"/"co64"), with the decode and
// presentation times, durations, key and discard flags that ffmpeg's mov demuxer gives every
// ffmpeg-based tool: the initial edit is applied the way it applies it (the packets from the
// keyframe before the edit's start on; those outside the edit marked as discarded; the times
// moved so the edit starts at the end of its leading empty edits; the packets up to the
// keyframe where it stops reading after the edit's end). Reads the header and tables only.
//
// Anything it does not reproduce exactly fails (the caller then lists with ffprobe): a file
// without "moov" or cut short inside it, a fragmented one, a broken track, more than one
// sample description, tables that disagree on the sample count, partial sync samples, an empty
// sync table, negative composition offsets, an edit list other than empty edits followed by
// one normal-speed edit or one that starts before every keyframe, a picture other than
// H.264/HEVC, a sound other than AAC, and sound stored as one packet per chunk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/uMp4Boxes.h"

struct TMp4Packet {
  int64_t Dts = 0;  // track units
  int64_t Pts = 0;
  int64_t Duration = 0;
  uint64_t Pos = 0;  // file position of its bytes
  uint32_t Size = 0;
  bool Key = false;
  bool Discard = false;  // outside the edit: decoded, never shown

  bool operator==(const TMp4Packet&) const = default;
};

struct TMp4Track {
  int Stream = 0;        // ffmpeg's stream index (the order of the tracks)
  uint32_t Handler = 0;  // "vide" or "soun"
  uint32_t Timescale = 0;
  uint32_t SampleEntry = 0;  // "avc1", "hvc1", "mp4a", ...
  // The "avcC" or "hvcC" content of a picture track, the AudioSpecificConfig of a sound track
  // (empty when its "esds" has none).
  std::vector<uint8_t> CodecConfig;
  std::vector<TMp4Packet> Packets;  // decode order
  bool Edited = false;              // an edit list placed the packets
  int64_t EditStart = 0;            // then: where the edit starts, after its empty edits
};

struct TMp4Listing {
  std::vector<TMp4Track> Tracks;  // picture and sound tracks only, in file order
  int OtherTracks = 0;            // tracks of any other kind (text, time codes, ...)

  // The first track of the handler type, or nullptr.
  const TMp4Track* First(uint32_t handler) const;
};

[[nodiscard]] bool ListMp4Packets(TByteSource& source, TMp4Listing& listing, std::string& error);
[[nodiscard]] bool ListMp4PacketsOfFile(const std::string& file, TMp4Listing& listing,
                                        std::string& error);
