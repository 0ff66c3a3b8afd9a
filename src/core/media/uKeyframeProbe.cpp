// ProbeKeyframes: the packet listing of the first video stream through ffprobe.
#include "media/uKeyframeIndex.h"
#include "platform/uPaths.h"
#include "tools/uFfmpegCmd.h"
#include "tools/uProcRunner.h"

bool ProbeKeyframes(const std::string& file, TKeyframeIndex& index, std::string& error) {
  index = TKeyframeIndex();
  error.clear();
  std::string ffprobe = FfprobePath();
  if (ffprobe.empty()) {
    error = "ffprobe не найден, построить индекс опорных кадров нечем.";
    return false;
  }
  TProbeCollector collector;
  // An absolute path can never be taken for an option or a protocol by ffprobe.
  TProcResult result =
      RunProcess(ffprobe, PacketListArgs(ExpandFileName(file)),
                 [&collector](const std::string& line) { collector.AddLine(line); });
  error = ProcessFailureText(result, "ffprobe");
  if (!error.empty()) return false;
  if (collector.Count() == 0) {
    error = "ffprobe не нашёл ни одного опорного кадра.";
    return false;
  }
  // The start line follows the packets, so the times move only once all are in.
  const double start = collector.StartTime();
  index.Times = collector.Take();
  for (double& time : index.Times) time -= start;
  index.Source = ksFfprobe;
  return true;
}
