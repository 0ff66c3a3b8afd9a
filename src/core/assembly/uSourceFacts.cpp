#include "assembly/uSourceFacts.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "model/uAppTypes.h"

namespace {

// 3/23 s, as ffmpeg subtracts it, and a little more so the seek lands on the keyframe itself.
constexpr double kMatroskaSeekLead = 3.0 / 23.0 + 0.0002;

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

int RotationOf(const nlohmann::json& stream) {
  double rotation = 0;
  auto side = stream.find("side_data_list");
  if (side != stream.end() && side->is_array())
    for (const auto& item : *side)
      if (item.is_object() && NumberField(item, "rotation", rotation)) break;
  auto tags = stream.find("tags");
  if (rotation == 0 && tags != stream.end() && tags->is_object())
    NumberField(*tags, "rotate", rotation);
  int degrees = static_cast<int>(rotation) % 360;
  return degrees < 0 ? degrees + 360 : degrees;
}

void ReadPackets(const nlohmann::json& packets, double start, TSourceFacts& facts) {
  for (const auto& item : packets) {
    if (!item.is_object()) continue;
    TSourcePacket packet;
    if (!NumberField(item, "pts_time", packet.Pts)) continue;
    packet.Pts -= start;
    packet.HasDts = NumberField(item, "dts_time", packet.Dts);
    packet.Dts = packet.HasDts ? packet.Dts - start : packet.Pts;
    NumberField(item, "duration_time", packet.Duration);
    double number = 0;
    if (NumberField(item, "pos", number)) packet.Pos = static_cast<int64_t>(number);
    if (NumberField(item, "size", number)) packet.Size = static_cast<int64_t>(number);
    packet.Key = TextField(item, "flags").find('K') != std::string::npos;
    facts.Packets.push_back(packet);
  }
}

}  // namespace

TArgs SourceListingArgs(const std::string& path, double until) {
  TArgs args = {"-v",
                "error",
                "-select_streams",
                "v:0",
                "-show_entries",
                "format=format_name,start_time:stream=codec_name,has_b_frames,field_order:"
                "stream_side_data=rotation:stream_tags=rotate:"
                "packet=pts_time,dts_time,duration_time,flags,pos,size"};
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

bool ParseSourceListing(const std::string& json, double until, TSourceFacts& facts) {
  facts = TSourceFacts{};
  const nlohmann::json root = nlohmann::json::parse(json, nullptr, false);
  if (!root.is_object()) {
    facts.Error = "ffprobe ответил не в формате JSON.";
    return false;
  }
  auto format = root.find("format");
  if (format != root.end() && format->is_object()) {
    facts.Format = TextField(*format, "format_name");
    NumberField(*format, "start_time", facts.StartTime);
  }
  auto streams = root.find("streams");
  if (streams != root.end() && streams->is_array() && !streams->empty() &&
      (*streams)[0].is_object()) {
    const nlohmann::json& stream = (*streams)[0];
    facts.Codec = TextField(stream, "codec_name");
    double delay = 0;
    facts.HasBFrames = NumberField(stream, "has_b_frames", delay) && delay > 0;
    facts.ReorderDepth = static_cast<int>(delay);
    facts.FieldOrder = TextField(stream, "field_order");
    facts.Rotation = RotationOf(stream);
  }
  facts.SeekLead = SeekLeadOf(facts.Format, facts.HasBFrames);
  auto packets = root.find("packets");
  if (packets != root.end() && packets->is_array()) ReadPackets(*packets, facts.StartTime, facts);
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
    if (packet.Key && packet.HasDts)
      facts.DecodeDelay = std::max(facts.DecodeDelay, packet.Pts - packet.Dts);
  }
  // Containers that store no decode times (Matroska) leave ffmpeg to derive them from the
  // reorder depth: a keyframe then waits that many frames.
  if (facts.HasBFrames && facts.DecodeDelay <= 0)
    facts.DecodeDelay = facts.ReorderDepth * facts.FrameDuration;
  facts.ReachesEnd = until <= 0 || last_pts - facts.Packets.front().Pts < until - 1.0;
  facts.Ok = true;
  return true;
}
