// ProbeMedia: runs ffprobe and reads its JSON answer.
#include "media/uMediaProbe.h"
#include "platform/uPaths.h"
#include "tools/uFfmpegCmd.h"
#include "tools/uProcRunner.h"

namespace {

// Gathers ffprobe's standard output for one run; owned by the probe.
class TJsonCollector {
 public:
  void AddLine(const std::string& line) {
    text_ += line;
    text_ += "\r\n";
  }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace

bool ProbeMedia(const std::string& path, TMediaInfo& info, std::string& error) {
  info = TMediaInfo();
  error.clear();
  if (!FileExists(path)) {
    error = "Файл не найден: " + path;
    return false;
  }
  std::string ffprobe = FfprobePath();
  if (ffprobe.empty()) {
    error = "ffprobe не найден в PATH.";
    return false;
  }
  TJsonCollector collector;
  // An absolute path can never be taken for an option or a protocol by ffprobe.
  TProcResult result =
      RunProcess(ffprobe, ProbeInfoArgs(ExpandFileName(path)),
                 [&collector](const std::string& line) { collector.AddLine(line); });
  error = ProcessFailureText(result, "ffprobe", "Похоже, формат файла не распознан.");
  if (!error.empty()) return false;
  return ParseProbeJson(collector.Text(), path, info, error);
}
