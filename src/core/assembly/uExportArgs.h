// How the export adapts the catalogue's command lines for its pieces, and the text of its
// concat list.
//
// The pieces carry picture only: the sound of the result is rebuilt sample-exactly from the
// sound segments, and a sound stream inside the pieces would only cost time and move the
// pieces in the join (the concat demuxer starts each file at its earliest stream, which for a
// cut with B-frames is the sound, not the first picture).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "assembly/uExport.h"
#include "tools/uProcRunner.h"

// The same command without any sound stream: the sound map, the sound codec, rate, channel,
// bit-rate and filter options go, and "-an" follows the picture map.
TArgs VideoOnly(const TArgs& args);

// Inserts output options just before the output: before a trailing "-f" FORMAT OUT, or before
// the last argument.
TArgs WithOutputOptions(const TArgs& args, const TArgs& extra);

// An encoding command made to write exactly frames pictures: every input's "-t"/"-to" reaches
// extra seconds further (so that a stretch starting between two source frames still has
// enough of them) and the output's own "-t" gives way to "-frames:v".
TArgs WithFrameCount(const TArgs& args, int64_t frames, double extra);

// Inserts input options just before the first "-i".
TArgs WithInputOptions(const TArgs& args, const TArgs& extra);

// The same command with ffmpeg deriving the missing presentation times ("-fflags +genpts")
// of each input that is one of files, as the source listing derived them.
TArgs WithDerivedPts(const TArgs& args, const std::set<std::string>& files);

// The same command without the option and its value.
TArgs WithoutOption(const TArgs& args, const std::string& option);

// The sum of the segments' durations: the length of the edit.
double TotalLength(const TFlatSegmentArray& segments);

// The concat list: per piece its file line and a "duration" line with the stretch of the edit
// it fills, so that every piece starts exactly where the edit puts it.
std::string ConcatListText(const TSegmentReports& parts);
