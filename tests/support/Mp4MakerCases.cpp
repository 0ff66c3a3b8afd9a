/*
 * Holds a table of named recipes, each of which makes one MP4-family file at a given path. A
 * recipe calls the ffmpeg fixtures directly, copies an ffmpeg file with extra options, or goes
 * through Maker to the other encoders and muxers. Some recipes leave an intermediate file in the
 * work folder, whose name must end in a separator because file names are appended to it as they
 * are.
 */
#include "support/Mp4MakerCases.h"

#include <ostream>

#include "support/MakerFixtures.h"
#include "support/MediaFixtures.h"

// GoogleTest finds this overload by the argument's type and prints the case name instead of the
// raw bytes of the struct.
void PrintTo(const TMp4MakerCase& c, std::ostream* os) { *os << c.Name; }

namespace {

bool FfmpegFile(const std::string& path, TVideoSpec spec, std::string& error) {
  return MakeVideo(path, spec, error);
}

TVideoSpec WithoutBFrames() {
  TVideoSpec spec = H264Spec();
  spec.bframes = 0;
  return spec;
}

// A copy of an ffmpeg file by ffmpeg with extra options (cuts, offsets: edit lists).
bool Rewritten(const std::string& path, const std::string& work, const TArgs& before,
               const TArgs& after, std::string& error) {
  const std::string source = work + "source.mp4";
  TVideoSpec spec = H264Spec();
  // At 25 fps a GOP of 10 puts keyframes at 0, 0.4, 0.8 s and so on, which gives the cuts below a
  // known place inside a GOP.
  spec.gop = 10;
  if (!MakeVideo(source, spec, error)) return false;
  // Position decides meaning for ffmpeg: options in before stand ahead of -i and act on the input,
  // those in after act on the output. The streams are copied, not encoded again.
  TArgs args = before;
  args.insert(args.end(), {"-i", source});
  args.insert(args.end(), after.begin(), after.end());
  args.insert(args.end(), {"-c", "copy", path});
  return RunFixtureFfmpeg(args, error);
}

// Checks for the tools first, so a machine without them fails with their names rather than with an
// error from halfway through.
bool Maker(const std::string& path, TMaker maker, std::string& error) {
  std::string missing;
  if (!MakerToolsPresent(missing)) {
    error = "missing: " + missing;
    return false;
  }
  return MakeMakerFile(path, maker, TMakerSpec{}, error);
}

}  // namespace

// The table is built on the first call and lives until the program ends, so references to its
// cases stay valid.
const std::vector<TMp4MakerCase>& Mp4MakerCases() {
  static const std::vector<TMp4MakerCase> cases = {
      {"ffmpeg_mp4_bframes", ".mp4",
       [](const std::string& p, const std::string&, std::string& e) {
         return FfmpegFile(p, H264Spec(), e);
       }},
      {"ffmpeg_mp4_no_bframes", ".mp4",
       [](const std::string& p, const std::string&, std::string& e) {
         return FfmpegFile(p, WithoutBFrames(), e);
       }},
      {"ffmpeg_mov_bframes", ".mov",
       [](const std::string& p, const std::string&, std::string& e) {
         return FfmpegFile(p, H264Spec(), e);
       }},
      {"ffmpeg_mov_no_bframes", ".mov",
       [](const std::string& p, const std::string&, std::string& e) {
         return FfmpegFile(p, WithoutBFrames(), e);
       }},
      {"ffmpeg_hevc", ".mp4",
       [](const std::string& p, const std::string&, std::string& e) {
         return FfmpegFile(p, HevcSpec(), e);
       }},
      {"ffmpeg_picture_only", ".mp4",
       [](const std::string& p, const std::string&, std::string& e) {
         TVideoSpec spec = H264Spec();
         spec.audio_streams = 0;
         return FfmpegFile(p, spec, e);
       }},
      {"ffmpeg_sound_only", ".m4a",
       [](const std::string& p, const std::string&, std::string& e) {
         return MakeAudio(p, TAudioSpec{}, e);
       }},
      {"cut_inside_a_gop", ".mp4",
       [](const std::string& p, const std::string& w, std::string& e) {
         // 0.3 s is 7.5 frames at 25 fps, between the keyframes at 0 and 0.4 s.
         return Rewritten(p, w, {}, {"-ss", "0.3", "-t", "1.2"}, e);
       }},
      {"start_offset", ".mp4",
       [](const std::string& p, const std::string& w, std::string& e) {
         // -itsoffset is an input option, so it goes in before; it moves all timestamps 0.5 s
         // later.
         return Rewritten(p, w, {"-itsoffset", "0.5"}, {}, e);
       }},
      {"gst_mp4mux", ".mp4",
       [](const std::string& p, const std::string&, std::string& e) {
         return Maker(p, TMaker::GstMp4, e);
       }},
      {"gst_qtmux", ".mov",
       [](const std::string& p, const std::string&, std::string& e) {
         return Maker(p, TMaker::GstMov, e);
       }},
      {"x264_cli_in_mp4", ".mp4",
       [](const std::string& p, const std::string& w, std::string& e) {
         const std::string mkv = w + "x264.mkv";
         // The copy runs only if the MKV was made, so error keeps the text of the step that
         // failed. -map 0 takes every stream along.
         return Maker(mkv, TMaker::X264Mkvmerge, e) &&
                RunFixtureFfmpeg({"-i", mkv, "-map", "0", "-c", "copy", p}, e);
       }},
      {"x265_cli_in_mp4", ".mp4",
       [](const std::string& p, const std::string& w, std::string& e) {
         const std::string mkv = w + "x265.mkv";
         // As above, but tagged hvc1, since ffmpeg's MP4 muxer marks copied HEVC as hev1 by
         // default.
         return Maker(mkv, TMaker::X265Mkvmerge, e) &&
                RunFixtureFfmpeg({"-i", mkv, "-map", "0", "-c", "copy", "-tag:v", "hvc1", p}, e);
       }},
  };
  return cases;
}
