// The sound encoders of the installed ffmpeg, for choosing how the export encodes its sound:
// which encoder writes a codec, and whether ffmpeg calls it experimental (its native Opus and
// Vorbis encoders are; libopus and libvorbis are not).
#include <mutex>

#include "platform/uPaths.h"
#include "tools/uFfmpegCmd.h"

namespace {

std::mutex g_sound_lock;
bool g_sound_filled = false;                  // guarded by g_sound_lock
std::vector<TSoundEncoder> g_sound_encoders;  // in list order; guarded by g_sound_lock

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  for (char c : line) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

void FillLocked(const std::vector<std::string>& lines) {
  g_sound_encoders.clear();
  for (const std::string& line : lines) {
    TSoundEncoder encoder;
    if (SoundEncoderFromListLine(line, encoder)) g_sound_encoders.push_back(encoder);
  }
  g_sound_filled = true;
}

}  // namespace

// " A..X.. opus   Opus"  /  " A..... libopus   libopus Opus (codec opus)"
bool SoundEncoderFromListLine(const std::string& line, TSoundEncoder& encoder) {
  const std::vector<std::string> words = Words(line);
  // The capability column is six characters, the first 'A' for sound; the legend lines above
  // the list ("A..... = Audio") have "=" as the second word.
  if (words.size() < 2 || words[0].size() != 6 || words[0][0] != 'A' || words[1] == "=")
    return false;
  encoder.Name = words[1];
  encoder.Experimental = words[0][3] == 'X';
  encoder.Codec = encoder.Name;
  const std::string mark = "(codec ";
  const size_t at = line.rfind(mark);
  if (at != std::string::npos) {
    const size_t end = line.find(')', at);
    if (end != std::string::npos)
      encoder.Codec = line.substr(at + mark.size(), end - at - mark.size());
  }
  return true;
}

std::string StableSoundEncoder(const std::string& codec) {
  std::lock_guard<std::mutex> lock(g_sound_lock);
  if (!g_sound_filled) {
    std::vector<std::string> lines;
    const std::string ffmpeg = FfmpegPath();
    if (!ffmpeg.empty())
      RunProcess(ffmpeg, EncodersArgs(),
                 [&lines](const std::string& line) { lines.push_back(line); });
    FillLocked(lines);
  }
  const std::string wanted = LowerAscii(codec);
  std::string first;
  for (const TSoundEncoder& encoder : g_sound_encoders) {
    if (encoder.Experimental || LowerAscii(encoder.Codec) != wanted) continue;
    if (LowerAscii(encoder.Name) == wanted) return encoder.Name;
    if (first.empty()) first = encoder.Name;
  }
  return first;
}

void OverrideSoundEncoders(const std::vector<std::string>& list_lines) {
  std::lock_guard<std::mutex> lock(g_sound_lock);
  if (list_lines.empty()) {
    g_sound_encoders.clear();
    g_sound_filled = false;
    return;
  }
  FillLocked(list_lines);
}
