// The picture filter the preview's player applies, so that every piece is drawn as the
// assembled file will show it. A piece the assembly renders (a clip transform, or a file of
// other parameters) goes through its own chain: the source turned upright as ffmpeg's decoder
// turns it, then the clip's filter to the project frame. Every other piece (copies, the
// encoded edges of copies, inserts) shows as it is stored. Then the whole picture turns by the
// rotation the output file carries (that of its first copied source), as a player shows the
// file. mpv's own rotation is off in the player, so each picture turns exactly once.
#pragma once

#include <string>

#include "assembly/uAssemblyPlan.h"
#include "assembly/uFlatTypes.h"
#include "assembly/uRenderPlan.h"
#include "model/uMediaTypes.h"

// ffmpeg's automatic turn of a decoded picture whose stream is displayed rotated by `rotation`
// degrees (the display matrix's counter-clockwise angle, 0..359); empty for none.
std::string UprightSteps(int rotation);

// The chain that brings one segment's decoded picture to what the assembly stores for it;
// empty when it is stored as decoded.
std::string PieceChain(const TFlatSegment& segment, const TSourceFactsMap& sources);

// The rotation the output carries: that of the source of its first copied stretch (0 when
// nothing is copied or that source is not listed).
int OutputRotation(const TRenderPlan& plan, const TSourceFactsMap& sources);

// The player's lavfi graph for the preview's picture segments (timeline order, as the edit
// description places them); empty when every piece shows as stored in an unrotated output.
std::string PreviewPictureFilter(const TFlatSegmentArray& picture, const TRenderPlan& plan,
                                 const TSourceFactsMap& sources, const TMediaInfo& master);
