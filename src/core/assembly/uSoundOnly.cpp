/*
 * Turns a comma-separated packet listing into times, chooses the run of packets belonging to a
 * segment, and works out the cut that copies that run. ParseSoundPackets fills the TSoundPackets
 * that PickSoundPackets searches; the resulting index range then goes to PieceFrom, PieceLength
 * and PickedLength. Those three index packets without a check, so the pick must not be empty.
 * FramehashHashes works independently on framehash text.
 */
#include "assembly/uSoundOnly.h"

#include <algorithm>

#include "base/uAppTypes.h"

namespace {

// Yields at least one field even for an empty line, so f[0] can be read unchecked; "a,,b" keeps
// its empty middle field.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t from = 0;
  for (size_t comma = line.find(','); comma != std::string::npos;
       from = comma + 1, comma = line.find(',', from))
    fields.push_back(line.substr(from, comma - from));
  fields.push_back(line.substr(from));
  return fields;
}

bool ToInt(const std::string& text, int& value) {
  double number = 0;
  if (!InvariantToDouble(text, number)) return false;
  value = static_cast<int>(number);
  return true;
}

}  // namespace

bool ParseSoundPackets(const std::vector<std::string>& lines, TSoundPackets& sound) {
  sound = TSoundPackets{};
  bool stream = false;
  for (const std::string& line : lines) {
    const std::vector<std::string> f = Fields(line);
    // Once a stream line has given both numbers, later ones are ignored.
    if (f[0] == "stream" && f.size() >= 4 && !stream) {
      sound.Codec = f[1];
      stream = ToInt(f[2], sound.SampleRate) && ToInt(f[3], sound.Channels);
    } else if (f[0] == "format" && f.size() >= 2) {
      if (!InvariantToDouble(f[1], sound.Start)) sound.Start = 0;  // "N/A": none given
    } else if (f[0] == "packet" && f.size() >= 3) {
      TSoundPacket packet;
      if (!InvariantToDouble(f[1], packet.Pts) || !InvariantToDouble(f[2], packet.Duration) ||
          packet.Duration <= 0)
        return false;
      sound.Packets.push_back(packet);
    }
  }
  return stream && !sound.Codec.empty();
}

TSoundPick PickSoundPackets(const TSoundPackets& source, double in, double duration) {
  TSoundPick pick;
  const size_t count = source.Packets.size();
  auto middle = [&](size_t k) {
    return source.Packets[k].Pts - source.Start + source.Packets[k].Duration / 2;
  };
  while (pick.First < count && middle(pick.First) < in) ++pick.First;
  // Starting at First leaves an empty pick when no middle fits. Both scans stop at the first
  // mismatch, so packets must be in time order.
  pick.End = pick.First;
  while (pick.End < count && middle(pick.End) < in + duration) ++pick.End;
  return pick;
}

double PieceFrom(const TSoundPackets& source, const TSoundPick& pick) {
  const double first = source.Packets[pick.First].Pts;
  // Less than any packet lasts: the packet before stays out.
  return first - std::min(0.0001, source.Packets[pick.First].Duration / 4);
}

// With 0.02 s packets at 1.00, 1.02 and 1.04, PieceFrom gives 0.9999 and this 1.05 - 0.9999 =
// 0.0501, while PickedLength gives 0.06.
double PieceLength(const TSoundPackets& source, const TSoundPick& pick) {
  const TSoundPacket& last = source.Packets[pick.End - 1];
  return last.Pts + last.Duration / 2 - PieceFrom(source, pick);
}

double PickedLength(const TSoundPackets& source, const TSoundPick& pick) {
  const TSoundPacket& last = source.Packets[pick.End - 1];
  return last.Pts + last.Duration - source.Packets[pick.First].Pts;
}

std::vector<std::string> FramehashHashes(const std::vector<std::string>& lines) {
  std::vector<std::string> hashes;
  for (const std::string& line : lines) {
    if (line.empty() || line[0] == '#') continue;
    const size_t comma = line.rfind(',');
    std::string hash = comma == std::string::npos ? line : line.substr(comma + 1);
    const size_t start = hash.find_first_not_of(' ');
    // A blank last field still adds an empty entry, keeping later hashes in position.
    hashes.push_back(start == std::string::npos ? "" : hash.substr(start));
  }
  return hashes;
}
