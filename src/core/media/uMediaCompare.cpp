// The one-line description of a file and its differences from the project's parameters.
#include <cmath>

#include "media/uMediaProbe.h"

namespace {

// Three decimals match the 0.001 tolerance in ComparePicture: two rates that differ by more than
// that can't print as the same text. 30000/1001 becomes "29.970".
std::string RateText(double rate, char decimal_separator) {
  return WithDecimalSeparator(InvariantFormat("%.3f", rate), decimal_separator);
}

std::string SizeText(const TMediaInfo& info) {
  return InvariantFormat("%dx%d", info.width, info.height);
}

std::string TurnText(int rotation) { return InvariantFormat("%d°", rotation); }

const char* PresenceText(bool present) { return present ? "есть" : "нет"; }

// The values come by value and are moved into the row, so the temporaries from SizeText or
// RateText are not copied again.
void Add(TMismatches& rows, const char* name, std::string master, std::string file, bool blocking) {
  rows.push_back({name, std::move(master), std::move(file), blocking});
}

// Fields are compared only when both sides have video. If just one side has it, a single track row
// replaces them all, and if neither has it no row is added.
void ComparePicture(const TMediaInfo& master, const TMediaInfo& file, char separator,
                    TMismatches& rows) {
  if (master.has_video && file.has_video) {
    if (master.video_codec != file.video_codec)
      Add(rows, "Кодек видео", master.video_codec, file.video_codec, true);
    if (master.width != file.width || master.height != file.height)
      Add(rows, "Разрешение", SizeText(master), SizeText(file), true);
    // A copy keeps its own rotation, but the output has one for all its pieces.
    if (master.rotation != file.rotation)
      Add(rows, "Поворот", TurnText(master.rotation), TurnText(file.rotation), true);
    if (master.pix_fmt != file.pix_fmt)
      Add(rows, "Формат пикселей", master.pix_fmt, file.pix_fmt, true);
    // This is the one row added as non-blocking, so HasBlocking stays false when the profile is
    // the only difference.
    if (master.video_profile != file.video_profile)
      Add(rows, "Профиль", master.video_profile, file.video_profile, false);
    double master_rate = FrameRate(master);
    double file_rate = FrameRate(file);
    // FrameRate gives 0 for an unknown rate, and an unknown rate on either side adds no row. The
    // quotients are compared, not the fractions: 30000/1001 and 2997/100 differ by about 0.00003
    // and count as equal, while 24 and 24000/1001 differ by about 0.024 and give a row.
    if (master_rate > 0 && file_rate > 0 && std::fabs(master_rate - file_rate) > 0.001)
      Add(rows, "Частота кадров", RateText(master_rate, separator), RateText(file_rate, separator),
          true);
  } else if (master.has_video != file.has_video) {
    Add(rows, "Видеодорожка", PresenceText(master.has_video), PresenceText(file.has_video), true);
  }
}

void CompareSound(const TMediaInfo& master, const TMediaInfo& file, TMismatches& rows) {
  if (master.has_audio && file.has_audio) {
    if (master.audio_codec != file.audio_codec)
      Add(rows, "Кодек звука", master.audio_codec, file.audio_codec, true);
    if (master.sample_rate != file.sample_rate)
      Add(rows, "Частота дискретизации", InvariantFormat("%d", master.sample_rate),
          InvariantFormat("%d", file.sample_rate), true);
    if (master.channels != file.channels)
      Add(rows, "Каналов звука", InvariantFormat("%d", master.channels),
          InvariantFormat("%d", file.channels), true);
  } else if (master.has_audio != file.has_audio) {
    Add(rows, "Звуковая дорожка", PresenceText(master.has_audio), PresenceText(file.has_audio),
        true);
  }
}

}  // namespace

std::string DescribeMedia(const TMediaInfo& info, char decimal_separator) {
  if (!info.valid) return "нет сведений";
  // This must come before the stream checks: a picture read by ffprobe also has has_video set and
  // would otherwise be described as a video without sound.
  if (info.kind == TMediaKind::Image) return "картинка " + SizeText(info);
  std::string text;
  if (info.has_video) {
    text = info.video_codec + " " + SizeText(info);
    if (info.rotation != 0) text += " (поворот " + TurnText(info.rotation) + ")";
    double rate = FrameRate(info);
    if (rate > 0) text += " " + RateText(rate, decimal_separator) + " к/с";
  }
  // The comma is added only after a video part, so a file with sound alone starts directly with
  // its audio codec.
  if (!text.empty()) text += ", ";
  if (info.has_audio)
    text += InvariantFormat("%s %d Гц %d кан.", info.audio_codec.c_str(), info.sample_rate,
                            info.channels);
  else
    text += "без звука";
  if (info.extra_streams > 0) text += InvariantFormat(", +%d лишн. потоков", info.extra_streams);
  return text;
}

TMismatches CompareMedia(const TMediaInfo& master, const TMediaInfo& file, char decimal_separator) {
  TMismatches rows;
  // An empty result therefore means either no differences or nothing to compare; a caller that
  // needs to tell them apart has to check valid and kind itself.
  if (!master.valid || !file.valid || file.kind == TMediaKind::Image) return rows;
  ComparePicture(master, file, decimal_separator, rows);
  CompareSound(master, file, rows);
  return rows;
}

// An empty list gives false, as does a list holding only non-blocking rows.
bool HasBlocking(const TMismatches& mismatches) {
  for (const TMismatch& row : mismatches)
    if (row.Blocking) return true;
  return false;
}
