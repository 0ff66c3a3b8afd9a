// The boxes of one "trak" of an MP4/MOV file that the header readers use: its handler type,
// time scale, edit list, sample description and sample tables. Only box positions are read
// here; the tables themselves are read by uMp4Tables.
#pragma once

#include "media/uMp4Boxes.h"

struct TTrackBoxes {
  uint32_t Handler = 0;  // "vide", "soun", ...
  uint32_t Timescale = 0;
  uint64_t MediaDuration = 0;  // of "mdhd", in Timescale units
  TMp4Box Tkhd, Stsd, Stts, Ctts, Stss, Stps, Stsz, Stz2, Stsc, Stco, Co64, Elst;
  bool HasTkhd = false, HasStsd = false, HasStts = false, HasCtts = false, HasStss = false,
       HasStps = false, HasStsz = false, HasStz2 = false, HasStsc = false, HasStco = false,
       HasCo64 = false, HasElst = false;
};

enum class TTrackScan { Skip, Found, Broken };

// Finds the boxes of a "trak". Skip: no "mdia", "hdlr", "mdhd" with a time scale, "minf" or
// "stbl" (Handler is set when "hdlr" was read). Broken: a box inside it does not fit its
// parent, so a table that seems missing may only be unreadable.
TTrackScan ScanTrackBoxes(TByteSource& source, const TMp4Box& trak, TTrackBoxes& track);
