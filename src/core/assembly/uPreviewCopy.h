// The preview's Matroska copies of the sources that seek to any packet (MPEG-TS, MPEG-PS).
// mpv's edit demuxer seeks a piece's file to the piece's start with no run-in when playback
// or a seek enters a piece after the first; such a file lands on a packet that is no keyframe
// and shows nothing until the next one. A stream copy into Matroska keeps every time stamp
// (the file's own clock stays right) and seeks to keyframes. Until it is made the preview
// plays the source itself.
#pragma once

#include <string>

#include "assembly/uFlatTypes.h"
#include "assembly/uSourceClock.h"
#include "model/uProject.h"

// Whether a pool item's container starts its clock anywhere (MPEG-TS, MPEG-PS), by the file's
// probe.
bool StartsAnywhere(const TProject& project, const std::string& file);

// Where the preview's copy of file lies in the cache folder; it names the file's size and
// change time, so a changed source is copied anew.
std::string PreviewCopyPath(const std::string& cache_dir, const std::string& file);

// Each clip file of segments that starts anywhere and whose clock is known plays from its copy
// where the copy is made (by keyframe then: no run-in); for the others a request to make the
// copy is added to copies.
void PlayFromCopies(const TProject& project, const TFlatSegmentArray& segments,
                    TSourceClocks& clocks, TGenRequests& copies);
