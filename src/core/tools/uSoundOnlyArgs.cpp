// The commands that write the sound of an edit without picture by copying its packets.
#include "base/uAppTypes.h"
#include "tools/uFfmpegCmd.h"

namespace {

void Add(TArgs& args, const TArgs& more) { args.insert(args.end(), more.begin(), more.end()); }

}  // namespace

TArgs SoundPacketTimesArgs(const std::string& path) {
  return {"-v",
          "error",
          "-select_streams",
          "a:0",
          "-show_entries",
          "stream=codec_name,sample_rate,channels:format=start_time:packet=pts_time,duration_time",
          "-of",
          "csv",
          path};
}

TArgs SoundPieceCopyArgs(const std::string& source, const std::string& out, double from,
                         double length) {
  TArgs args = HeadArgs();
  // -copyts: the cut is made on the source's own packet times, as they were listed; without
  // it ffmpeg counts them from the file's start time and takes the packet after.
  Add(args, {"-copyts", "-i", source, "-map", "0:a:0", "-c:a", "copy", "-ss", SecondsToText(from),
             "-t", SecondsToText(length), "-f", "nut"});
  args.push_back(out);
  return args;
}

TArgs SoundConcatCopyArgs(const std::string& list, const std::string& out) {
  TArgs args = HeadArgs();
  Add(args, {"-f", "concat", "-safe", "0", "-i", list, "-map", "0:a:0", "-c", "copy"});
  if (IsMp4Family(out)) Add(args, {"-movflags", "+faststart"});
  Add(args, ProgressArgs());
  args.push_back(out);
  return args;
}

TArgs SoundAloneArgs(const std::string& sound, const std::string& out) {
  TArgs args = HeadArgs();
  Add(args, {"-i", sound, "-map", "0:a:0", "-c", "copy"});
  if (IsMp4Family(out)) Add(args, {"-movflags", "+faststart"});
  Add(args, ProgressArgs());
  args.push_back(out);
  return args;
}

TArgs SoundPacketHashArgs(const std::string& path) {
  return {"-hide_banner", "-nostdin", "-v", "error",     "-i",    path,    "-map", "0:a:0",
          "-c",           "copy",     "-f", "framehash", "-hash", "crc32", "-"};
}
