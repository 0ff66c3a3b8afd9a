// Keyframe times straight from the header of an MP4/MOV file: the sample tables of the first
// video track, with its initial edit applied so the times are the presentation times every
// ffmpeg-based tool reports. Reads only box headers and the tables, never the media data.
//
// Header failures (the caller then lists packets with ffprobe instead): no "moov" (also a file
// cut short inside it), a fragmented file ("mvex", or a video track whose "stts" has no
// entries), a box inside the video track that passes the end of its parent (a table that
// seems missing may only be unreadable), a table that is implausibly large, declares more
// entries than its box holds, or overflows; an "stss" that is empty or not ascending; an edit
// list other than empty edits followed by one normal-speed edit, or one that starts before
// every keyframe.
#pragma once

#include <string>

#include "media/uMp4Boxes.h"
#include "model/uMediaTypes.h"

[[nodiscard]] bool ParseMp4Header(const std::string& file, TKeyframeIndex& index,
                                  std::string& error);

// The same on any byte source (tests and fuzzing use a buffer).
[[nodiscard]] bool ParseMp4HeaderFrom(TByteSource& source, TKeyframeIndex& index,
                                      std::string& error);
