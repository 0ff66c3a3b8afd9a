// The check that every piece holds the picture the edit asked of it: a truncated download or
// an in-point past the end of its file gives a piece with fewer frames, and a result made of
// such pieces is not the edit, however well it was joined.
#pragma once

#include <functional>
#include <string>

#include "assembly/uExport.h"

// The first piece that lacks more frames than a copy may hold at its end (3), as a message naming
// the piece, its file, where in the file it starts and how much is missing; empty when every piece
// is whole (or the frame rate is unknown). Pieces whose frame count is unknown are not judged; a
// piece of a source without a frame grid is judged by the frames the plan gives it.
std::string ShortPieceMessage(const TSegmentReports& parts, const TMediaInfo& master);

// ffprobe's arguments for a file's length as its container gives it (one number printed).
TArgs FormatDurationArgs(const std::string& file);

// The first picture segment that starts or ends past the end of its file, as a message like
// ShortPieceMessage's; empty when all fit. length_of gives a file's length in seconds now
// (negative when unknown; such files are not judged), asked once per file.
std::string PastEndMessage(const TFlatSegmentArray& video,
                           const std::function<double(const std::string& file)>& length_of);
