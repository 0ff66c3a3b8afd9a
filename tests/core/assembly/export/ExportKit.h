// Shared pieces of the export tests: a project built from generated media, the export thread
// run to its end on this (the GUI) thread with its log and statuses collected, and a cancel
// that fires when a chosen status first appears.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "assembly/uExport.h"
#include "assembly/uExportCommand.h"
#include "assembly/uGenerate.h"
#include "media/uMediaProbe.h"
#include "model/uProject.h"
#include "support/ExportChecks.h"
#include "support/MediaFixtures.h"
#include "support/TempDir.h"
#include "tools/uThread.h"

struct TExportRun {
  TExportReport Report;
  std::vector<std::string> Log;
  std::vector<std::string> Statuses;
  std::string TempFolder;

  bool Logged(const std::string& part) const {
    for (const std::string& line : Log)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }
  std::string LogText() const {
    std::string text;
    for (const std::string& line : Log) text += line + "\n";
    return text;
  }
};

// Installs a queue dispatcher for the test's lifetime, so that the workers' hand-overs run
// on the test's thread while it waits.
class TDispatcherScope {
 public:
  TDispatcherScope() { InstallGuiDispatcher(&queue_); }
  ~TDispatcherScope() { InstallGuiDispatcher(nullptr); }

 private:
  TQueueDispatcher queue_;
};

// Changes a thread's settings before it starts.
using TExportSetup = std::function<void(TExportThread&)>;
// A setup that has the whole sound decoded and encoded, never copied from the sources.
inline void EncodeWholeSound(TExportThread& thread) { thread.SetSoundCopy(false); }
// A setup that keeps the sound's encoded bridges in cache_folder.
inline TExportSetup WithCacheFolder(const std::string& cache_folder) {
  return [cache_folder](TExportThread& thread) { thread.SetCacheFolder(cache_folder); };
}

// Runs the export to its end. cancel_on: a status prefix at whose first appearance the run is
// cancelled (empty: never). Without a cache folder set up, every bridge is encoded.
TExportRun RunExportThread(const TFlatSegmentArray& video, const TFlatSegmentArray& audio,
                           const std::string& output, const TMediaInfo& master,
                           const TEncodeProfile& profile = {}, bool keep_temp = false,
                           const std::string& cancel_on = "", const TExportSetup& setup = {});

// A project with one video track (V1), one audio track (A1) and the master parameters of the
// first file added; saved to project_path so that its cache folder exists beside it.
class TTestProject {
 public:
  explicit TTestProject(const std::string& project_path);

  // Adds (and probes) a pool item; the first one sets the master parameters.
  TMediaItem* Add(const std::string& path);
  TTrack* Video(int n = 0);
  TTrack* Audio(int n = 0);
  // A picture clip and, when the file has sound, its linked sound clip.
  TClip* Place(TMediaItem* item, double src_in, double duration, double tl_start,
               int video_track = 0);
  // Makes the missing inserts, then plans; fails the test on a refusal.
  TAssemblyPlan Plan();
  // Writes the project file (for ruko-cli).
  void Save();

  TProject project;
};

// A stretch of a source in an edit: from In, Length seconds.
struct TEditPiece {
  double In;
  double Length;
};
// Places the pieces of item back to back from the edit's start (each picture clip with its
// linked sound); returns the edit's length.
double PlaceBackToBack(TTestProject& project, TMediaItem* item,
                       const std::vector<TEditPiece>& pieces);

// A 3 s 160x90 source with a keyframe every second: H.264 (or HEVC) with B-frames, with AAC
// sound or none, turned by rotation degrees in its metadata.
TVideoSpec SmallSourceSpec(bool hevc, bool sound, int rotation);

// What decoding path prints at warning level (empty for a clean decode; any line is a failure).
std::string DecodeWarnings(const std::string& path);

// Plans (making inserts) and exports the project to output, with the project's cache folder.
TExportRun ExportProject(TTestProject& project, const std::string& output,
                         const TEncodeProfile& profile = {}, const std::string& cancel_on = "",
                         const TExportSetup& setup = {});

// The edit's length checks every media test makes: a clean decode, the picture and (when
// expected) the sound within one frame of the length, and the file's length too.
void ExpectPlayableWithLength(const std::string& path, double length, bool with_sound = true);

// A 16 s 64x36 picture with a mono chirp (150 Hz to 6 kHz) as its AAC sound at rate.
bool MakeChirpSource(const std::string& path, std::string& error, int rate = 48000);

// The CRC of every packet of the first sound stream, in order.
std::vector<std::string> SoundPacketHashes(const std::string& path);

// Root mean square of a[i] - b[i + lag] over i in [from, to).
double RmsDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int64_t from,
                     int64_t to, int64_t lag = 0);
