// Normalising a pool item: the copy of its file converted to the project's master parameters
// (frame size through the item's picture transform, frame rate, pixel format, codecs, sample
// rate, channels), kept in the cache folder's "norm" subfolder. The command runs as an ffmpeg
// job; ffmpeg writes a ".part" file beside the copy, which is renamed once ffmpeg succeeded, so
// a cancelled or failed run never leaves a file that looks finished.
#pragma once

#include <string>

#include "model/uProject.h"
#include "tools/uProcRunner.h"

// cache_dir + "norm/" + the file name without extension + "-" + 8 hex digits of the MD5 of
// the full source path (two sources of one name in different folders get two copies) + ".mp4"
// where MP4 holds the master's codecs and the master has no rotation, else ".mkv". MP4 hides the
// sound encoder's priming by an edit list, so picture and sound both start at 0 and the sound is
// whole from its first sample.
std::string NormalizedCopyPath(const std::string& cache_dir, const std::string& source,
                               const TMediaInfo& master);
// The name ffmpeg writes to: the copy's path with ".part.mp4" in place of ".mp4" (".mkv" alike).
std::string NormalizePartPath(const std::string& copy_path);

// The picture filter from the item's own frame, as shown, to the master frame, through its
// transform, stored as the master's pictures are.
std::string NormalizeFilter(const TMediaItem& item, const TMediaInfo& master);
// The whole ffmpeg command writing the part file.
TArgs NormalizeCommand(const TMediaItem& item, const TMediaInfo& master,
                       const std::string& part_path);

// Writes the master's rotation into the finished part file (Matroska whenever the master has
// one) and renames it over the copy; false with a Russian message (the part file is removed
// then).
bool PublishNormalized(const std::string& part_path, const std::string& copy_path,
                       int master_rotation, std::string& error);
