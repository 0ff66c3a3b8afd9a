// What ffprobe says of an MP4/MOV file's start and picture orientation, read from its header
// instead: the format's start time from the tracks' listings, the rotation from the display
// matrices. False where the header does not give it the way ffmpeg's mov demuxer takes it.
#pragma once

#include "media/uMp4Packets.h"

// The format's start time in seconds (what ffprobe prints as start_time): the earliest start
// of the picture and sound tracks, in whole microseconds. A track placed by an edit list
// starts where its edit starts, any other at its first packet's presentation time. False when
// the file has other tracks too (ffprobe may take a text track's start).
[[nodiscard]] bool Mp4StartTime(const TMp4Listing& listing, double& seconds);

// The first picture track's rotation in degrees, 0..359, as ffprobe's side data "rotation"
// gives it from the track matrix combined with the movie's.
[[nodiscard]] bool Mp4PictureRotation(TByteSource& source, int& degrees);
[[nodiscard]] bool Mp4PictureRotationOfFile(const std::string& file, int& degrees);
