// The check of an assembled file against its plan, built so that a broken file cannot pass:
// the output's packets are read once (ffmpeg's framehash of a stream copy: decode and
// presentation time, size and a hash of every packet of the picture and the sound) and, per
// stream, decode times must rise strictly and presentation times be unique; the picture must
// hold exactly the frames the plan names, each where the plan shows it (within one frame), and
// every frame of a copied stretch must be the very source packet the plan took (same hash);
// the sound must run as long as the picture; the output must carry the project's rotation and
// every copied piece must show at the project's shown size and the right way up (a copy shows
// its stored picture turned by the output's rotation, so a source turned otherwise comes out
// on its side); the field order must be the source's; and no ffmpeg or ffprobe run of the
// assembly may have warned about time stamps.
// An HEVC output is also decoded around each joint into a copied stretch (uJointOrder.h): the
// packets' times can be right while the decoder shows frames out of order.
//
// Packet hashes are taken of the picture data itself: H.264 and HEVC packets are brought to
// one framing (start codes) and the parameter sets and access-unit delimiters that the MPEG-TS
// join writes in-band are set aside, so a copied packet compares equal exactly when its
// coded slices are byte-identical to the source's.
//
// Parsing and judging are pure functions; running the two commands is the export's.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "assembly/uAssemblyPlan.h"
#include "tools/uProcRunner.h"

// One packet as framehash lists it, times in seconds.
struct TListedPacket {
  int Stream = 0;
  double Dts = 0;
  double Pts = 0;
  double Duration = 0;
  int64_t Size = 0;
  std::string Hash;

  bool operator==(const TListedPacket&) const = default;
};

struct TPacketList {
  std::vector<std::string> MediaTypes;  // per stream index: "video", "audio", ...
  std::vector<TListedPacket> Packets;   // in file (decode) order
};

// ffmpeg arguments that list the packets of path's first picture stream (and its first sound
// stream when with_sound) with hashes. codec: the picture codec (decides the framing filter).
// until > 0 reads only that many seconds from the start.
TArgs PacketHashArgs(const std::string& path, const std::string& codec, bool with_sound,
                     double until);
// The same for a copied source's picture, its times on the container's own clock: without
// sound ffmpeg would count them from the picture's own start, not the file's, so a sound that
// starts earlier (AAC priming in MPEG-TS) would move them off the plan's scale.
TArgs SourcePacketHashArgs(const std::string& path, const std::string& codec, double until);

// Reads framehash lines. False when they hold no stream header.
bool ParsePacketHashes(const std::vector<std::string>& lines, TPacketList& list);

// Whether an ffmpeg or ffprobe message line warns about time stamps.
bool IsTimestampWarning(const std::string& line);
// Whether it is a muxer's note that it moved a decode time forward to keep them rising. In a
// piece that the join reads again, that decides nothing: the finished file's own order and
// times are checked.
bool IsMuxerDtsFixup(const std::string& line);

// Source packet hashes by presentation time (milliseconds, rounded) of one source.
using TSourceHashes = std::map<int64_t, std::string>;
// start_time: the container's start, taken off every time so that the keys count from the
// file's start as the plan's do.
TSourceHashes HashesByTime(const TPacketList& list, double start_time = 0);
int64_t TimeKey(double seconds);

// How a picture is stored and how its player turns it: together, what the screen shows.
struct TPictureGeometry {
  int Width = 0, Height = 0;  // stored; 0 when unknown
  int Rotation = 0;           // degrees counter-clockwise
};

// What the output must keep of its sources.
struct TCheckExpectation {
  bool Sound = false;  // the plan puts sound into the output
  // The project's picture: every piece must show at its size and orientation. Rotation is
  // also the rotation the output carries.
  int Rotation = 0;
  int Width = 0, Height = 0;  // the master's stored size (0: sizes are not compared)
  // Each copied source's own geometry, by file: its pieces keep the stored pictures, so they
  // show right only when the output turns them as the source does.
  std::map<std::string, TPictureGeometry> Sources;
  std::string FieldOrder;       // empty or "progressive": not checked
  double FrameDuration = 0.04;  // one frame of the master
  bool CopiesKept = true;       // false when the whole output is re-encoded (a profile)
  // Timeline times of copied HEVC keyframes whose header was turned from CRA into BLA at a
  // joint: their packets are the source's but for that byte, so no hash is compared.
  std::vector<double> SplicedKeys;
};

// The output's orientation and field order as ffprobe reports them.
struct TOutputStreamFacts {
  int Rotation = 0;
  std::string FieldOrder;
};

struct TAssemblyCheck {
  bool Passed = false;
  std::vector<std::string> Failures;  // Russian, each says which check failed and where
};

// Whether a field order is one the check compares (empty, "progressive" and "unknown" are not).
bool Interlaced(const std::string& field_order);

// Judges the output. sources: hashes per source file of the plan's copied stretches.
// warnings: timestamp warnings met during the assembly (IsTimestampWarning lines).
TAssemblyCheck CheckAssembly(const TAssemblyOutputPlan& plan, const TPacketList& output,
                             const std::map<std::string, TSourceHashes>& sources,
                             const TCheckExpectation& expect, const TOutputStreamFacts& facts,
                             const std::vector<std::string>& warnings);
