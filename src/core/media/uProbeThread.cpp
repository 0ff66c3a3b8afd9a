/*
 * Probes the paths in turn on the worker and hands over each result through Synchronize, checking
 * for termination only between files.
 */
#include "media/uProbeThread.h"

#include "media/uMediaProbe.h"

TProbeThread::TProbeThread(const std::vector<std::string>& paths) : paths_(paths) {}

TProbeThread::~TProbeThread() { StopAndWait(); }

void TProbeThread::Execute() {
  for (const std::string& path : paths_) {
    if (Terminated()) return;
    TProbeResult result;
    result.Path = path;
    result.Ok = ProbeMedia(path, result.Info, result.Error);
    // result is captured by reference, so the worker must wait here.
    if (OnProbed) Synchronize([this, &result] { OnProbed(this, result); });
    ++handled_;
  }
}
