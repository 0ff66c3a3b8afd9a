// The assembly command's guard on the output path: the result is written by replacing the
// file at that path, so the path must never name something the edit still needs or something
// that is not a plain file; the same holds for the other files the commands write (the JSON
// report, a resaved project). Used by the editor's assembly command and ruko-cli before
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

// Why the assembly's JSON report must not be written at report, or empty: refused when it
// names the output (made or still to be made), the project file or any source of the project.
std::string ReportPathRefusal(const TProject& project, const std::string& output,
                              const std::string& report);

// Why the project must not be saved at target, or empty: refused when target is one of its
// sources (saving over its own file is what saving is).
std::string ProjectCopyRefusal(const TProject& project, const std::string& target);

// Why the edit's sources cannot be read, or empty: a pool file that exists but is no regular
// file (a FIFO would keep ffprobe and ffmpeg waiting for ever, a device never ends).
std::string SourceFilesRefusal(const TProject& project);

// The same for the files the segments read (sources, inserts, pictures, layers).
std::string SegmentFilesRefusal(const TFlatSegmentArray& video, const TFlatSegmentArray& audio);
