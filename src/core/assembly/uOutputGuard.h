// The assembly command's guard on the output path: the result is written by replacing the
// file at that path, so the path must never name something the edit still needs or something
// that is not a plain file. Used by the editor's assembly command and ruko-cli assemble before
// anything is made; GUI thread.
#pragma once

#include <string>

#include "assembly/uFlatTypes.h"
#include "model/uProject.h"

// Why the edit must not be assembled into output, or empty when it may. Refused: an output
// that is the same file as any source of the project or as the project file (compared by
// device and inode, so every spelling and link of the name is caught), one inside the
// project's cache folder, and an existing output that is not a regular file.
std::string OutputPathRefusal(const TProject& project, const std::string& output);

// Why the edit's sources cannot be read, or empty: a pool file that exists but is no regular
// file (a FIFO would keep ffprobe and ffmpeg waiting for ever, a device never ends).
std::string SourceFilesRefusal(const TProject& project);

// The same for the files the segments read (sources, inserts, pictures, layers).
std::string SegmentFilesRefusal(const TFlatSegmentArray& video, const TFlatSegmentArray& audio);
