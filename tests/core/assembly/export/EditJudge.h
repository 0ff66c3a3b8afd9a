// Judges an assembled file against its timeline, frame by frame: the sources carry their frame
// numbers (support/FrameCode.h), so every output frame tells which source frame it is. A piece
// may show its source from a keyframe other than its in point only where the assembly reported
// that pull; everywhere else the output shows exactly what the timeline shows.
#pragma once

#include <map>
#include <string>

#include "ExportKit.h"
#include "support/FrameCode.h"

// A numbered source of length seconds at rate with a keyframe every gop frames, two B-frames
// and AAC sound; its frames carry first_number, first_number + 1, ... codec "libx264" or
// "libx265"; the container follows from the extension.
bool MakeNumberedSource(const std::string& path, double length, int gop, std::string& error,
                        const std::string& codec = "libx264", const std::string& rate = "25",
                        int first_number = 0);

// A numbered source as the x264 command line writes it (length seconds at 25 fps, a keyframe
// every gop frames, two B-frames, open GOPs when open_gop: only the first keyframe an IDR
// picture), without sound: .mkv as mkvmerge muxes the stream, .mp4 as ffmpeg remuxes that.
bool MakeX264NumberedSource(const std::string& path, double length, int gop, bool open_gop,
                            int first_number, std::string& error);

// Every output frame of output against what the timeline of project shows at that frame's
// middle (the top clip of the picture tracks; fades, overlaps, opacity, pictures and gaps are
// not judged), with the pulls the report gives applied. numbering: how each source file's
// frames are numbered (missing: from 0 at the file's start). Returns the differences, one line
// each; empty when the file shows the edit and holds exactly its frames.
struct TNumbering {
  int First = 0;     // the number of the first frame shown
  double Start = 0;  // when it is shown, from the file's start
};
std::string JudgeFrames(const TProject& project, const TExportReport& report,
                        const std::string& output, const std::string& work_folder,
                        const std::map<std::string, TNumbering>& numbering = {});

// How a numbered file's frames are numbered; First is -1 when it cannot be read.
TNumbering ReadNumbering(const std::string& path, const std::string& work_folder,
                         std::string& error);
