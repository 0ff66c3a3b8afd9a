#include "assembly/uSourceFacts.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "assembly/uHeaderHashes.h"
#include "base/uAppTypes.h"
#include "media/uDisplayRotation.h"
#include "media/uMp4Packets.h"

namespace {

// 3/23 s, as ffmpeg subtracts it, and a little more so the seek lands on the keyframe itself.
constexpr double kMatroskaSeekLead = 3.0 / 23.0 + 0.0002;

bool IsMovFormat(const std::string& format_name) {
  return format_name.find("mov") != std::string::npos;
}

// ffmpeg's MPEG-PS demuxer: "mpeg" (a DVD's VOB too).
bool IsProgramStream(const std::string& format_name) { return format_name == "mpeg"; }

// ffmpeg's MP4/MOV demuxer searches its index by decode time; the MPEG-PS one searches the
// PES headers' decode times and lands on the last packet decoded before the aim, whatever
// picture it holds (aimed at the presentation time of a keyframe with B-frames, that is the
// picture after it, and the frames decoded from there are timed a GOP's reorder late).
bool SeeksByDecodeTime(const std::string& format_name) {
  return IsMovFormat(format_name) || IsProgramStream(format_name);
}

bool NumberField(const nlohmann::json& object, const char* key, double& value) {
  auto it = object.find(key);
  if (it == object.end()) return false;
  if (it->is_number()) {
    value = it->get<double>();
    return true;
  }
  return it->is_string() && InvariantToDouble(it->get<std::string>(), value);
}

std::string TextField(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The stream indices of the first video and the first sound stream (-1 when absent). A
// listing of one selected stream names no codec type: its only stream is the picture.
void PickStreams(const nlohmann::json& streams, int& video, int& sound, size_t& video_entry) {
  video = sound = -1;
  video_entry = 0;
  for (size_t i = 0; i < streams.size(); ++i) {
    const nlohmann::json& stream = streams[i];
    if (!stream.is_object()) continue;
    const std::string type = TextField(stream, "codec_type");
    double index = static_cast<double>(i);
    NumberField(stream, "index", index);
    if ((type == "video" || type.empty()) && video < 0) {
      video = static_cast<int>(index);
      video_entry = i;
    } else if (type == "audio" && sound < 0) {
      sound = static_cast<int>(index);
    }
  }
}

void ReadSoundPacket(const nlohmann::json& item, double start, TSourceFacts& facts) {
  TSoundPacketAt packet;
  double number = 0;
  if (!NumberField(item, "dts_time", packet.Dts) && !NumberField(item, "pts_time", packet.Dts))
    return;
  packet.Dts -= start;
  if (NumberField(item, "pos", number)) packet.Pos = static_cast<int64_t>(number);
  facts.SoundPackets.push_back(packet);
}

// Marks a packet the demuxer gave a decode time but no presentation time.
constexpr double kUnsetPts = -std::numeric_limits<double>::infinity();

// ffmpeg's MPEG-PS demuxer leaves the reference pictures whose PES header held no time without
// a presentation time. A reference picture is shown when the next one is decoded (the pictures
// between are shown as they are decoded), so it takes the decode time of the next packet that
// is no such picture, as ffmpeg's "-fflags +genpts" gives it to the copies; the last one is
// shown a frame after the last decode.
bool DeriveUnsetPts(TSourcePackets& packets) {
  bool derived = false;
  for (size_t i = 0; i < packets.size(); ++i) {
    TSourcePacket& packet = packets[i];
    if (packet.Pts != kUnsetPts) continue;
    derived = true;
    double last_dts = packet.Dts;
    for (size_t j = i + 1; j < packets.size() && packet.Pts == kUnsetPts; ++j) {
      const TSourcePacket& later = packets[j];
      if (later.Dts <= packet.Dts) continue;
      if (later.Pts != later.Dts) packet.Pts = later.Dts;
      last_dts = later.Dts;
    }
    if (packet.Pts == kUnsetPts) packet.Pts = last_dts + packet.Duration;
  }
  return derived;
}

void ReadPackets(const nlohmann::json& packets, double start, int video, int sound,
                 TSourceFacts& facts) {
  for (const auto& item : packets) {
    if (!item.is_object()) continue;
    double stream = -1;
    if (NumberField(item, "stream_index", stream)) {
      if (static_cast<int>(stream) == sound) ReadSoundPacket(item, start, facts);
      if (static_cast<int>(stream) != video) continue;
    }
    TSourcePacket packet;
    const bool has_pts = NumberField(item, "pts_time", packet.Pts);
    packet.HasDts = NumberField(item, "dts_time", packet.Dts);
    if (!has_pts && !packet.HasDts) continue;
    packet.Pts = has_pts ? packet.Pts - start : kUnsetPts;
    packet.Dts = packet.HasDts ? packet.Dts - start : packet.Pts;
    NumberField(item, "duration_time", packet.Duration);
    double number = 0;
    if (NumberField(item, "pos", number)) packet.Pos = static_cast<int64_t>(number);
    if (NumberField(item, "size", number)) packet.Size = static_cast<int64_t>(number);
    const std::string flags = TextField(item, "flags");
    packet.Key = flags.find('K') != std::string::npos;
    packet.Hidden = flags.find('D') != std::string::npos;
    facts.Packets.push_back(packet);
  }
  facts.PtsDerived = DeriveUnsetPts(facts.Packets);
}

// Frame steps further from the typical one than the millisecond rounding of Matroska's times
// (29.97 fps stored as 33 and 34 ms) make the rate variable.
constexpr double kRateJitter = 0.0015;

// Whether the listed frames are unevenly spaced. Only frames that every later packet is shown
// after count: past them a listing cut short may lack frames still to be decoded.
bool UnevenlySpaced(const TSourceFacts& facts) {
  const TSourcePackets& packets = facts.Packets;
  double complete = std::numeric_limits<double>::infinity();
  if (!facts.ReachesEnd) {
    const size_t tail = std::min(packets.size(), static_cast<size_t>(facts.ReorderDepth) + 1);
    for (size_t i = packets.size() - tail; i < packets.size(); ++i)
      complete = std::min(complete, packets[i].Pts);
  }
  std::vector<double> times;
  for (const TSourcePacket& packet : packets)
    if (packet.Pts < complete) times.push_back(packet.Pts);
  std::sort(times.begin(), times.end());
  std::vector<double> steps;
  for (size_t i = 1; i < times.size(); ++i) steps.push_back(times[i] - times[i - 1]);
  if (steps.size() < 2) return false;
  std::vector<double> sorted = steps;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const double typical = sorted[sorted.size() / 2];
  for (double step : steps)
    if (std::fabs(step - typical) > kRateJitter) return true;
  return false;
}

}  // namespace

TArgs SourceListingArgs(const std::string& path, double until, bool with_sound) {
  TArgs args = {"-v", "error"};
  if (!with_sound) args.insert(args.end(), {"-select_streams", "v:0"});
  args.insert(args.end(),
              {"-show_entries",
               "format=format_name,start_time,duration:stream=index,codec_type,codec_name,"
               "width,height,has_b_frames,field_order:stream_side_data=rotation:stream_tags=rotate:"
               "packet=stream_index,pts_time,dts_time,duration_time,flags,pos,size"});
  // No start: the listing reads from the file's beginning without seeking, so no packet
  // between two cuts can go missing.
  if (until > 0) args.insert(args.end(), {"-read_intervals", "%+" + SecondsToText(until)});
  args.insert(args.end(), {"-of", "json", path});
  return args;
}

double SeekLeadOf(const std::string& format_name, bool has_b_frames) {
  if (!has_b_frames) return 0;
  return format_name.find("matroska") != std::string::npos ? kMatroskaSeekLead : 0;
}

namespace {

// The keyframe decoded after k, or -1.
int64_t NextKeyframe(const TSourceFacts& facts, int64_t k) {
  for (int64_t i = k + 1; i < static_cast<int64_t>(facts.Packets.size()); ++i)
    if (facts.Packets[i].Key) return i;
  return -1;
}

}  // namespace

bool SeekFindsKeyframe(const TSourceFacts& facts, int64_t k, double t) {
  const TSourcePacket& key = facts.Packets[k];
  if (!SeeksByDecodeTime(facts.Format) || !key.HasDts) return true;
  // Printed times are rounded to microseconds; a stream's tick is longer.
  constexpr double kRounding = 0.00001;
  const double searched = t - facts.SeekDecodeOffset;
  const int64_t next = IsProgramStream(facts.Format)
                           ? (k + 1 < static_cast<int64_t>(facts.Packets.size()) ? k + 1 : -1)
                           : NextKeyframe(facts, k);
  return searched >= key.Dts - kRounding &&
         (next < 0 || searched < facts.Packets[next].Dts - kRounding);
}

double CopySeekTime(const TSourceFacts& facts, int64_t k) {
  const TSourcePacket& key = facts.Packets[k];
  if (SeekFindsKeyframe(facts, k, key.Pts)) return key.Pts + facts.SeekLead;
  return key.Dts + facts.SeekDecodeOffset + 0.0005;
}

bool DecodeTimesDerived(const std::string& format_name) {
  return format_name.find("matroska") != std::string::npos;
}

namespace {

// The format and stream facts of an answer; false when it is no JSON object.
bool ReadListingHead(const nlohmann::json& root, TSourceFacts& facts, int& video, int& sound) {
  facts = TSourceFacts{};
  video = sound = -1;
  if (!root.is_object()) {
    facts.Error = "ffprobe ответил не в формате JSON.";
    return false;
  }
  auto format = root.find("format");
  if (format != root.end() && format->is_object()) {
    facts.Format = TextField(*format, "format_name");
    NumberField(*format, "start_time", facts.StartTime);
    NumberField(*format, "duration", facts.Duration);
  }
  size_t video_entry = 0;
  auto streams = root.find("streams");
  if (streams != root.end() && streams->is_array()) {
    PickStreams(*streams, video, sound, video_entry);
    facts.SoundListed = sound >= 0;
    facts.OtherStreams = static_cast<int>(streams->size()) - 1 - (sound >= 0 ? 1 : 0);
  }
  if (streams != root.end() && streams->is_array() && video_entry < streams->size() &&
      (*streams)[video_entry].is_object()) {
    const nlohmann::json& stream = (*streams)[video_entry];
    facts.Codec = TextField(stream, "codec_name");
    double delay = 0, width = 0, height = 0;
    facts.HasBFrames = NumberField(stream, "has_b_frames", delay) && delay > 0;
    facts.ReorderDepth = static_cast<int>(delay);
    facts.FieldOrder = TextField(stream, "field_order");
    facts.Rotation = StreamRotation(stream);
    NumberField(stream, "width", width);
    NumberField(stream, "height", height);
    facts.Width = static_cast<int>(width);
    facts.Height = static_cast<int>(height);
  }
  facts.SeekLead = SeekLeadOf(facts.Format, facts.HasBFrames);
  return true;
}

}  // namespace

void TakeDecodeDelay(TSourceFacts& facts) {
  facts.DecodeDelay = 0;
  // The wait of a keyframe a copy may start at: an H.264 recovery point, decoded before its
  // leading pictures, waits longer, but no copy starts there.
  if (!DecodeTimesDerived(facts.Format))
    for (size_t i = 0; i < facts.Packets.size(); ++i) {
      const TSourcePacket& packet = facts.Packets[i];
      if (packet.Key && packet.HasDts && DecodableFrom(facts, static_cast<int64_t>(i)))
        facts.DecodeDelay = std::max(facts.DecodeDelay, packet.Pts - packet.Dts);
    }
  // Containers that store no decode times (Matroska) leave ffmpeg to derive them from the
  // reorder depth, afresh after every seek: a copied keyframe then waits that many frames,
  // whatever a listing from the file's start says (leading pictures lengthen its wait there).
  if (facts.HasBFrames && facts.DecodeDelay <= 0)
    facts.DecodeDelay = facts.ReorderDepth * facts.FrameDuration;
}

namespace {

// ffmpeg's MP4 demuxer subtracts the least presentation time its edit shows, counted from the
// decode time it gives the edit's first packet, and the packets it lists keep that offset: the
// earliest shown frame minus the decode time of the first packet not hidden. Without an edit
// list it subtracts nothing and this says the reorder delay instead, which still aims inside
// the keyframe's GOP.
double SeekDecodeOffsetOf(const TSourceFacts& facts) {
  if (!IsMovFormat(facts.Format)) return 0;
  const TSourcePacket* first = nullptr;
  double earliest = std::numeric_limits<double>::infinity();
  for (const TSourcePacket& packet : facts.Packets) {
    if (packet.Hidden || !packet.HasDts) continue;
    if (!first) first = &packet;
    earliest = std::min(earliest, packet.Pts);
  }
  return first ? std::max(0.0, earliest - first->Dts) : 0;
}

// What follows from the packets; false when there are none.
bool FinishFacts(double until, TSourceFacts& facts) {
  if (facts.Packets.empty()) {
    facts.Error = "ffprobe не нашёл пакетов видео.";
    return false;
  }
  facts.AllKeyframes = true;
  double last_pts = facts.Packets.front().Pts;
  for (const TSourcePacket& packet : facts.Packets) {
    if (!packet.Key) facts.AllKeyframes = false;
    last_pts = std::max(last_pts, packet.Pts);
    if (packet.Duration > 0 && facts.FrameDuration <= 0) facts.FrameDuration = packet.Duration;
  }
  TakeDecodeDelay(facts);
  facts.SeekDecodeOffset = SeekDecodeOffsetOf(facts);
  facts.ReachesEnd = until <= 0 || last_pts - facts.Packets.front().Pts < until - 1.0;
  facts.VariableRate = UnevenlySpaced(facts);
  facts.Ok = true;
  return true;
}

}  // namespace

bool ParseSourceListing(const std::string& json, double until, TSourceFacts& facts) {
  int video = -1, sound = -1;
  const nlohmann::json root = nlohmann::json::parse(json, nullptr, false);
  if (!ReadListingHead(root, facts, video, sound)) return false;
  auto packets = root.find("packets");
  if (packets != root.end() && packets->is_array())
    ReadPackets(*packets, facts.StartTime, video, sound, facts);
  return FinishFacts(until, facts);
}

TArgs SourceStreamArgs(const std::string& path) {
  return {"-v",
          "error",
          "-show_entries",
          "format=format_name,start_time,duration:stream=index,codec_type,codec_name,"
          "width,height,has_b_frames,field_order:stream_side_data=rotation:stream_tags=rotate",
          "-of",
          "json",
          path};
}

bool SourceFactsFromHeader(const std::string& json, const TMp4Listing& listing,
                           TSourceFacts& facts) {
  int video = -1, sound = -1;
  const nlohmann::json root = nlohmann::json::parse(json, nullptr, false);
  if (!ReadListingHead(root, facts, video, sound)) return false;
  const TMp4Track* picture = listing.First(FourCC("vide"));
  const TMp4Track* sound_track = listing.First(FourCC("soun"));
  if (!picture || picture->Stream != video ||
      (sound >= 0 && (!sound_track || sound_track->Stream != sound))) {
    facts.Error = "Заголовок MP4 и ffprobe называют разные потоки.";
    return false;
  }
  const double tick = 1.0 / picture->Timescale;
  facts.Packets.reserve(picture->Packets.size());
  for (const TMp4Packet& packet : picture->Packets)
    facts.Packets.push_back({packet.Pts * tick - facts.StartTime,
                             packet.Dts * tick - facts.StartTime, true, packet.Duration * tick,
                             packet.Key, static_cast<int64_t>(packet.Pos), packet.Size, "",
                             packet.Discard});
  if (sound >= 0) {
    const double sound_tick = 1.0 / sound_track->Timescale;
    facts.SoundPackets.reserve(sound_track->Packets.size());
    for (const TMp4Packet& packet : sound_track->Packets)
      facts.SoundPackets.push_back(
          {static_cast<int64_t>(packet.Pos), packet.Dts * sound_tick - facts.StartTime});
  }
  return FinishFacts(0, facts);
}

bool ListSourceFromHeader(const std::string& file, const TProbeRun& probe, TSourceFacts& facts,
                          TPacketFraming& framing) {
  facts = TSourceFacts{};
  TMp4Listing listing;
  std::string error;
  if (!ListMp4PacketsOfFile(file, listing, error)) return false;
  const TMp4Track* picture = listing.First(FourCC("vide"));
  if (!picture || !PictureFramingOf(*picture, framing)) return false;
  // ffprobe still tells the stream facts only a decoder knows (field order, reorder depth) and
  // the container's start, without listing a packet; once per state of the file.
  std::string json;
  if (!ProbeUnchangedFile(file, SourceStreamArgs(file), probe, json) ||
      !SourceFactsFromHeader(json, listing, facts)) {
    facts = TSourceFacts{};
    return false;
  }
  return true;
}
