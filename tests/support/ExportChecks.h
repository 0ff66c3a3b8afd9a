// Checks of an assembled file as a user would make them, with the real ffprobe and ffmpeg:
// packet hashes and decoded frame hashes against the source, decode errors, stream lengths,
// small grey pictures for nearest-frame comparisons (PSNR), and the decoded sound. Also the
// media these checks need: a source whose picture flashes white and whose sound beeps at the
// same instants, so that sync can be read back from any assembled file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Expects no export's private temporary folder (".ruko-temp-…") left in folder; names each one.
void ExpectNoExportTempFolders(const std::string& folder);

// One video packet in decode order.
struct TCheckPacket {
  double Pts = 0;
  double Duration = 0;
  std::string Hash;  // MD5 of the packet data
  bool Key = false;
  bool Hidden = false;  // outside the file's edit list: decoded, never shown
};

bool VideoPackets(const std::string& path, std::vector<TCheckPacket>& packets, std::string& error);
// ffmpeg's framemd5 of the first video stream, one hash per decoded frame.
bool FrameHashes(const std::string& path, std::vector<std::string>& hashes, std::string& error);
// What "ffmpeg -v error -i path -f null -" prints (empty for a clean decode); false when it
// cannot run or exits with an error code (then errors holds the text too).
bool DecodeErrors(const std::string& path, std::string& errors);

struct TStreamSpan {
  bool Present = false;
  double Start = 0;  // earliest presentation time
  double End = 0;    // latest presentation time + its duration
  int64_t Packets = 0;
};
struct TFileSpans {
  TStreamSpan Video;
  TStreamSpan Audio;
  double FormatDuration = 0;
};
bool FileSpans(const std::string& path, TFileSpans& spans, std::string& error);

struct TStreamInfo {
  std::string Codec;
  int Width = 0;
  int Height = 0;
};
bool FirstVideoStream(const std::string& path, TStreamInfo& info, std::string& error);

// Decoded pictures scaled to width x height, grey, one byte per pixel, with their times.
struct TGreyFrames {
  int Width = 0;
  int Height = 0;
  std::vector<std::vector<uint8_t>> Frames;
  std::vector<double> Times;
};
bool GreyFrames(const std::string& path, const std::string& work_folder, int width, int height,
                TGreyFrames& frames, std::string& error);
// The pictures alone, of a file or of an image sequence ("shot%04d.png", numbered from 0).
bool GreyPictures(const std::string& path, const std::string& work_folder, int width, int height,
                  std::vector<std::vector<uint8_t>>& pictures, std::string& error);
// The frame on screen at t of the file's own timeline (counted from its first frame): the last
// one that starts at or before t; -1 before the first.
int FrameShownAt(const TGreyFrames& frames, double t);
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
// The frame of candidates most like picture (highest PSNR).
int NearestFrame(const std::vector<uint8_t>& picture,
                 const std::vector<std::vector<uint8_t>>& candidates);
double MeanLevel(const std::vector<uint8_t>& picture);

// The first audio stream decoded to mono 16-bit samples at sample_rate.
bool MonoSamples(const std::string& path, const std::string& work_folder, int sample_rate,
                 std::vector<int16_t>& samples, std::string& error);

// A 25 fps H.264 (x264 "veryfast": adaptive B-frames, pyramid) + AAC file of width x height,
// GOP gop frames, whose picture is a moving test pattern with a white frame at every whole
// second and whose sound is silent except a 1 kHz beep during the first 40 ms of every second.
bool MakeSyncSource(const std::string& path, double duration, int width, int height, int gop,
                    std::string& error);

// Times (seconds) of the white frames of a decoded file and of the beep onsets of its sound.
std::vector<double> FlashTimes(const TGreyFrames& frames);
std::vector<double> BeepTimes(const std::vector<int16_t>& samples, int sample_rate);
