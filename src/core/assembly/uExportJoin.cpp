// TExportThread: the concat list and the join of the pieces into the picture file, by stream
// copy or, with an active re-encoding profile, re-encoded (with a retry on the processor when
// hardware decoding fails).
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "assembly/uExport.h"
#include "assembly/uExportArgs.h"
#include "base/uAppTypes.h"
#include "platform/uPaths.h"
#include "tools/uFfmpegCmd.h"

bool TExportThread::WriteConcatList() {
  const std::string text = ConcatListText(report_.Parts);
  FILE* file = std::fopen(concat_list_.c_str(), "wb");
  bool ok = file != nullptr;
  std::string message = ok ? "" : std::strerror(errno);
  if (ok && std::fwrite(text.data(), 1, text.size(), file) != text.size()) {
    ok = false;
    message = std::strerror(errno);
  }
  if (file && std::fclose(file) != 0 && ok) {
    ok = false;
    message = std::strerror(errno);
  }
  if (!ok) return Fail("Не удалось записать список склейки: " + message);
  return true;
}

bool TExportThread::Join() {
  const double length = TotalLength(video_);
  const double weight = static_cast<double>(video_.size());
  if (!profile_.Active) {
    SetStatus("Склеиваю");
    auto args = [this](int64_t reserve) {
      const TArgs copy = ConcatCopyArgs(concat_list_, picture_file_, reserve);
      // Matroska pieces come from one encoder: the concat demuxer's automatic conversion would
      // only rewrite their keyframes with the stream parameters in front (35 more bytes in the
      // first keyframe of a 160x90 test file), and the packets would no longer be the source's.
      return container_.Format == "matroska" ? WithInputOptions(copy, {"-auto_convert", "0"})
                                             : copy;
    };
    // The pieces carry the picture alone, each packet counted when it was cut.
    const int64_t packets = PartPackets();
    int64_t reserve = packets > 0 ? MoovReserveBytes(packets, 0) : 0;
    if (forced_moov_reserve_ > 0) reserve = forced_moov_reserve_;
    if (!RunKeepingIndexRoom("Склейка", args, reserve, length, weight)) return false;
  } else {
    SetStatus("Склеиваю и перекодирую");
    auto args = [&](bool allow_hw) {
      const TVideoTarget target{.codec = profile_.Codec,
                                .pix_fmt = master_.pix_fmt,
                                .fps_num = master_.fps_num,
                                .fps_den = master_.fps_den,
                                .width = profile_.Width,
                                .height = profile_.Height};
      return ConcatEncodeArgs(concat_list_, picture_file_, target, profile_.BitrateKbps, allow_hw);
    };
    if (!RunFfmpeg("Склейка с перекодированием", args(true), length, weight)) {
      if (report_.Cancelled) return false;
      report_.Error.clear();
      Log("Аппаратная распаковка не пошла, повторяю на процессоре.");
      if (!RunFfmpeg("Склейка с перекодированием без аппаратной распаковки", args(false), length,
                     weight))
        return false;
    }
  }
  if (!FileExists(picture_file_)) return Fail("ffmpeg отработал, но файла нет: " + picture_file_);
  steps_done_ += weight;
  SetProgress(steps_done_);
  return true;
}
