/*
 * Holds a project's master parameters and clip times to fixed ranges, and resets impossible frame
 * rates in a document just read. Both forms of the check take one path: the master first, then the
 * clips track by track, stopping at the first value out of range, which the error text names. The
 * repair has to run before the check, since it turns a bad rate into 0/0, which the check accepts
 * as unknown.
 */
#include "model/uProjectLimits.h"

#include <cstdint>

#include "base/uAppTypes.h"

namespace {

constexpr int64_t kMaxRateSide = 1000000;
constexpr int64_t kMinRate = 1;
constexpr int64_t kMaxRate = 1000;

// A value of 0 means "unknown" everywhere in the master record and is always allowed.
bool Within(int64_t value, int64_t low, int64_t high) {
  return value == 0 || (value >= low && value <= high);
}

// The error is written only on failure. The unit is printed straight after the number, so callers
// include the leading space, as in " Гц". A width of 20000 is reported together with its range
// 2–16384.
bool CheckInt(const char* what, int64_t value, int64_t low, int64_t high, const char* unit,
              std::string& error) {
  if (Within(value, low, high)) return true;
  error = InvariantFormat("%s %lld%s вне разумных пределов (%lld–%lld%s)", what,
                          static_cast<long long>(value), unit, static_cast<long long>(low),
                          static_cast<long long>(high), unit);
  return false;
}

// The && chain stops at the first failure, so a later check cannot overwrite its message. The
// quotient is tested last and skipped when either side is 0, which also avoids dividing by zero.
// For 90000/1 both sides pass, but 90000 exceeds 1000 and is refused; 30000/1001 divides to 29 and
// passes.
bool CheckMaster(const TMediaInfo& m, std::string& error) {
  return CheckInt("ширина кадра проекта", m.width, 2, 16384, "", error) &&
         CheckInt("высота кадра проекта", m.height, 2, 16384, "", error) &&
         CheckInt("числитель частоты кадров проекта", m.fps_num, 1, kMaxRateSide, "", error) &&
         CheckInt("знаменатель частоты кадров проекта", m.fps_den, 1, kMaxRateSide, "", error) &&
         CheckInt("частота дискретизации проекта", m.sample_rate, 1000, 384000, " Гц", error) &&
         CheckInt("число каналов звука проекта", m.channels, 1, 64, "", error) &&
         CheckInt("битрейт видео проекта", m.video_bitrate, 1, 10000000000LL, "", error) &&
         CheckInt("битрейт звука проекта", m.audio_bitrate, 1, 100000000, "", error) &&
         (m.fps_num == 0 || m.fps_den == 0 ||
          CheckInt("частота кадров проекта", m.fps_num / m.fps_den, kMinRate, kMaxRate, " кадр/с",
                   error));
}

// The upper bound is inclusive: 360000 seconds passes, 360001 is refused with the clip's id in the
// message.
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

// On success error is left untouched, so a caller must not expect it to be cleared.
bool CheckProjectLimits(const TMediaInfo& master,
                        const std::vector<std::unique_ptr<TTrack>>& tracks, std::string& error) {
  if (!CheckMaster(master, error)) return false;
  for (const auto& track : tracks)
    for (const auto& clip : track->clips)
      if (!CheckClip(*clip, error)) return false;
  return true;
}

bool CheckProjectLimits(const TProjectDocument& document, std::string& error) {
  return CheckProjectLimits(document.master, document.tracks, error);
}

// Uses the same bounds as CheckMaster, and the two must change together: otherwise the repair
// could skip a rate that the check then refuses.
bool FrameRateWithinLimits(int64_t num, int64_t den) {
  if (num == 0 || den == 0) return true;
  return Within(num, 1, kMaxRateSide) && Within(den, 1, kMaxRateSide) &&
         Within(num / den, kMinRate, kMaxRate);
}

namespace {

bool RateInLimits(const TMediaInfo& info) {
  return FrameRateWithinLimits(info.fps_num, info.fps_den);
}

// The pool record the master was taken from, as far as its picture tells.
bool MasterCameFrom(const TMediaInfo& master, const TMediaInfo& info) {
  // The rate is compared as well, so a matching item holds the same out-of-range rate as the
  // master and is cleared by the second loop in RepairFrameRates.
  return info.has_video && info.video_codec == master.video_codec && info.width == master.width &&
         info.height == master.height && info.fps_num == master.fps_num &&
         info.fps_den == master.fps_den;
}

// Returns 1 so that callers can add it straight to their count of changed records.
int ClearRate(TMediaInfo& info) {
  info.fps_num = info.fps_den = 0;
  return 1;
}

}  // namespace

int RepairFrameRates(TProjectDocument& document) {
  TMediaInfo& master = document.master;
  int repaired = 0;
  // The master is handled before the pool because the match needs the items' original rates; after
  // the pool loop, 90000/1 would be compared with 0/0 and not match. A master and one item both at
  // 90000/1 give a result of 2.
  if (!RateInLimits(master)) {
    for (const auto& item : document.pool)
      if (MasterCameFrom(master, item->info)) {
        repaired += ClearRate(master);
        break;
      }
  }
  for (auto& item : document.pool)
    if (!RateInLimits(item->info)) repaired += ClearRate(item->info);
  return repaired;
}
