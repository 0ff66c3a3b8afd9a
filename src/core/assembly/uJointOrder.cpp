#include "assembly/uJointOrder.h"

#include <algorithm>

#include "assembly/uAssemblyCheck.h"
#include "base/uAppTypes.h"

TArgs JointDecodeArgs(const std::string& path, double joint, double frame) {
  // The input seek lands on the keyframe before the joint and the frames before the seek point
  // are decoded but not listed, so a few frames of the piece before take part. The frames keep
  // the stream's own time base: on one of a frame of the guessed rate, two frames of a picture
  // whose rate is guessed a little low would share a tick and look out of order.
  const double from = std::max(0.0, joint - 3 * frame);
  return {"-hide_banner",
          "-nostdin",
          "-loglevel",
          "warning",
          "-ss",
          SecondsToText(from),
          "-i",
          path,
          "-t",
          SecondsToText(joint - from + 1),
          "-map",
          "0:v:0",
          "-fps_mode",
          "passthrough",
          "-enc_time_base",
          "-1",
          "-f",
          "framecrc",
          "-"};
}

std::string JointOrderFailure(const std::vector<std::string>& lines, double joint) {
  TPacketList frames;
  if (!ParsePacketHashes(lines, frames))
    return "картинка: стык в " + SecondsToText(joint) + " с не декодируется";
  for (size_t i = 1; i < frames.Packets.size(); ++i)
    if (frames.Packets[i].Pts <= frames.Packets[i - 1].Pts)
      return InvariantFormat(
          "картинка: у стыка в %s с декодер выдаёт кадры не в порядке показа (кадр %d "
          "выходит после кадра %d, а показывается раньше)",
          SecondsToText(joint).c_str(), static_cast<int>(i + 1), static_cast<int>(i));
  return {};
}
