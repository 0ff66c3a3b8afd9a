/*
 * Walks down one track's box tree, through "mdia" and "minf" to "stbl", and records where the
 * boxes needed later lie. Each level's child list has to be read before the next box can be looked
 * up, so a missing box on the way ends the scan with Skip and a failed read with Broken. Either
 * way the fields filled up to that point stay set. The edit list hangs off the track itself and is
 * looked up last.
 */
#include "media/uMp4Track.h"

#include <vector>

#include "media/uMp4Tables.h"

namespace {

// Copies the box, since first points into a vector that dies with the scan. When nothing is found
// box keeps its old value, so found must be tested first.
void Take(const std::vector<TMp4Box>& boxes, const char (&type)[5], TMp4Box& box, bool& found) {
  const TMp4Box* first = FirstOfType(boxes, FourCC(type));
  found = first != nullptr;
  if (found) box = *first;
}

}  // namespace

TTrackScan ScanTrackBoxes(TByteSource& source, const TMp4Box& trak, TTrackBoxes& track) {
  track = TTrackBoxes();
  std::vector<TMp4Box> in_trak, in_mdia, in_minf, in_stbl, in_edts;
  if (!ReadChildBoxes(source, trak.Content, trak.End, in_trak)) return TTrackScan::Broken;
  Take(in_trak, "tkhd", track.Tkhd, track.HasTkhd);
  const TMp4Box* mdia = FirstOfType(in_trak, FourCC("mdia"));
  if (!mdia) return TTrackScan::Skip;
  if (!ReadChildBoxes(source, mdia->Content, mdia->End, in_mdia)) return TTrackScan::Broken;
  const TMp4Box* hdlr = FirstOfType(in_mdia, FourCC("hdlr"));
  if (!hdlr) return TTrackScan::Skip;
  // Stored before the later checks because ReadTrackEntry compares Handler before it looks at the
  // scan result.
  track.Handler = ReadHandlerType(source, *hdlr);
  const TMp4Box* mdhd = FirstOfType(in_mdia, FourCC("mdhd"));
  track.Timescale = mdhd ? ReadTimescale(source, *mdhd) : 0;
  track.MediaDuration = mdhd ? ReadMediaDuration(source, *mdhd) : 0;
  const TMp4Box* minf = FirstOfType(in_mdia, FourCC("minf"));
  if (track.Timescale == 0 || !minf) return TTrackScan::Skip;
  if (!ReadChildBoxes(source, minf->Content, minf->End, in_minf)) return TTrackScan::Broken;
  const TMp4Box* stbl = FirstOfType(in_minf, FourCC("stbl"));
  if (!stbl) return TTrackScan::Skip;
  if (!ReadChildBoxes(source, stbl->Content, stbl->End, in_stbl)) return TTrackScan::Broken;
  Take(in_stbl, "stsd", track.Stsd, track.HasStsd);
  Take(in_stbl, "stts", track.Stts, track.HasStts);
  Take(in_stbl, "ctts", track.Ctts, track.HasCtts);
  Take(in_stbl, "stss", track.Stss, track.HasStss);
  Take(in_stbl, "stps", track.Stps, track.HasStps);
  Take(in_stbl, "stsz", track.Stsz, track.HasStsz);
  Take(in_stbl, "stz2", track.Stz2, track.HasStz2);
  Take(in_stbl, "stsc", track.Stsc, track.HasStsc);
  Take(in_stbl, "stco", track.Stco, track.HasStco);
  Take(in_stbl, "co64", track.Co64, track.HasCo64);
  // "edts" is optional: without it HasElst stays false and the track still counts as Found.
  if (const TMp4Box* edts = FirstOfType(in_trak, FourCC("edts"))) {
    if (!ReadChildBoxes(source, edts->Content, edts->End, in_edts)) return TTrackScan::Broken;
    Take(in_edts, "elst", track.Elst, track.HasElst);
  }
  return TTrackScan::Found;
}
