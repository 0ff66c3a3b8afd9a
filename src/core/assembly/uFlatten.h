// Flattening: turns the multi-track timeline into flat lists of consecutive segments (pieces
// of source files, pictures, gaps and layered compositions) and names the insert files they
// need, returning requests for those not yet in the cache folder. Pure functions of the
// project (they only look at the file system to see which inserts exist); GUI thread.
#pragma once

#include <functional>
#include <string>

#include "assembly/uFlatTypes.h"
#include "model/uProject.h"
#include "tools/uFfmpegCmd.h"

// Standard insert lengths: black, silence and picture inserts are made in these lengths and
// cut to the needed length when used.
inline constexpr double kStandardLengths[] = {15, 60, 300, 1800, 7200, 28800};

// The first standard length >= d - 0.0005; the longest one when d is longer.
double StandardLength(double d);

// The picture and sound every insert is made with: the master's, its sound codec only when
// the project has sound (without one the commands choose their own), and a small black
// picture for a project without one (only its preview shows a picture). The generator encodes
// with these and the insert names are keyed by them, so that one can never drift from the
// other.
TVideoTarget InsertVideoTarget(const TMediaInfo& master);
TAudioTarget InsertAudioTarget(const TMediaInfo& master);

// Everything that makes an insert of a kind look as it does: the parts of the targets its
// command uses and the version of the commands' own settings.
std::string InsertRecipe(const TMediaInfo& master, int kind);

// Full path of the insert file for a request, in cache_dir + "gen/" (cache_dir may lack
// its trailing delimiter), named by its kind, its recipe for master and its length: an
// insert made for other parameters (another project in a shared cache, or this one before
// its master changed) is never taken.
std::string InsertPath(const std::string& cache_dir, const TMediaInfo& master,
                       const TGenRequest& request);

// The text that identifies a composition: equal compositions share one cached file.
std::string MixKey(double duration, const TSegmentLayers& layers);

// Not muted, and solo itself when any track of the project is solo.
bool IsTrackActive(const TProject& project, const TTrack& track);

// The timeline's length: the latest clip end over the active tracks of both kinds.
double TimelineLength(const TProject& project);

// Both passes: picture segments, sound segments and the requests (picture ones first).
// False with empty lists when the timeline is empty or the picture pass makes nothing, or
// when cancelled (asked now and then) answers true.
bool FlattenTimeline(const TProject& project, TFlatSegmentArray& video, TFlatSegmentArray& audio,
                     TGenRequests& requests, const std::function<bool()>& cancelled = {});

// One pass over the active tracks of one kind for [0, length).
bool FlattenKind(const TProject& project, TTrackKind kind, double length,
                 TFlatSegmentArray& segments, TGenRequests& requests,
                 const std::function<bool()>& cancelled = {});

// The sound of one audio track with silence gaps up to length (the preview's sound lists).
bool FlattenAudioTrack(const TProject& project, const TTrack& track, double length,
                       TFlatSegmentArray& segments, TGenRequests& requests);

// One mix request per layered segment; a segment whose mix file exists already is replaced
// by that file in place, the others' requests are returned.
TGenRequests MixRequests(const TProject& project, TFlatSegmentArray& segments);

// The black insert of the first standard length, when its file does not exist yet (none
// while the project has no picture).
TGenRequests StandardInsertRequests(const TProject& project);
