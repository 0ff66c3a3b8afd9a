// Writing an MP4 file whose samples are all known in advance, without a muxer process: every
// sample is a byte range of some input file (a source, a generated insert, an ADTS sound file)
// with its decode time and composition offset. The tracks are cut into chunks of about half a
// second taken in turns, the index ("moov") is computed whole before any data is written and
// put at the front, and the media data are copied range by range. The boxes and the chunk
// layout are pure functions (tested on their own); WriteMp4File does the file work.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One sample: Size bytes at Pos of input Input, decoded at Dts (track units, from 0, rising),
// shown at Dts + Offset.
struct TMp4OutSample {
  uint32_t Input = 0;
  uint64_t Pos = 0;
  uint32_t Size = 0;
  int64_t Dts = 0;
  int32_t Offset = 0;  // composition offset, >= 0
  bool Key = false;
};

// One byte of a sample written other than its input holds (a keyframe's header at a joint).
struct TMp4BytePatch {
  size_t Sample = 0;
  uint32_t Offset = 0;  // within the sample
  uint8_t Byte = 0;
};

struct TMp4OutTrack {
  uint32_t Handler = 0;  // "vide" or "soun"
  uint32_t Timescale = 0;
  std::vector<uint8_t> SampleEntry;  // the whole sample entry box ("avc1", "mp4a", ...)
  // A picture track's "tkhd" matrix, width and height as stored (9 + 2 32-bit words).
  std::array<uint8_t, 44> Display{};
  std::vector<TMp4OutSample> Samples;  // decode order
  int64_t LastDuration = 0;            // the last sample's duration (track units)
  int64_t EditMediaTime = 0;           // the media time shown at 0
  int64_t EditDuration = 0;            // how long the edit shows (track units)
  bool AacRoll = false;                // AAC: decoders roll back one frame on a seek
  std::vector<TMp4BytePatch> Patches;
};

// The chunks in file order: Count samples of a track from its sample First.
struct TMp4OutChunk {
  size_t Track = 0;
  size_t First = 0;
  size_t Count = 0;
  uint64_t Offset = 0;  // file position of its first byte
};

// The tracks cut into chunks of about chunk_seconds of decode time, the tracks taking turns
// window by window. Offsets are left 0.
std::vector<TMp4OutChunk> InterleaveChunks(const std::vector<TMp4OutTrack>& tracks,
                                           double chunk_seconds);

// The file's "ftyp" box for tracks like these.
std::vector<uint8_t> Mp4FileType(const std::vector<TMp4OutTrack>& tracks);

// The "moov" box for the tracks laid out as chunks (with their offsets). long_offsets: "co64"
// instead of "stco".
std::vector<uint8_t> Mp4MovieBox(const std::vector<TMp4OutTrack>& tracks,
                                 const std::vector<TMp4OutChunk>& chunks, bool long_offsets);

// Gives every chunk its offset behind the header (ftyp, moov, mdat header) and returns the
// header bytes. False when a table cannot be written (a sample larger than 4 GB).
bool LayOutMp4(const std::vector<TMp4OutTrack>& tracks, std::vector<TMp4OutChunk>& chunks,
               std::vector<uint8_t>& header);

// Writes the file at path from inputs (paths, indexed by TMp4OutSample::Input): the header,
// then every chunk's bytes. cancelled is polled between blocks; progress(bytes written, bytes
// total) is called now and then. False with a Russian message (the unfinished file removed).
bool WriteMp4File(const std::string& path, const std::vector<std::string>& inputs,
                  const std::vector<TMp4OutTrack>& tracks, const std::function<bool()>& cancelled,
                  const std::function<void(uint64_t, uint64_t)>& progress, std::string& error);
