// TExportThread: an MP4/MOV output's index written in room kept for it at the front of the
// file, so that ffmpeg need not rewrite the whole file to move it there after the data; should
// it not fit after all, the run is made again with the index moved by that second pass.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "assembly/uExport.h"
#include "base/uAppTypes.h"
#include "platform/uPaths.h"
#include "tools/uFfmpegCmd.h"

int64_t TExportThread::PartPackets() const {
  int64_t packets = 0;
  for (const TSegmentReport& part : report_.Parts) {
    if (part.Packets <= 0) return -1;
    packets += part.Packets;
  }
  return packets;
}

bool TExportThread::RunKeepingIndexRoom(const std::string& label,
                                        const std::function<TArgs(int64_t)>& args_for,
                                        int64_t reserve, double expected_length, double weight) {
  std::vector<std::string> errors;
  if (RunFfmpeg(label, args_for(reserve), expected_length, weight, nullptr, &errors)) return true;
  const bool too_small = std::any_of(errors.begin(), errors.end(), IsMoovReserveTooSmall);
  if (reserve <= 0 || report_.Cancelled || !too_small) return false;
  report_.Error.clear();
  const TArgs again = args_for(0);
  if (!again.empty()) DeleteFileIfExists(again.back());
  Log(
      InvariantFormat("Оглавление файла не поместилось в отведённые ему %lld байт в начале; "
                      "повторяю и переношу оглавление в начало вторым проходом.",
                      static_cast<long long>(reserve)));
  return RunFfmpeg(label + " с переносом оглавления", again, expected_length, weight);
}
