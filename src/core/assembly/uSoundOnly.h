// The sound of an edit whose project has no picture, copied packet by packet: each sound
// segment takes the packets of its source whose middle lies inside it, so a cut moves by at
// most half a packet (13 ms for MP3 at 44.1 kHz) and nothing is decoded or encoded. Pure
// functions; the export thread runs the commands.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct TSoundPacket {
  double Pts = 0;  // the source's own presentation time, seconds
  double Duration = 0;
};

// What SoundPacketTimesArgs lists of one file.
struct TSoundPackets {
  std::string Codec;
  int SampleRate = 0;
  int Channels = 0;
  double Start = 0;  // the file's start time: a segment's SourceIn counts from it
  std::vector<TSoundPacket> Packets;
};

// False when the lines name no sound stream or a packet without a time or length.
bool ParseSoundPackets(const std::vector<std::string>& lines, TSoundPackets& sound);

// Packets [First, End) of a source.
struct TSoundPick {
  size_t First = 0;
  size_t End = 0;
  size_t Count() const { return End - First; }
};

// The packets of source whose middle lies in [in, in + duration), counted from its start.
TSoundPick PickSoundPackets(const TSoundPackets& source, double in, double duration);

// Where the piece command cuts: just before the first packet's time (so that rounding the
// text never loses it), and up to the middle of the last (so that the next one is left out).
double PieceFrom(const TSoundPackets& source, const TSoundPick& pick);
double PieceLength(const TSoundPackets& source, const TSoundPick& pick);
// The sound the picked packets hold, seconds: what the next piece is placed after.
double PickedLength(const TSoundPackets& source, const TSoundPick& pick);

// The crc32 hashes of ffmpeg's framehash lines, in order (comment lines skipped).
std::vector<std::string> FramehashHashes(const std::vector<std::string>& lines);
