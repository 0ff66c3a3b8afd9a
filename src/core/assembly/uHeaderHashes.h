// The check's packet listings of MP4/MOV files read in-process from the header and the
// packets' bytes instead of an ffmpeg framehash run: the same packets, times, sizes and hashes
// that PacketHashArgs and ParsePacketHashes give (uMp4Packets for the listing, uPacketHash
// for the picture hashes), read in long runs of neighbouring packets that a few threads take
// in turn. Where the header cannot be
// read exactly they fail, and the caller lists with ffmpeg.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "assembly/uAssemblyCheck.h"
#include "media/uMp4Packets.h"
#include "media/uPacketHash.h"
#include "tools/uProcRunner.h"

// The framing of an H.264 or HEVC picture track; false for any other.
[[nodiscard]] bool PictureFramingOf(const TMp4Track& picture, TPacketFraming& framing);

// The container's start time in seconds as ffprobe reports it, given the file's listing;
// false when it is not known.
using TStartTimeQuery = std::function<bool(const TMp4Listing& listing, double& start_time)>;

// What a listing holds of the file's first sound: nothing, its packets without hashes (all
// the check compares of sound is its times), or its packets with the hashes framehash gives.
enum class TListedSound { Left, TimesOnly, Hashed };

// The listing framehash gives of path's picture (stream 0) and, unless sound is Left, its
// first sound (stream 1) after a stream copy: times moved back by the container's start time
// the way ffmpeg moves them. start_time is asked only once the hashes are taken, so that it
// can come from a run made meanwhile. False with a Russian error text.
[[nodiscard]] bool HeaderPacketList(const std::string& path, const TStartTimeQuery& start_time,
                                    TListedSound sound, TPacketList& list, std::string& error,
                                    const TCancelQuery& cancel = {});

// Hashes of the source packets with the given positions in packets (decode order), keyed as
// HashesByTime keys them.
[[nodiscard]] bool HeaderSourceHashes(const std::string& path, const TPacketFraming& framing,
                                      const TSourcePackets& packets,
                                      const std::vector<size_t>& wanted, TSourceHashes& hashes,
                                      std::string& error, const TCancelQuery& cancel = {});
