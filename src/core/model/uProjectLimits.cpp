#include "model/uProjectLimits.h"

#include <cstdint>

#include "base/uAppTypes.h"

namespace {

// A value of 0 means "unknown" everywhere in the master record and is always allowed.
bool Within(int64_t value, int64_t low, int64_t high) {
  return value == 0 || (value >= low && value <= high);
}

bool CheckInt(const char* what, int64_t value, int64_t low, int64_t high, const char* unit,
              std::string& error) {
  if (Within(value, low, high)) return true;
  error = InvariantFormat("%s %lld%s вне разумных пределов (%lld–%lld%s)", what,
                          static_cast<long long>(value), unit, static_cast<long long>(low),
                          static_cast<long long>(high), unit);
  return false;
}

bool CheckMaster(const TMediaInfo& m, std::string& error) {
  return CheckInt("ширина кадра проекта", m.width, 2, 16384, "", error) &&
         CheckInt("высота кадра проекта", m.height, 2, 16384, "", error) &&
         CheckInt("числитель частоты кадров проекта", m.fps_num, 1, 1000000, "", error) &&
         CheckInt("знаменатель частоты кадров проекта", m.fps_den, 1, 1000000, "", error) &&
         CheckInt("частота дискретизации проекта", m.sample_rate, 1000, 384000, " Гц", error) &&
         CheckInt("число каналов звука проекта", m.channels, 1, 64, "", error) &&
         CheckInt("битрейт видео проекта", m.video_bitrate, 1, 10000000000LL, "", error) &&
         CheckInt("битрейт звука проекта", m.audio_bitrate, 1, 100000000, "", error) &&
         (m.fps_num == 0 || m.fps_den == 0 ||
          CheckInt("частота кадров проекта", m.fps_num / m.fps_den, 1, 1000, " кадр/с", error));
}

bool CheckTime(const TClip& clip, const char* what, double seconds, std::string& error) {
  if (seconds <= kMaxProjectSeconds) return true;
  error = "клип " + clip.id + ": " + what + " " + InvariantFormat("%.0f", seconds) +
          " с вне разумных пределов (0–" + InvariantFormat("%.0f", kMaxProjectSeconds) + " с)";
  return false;
}

bool CheckClip(const TClip& clip, std::string& error) {
  return CheckTime(clip, "начало на монтаже", clip.tl_start, error) &&
         CheckTime(clip, "начало в файле", clip.src_in, error) &&
         CheckTime(clip, "длительность", clip.duration, error) &&
         CheckTime(clip, "нарастание", clip.fade_in, error) &&
         CheckTime(clip, "затухание", clip.fade_out, error);
}

}  // namespace

bool CheckProjectLimits(const TProjectDocument& document, std::string& error) {
  if (!CheckMaster(document.master, error)) return false;
  for (const auto& track : document.tracks)
    for (const auto& clip : track->clips)
      if (!CheckClip(*clip, error)) return false;
  return true;
}
